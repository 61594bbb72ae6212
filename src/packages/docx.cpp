/*
 * Turns plain text into the bytes of a .docx file, entirely in memory. Line ends are first
 * unified, then each line is escaped into a paragraph of its own, and the paragraphs are set into
 * a fixed page layout. The resulting document part and three fixed parts that describe the package
 * go into a ZIP in array order. Archive errors are rethrown as Error with a prefix that names the
 * step that failed.
 */
#include "packages/docx.hpp"

#include "core/error.hpp"
#include "core/utf8.hpp"
#include "packages/zip_writer.hpp"

#include <chrono>

namespace qeb::packages {

namespace {

constexpr std::string_view kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kOfficeDocumentRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr std::string_view kWordMainNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Below 0x20 only tab, line feed and carriage return pass: 0x09 is kept, 0x0B is refused. One
// forbidden character left in the text would make the whole XML part unreadable.
bool xml_allowed(char32_t cp) {
    if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    return cp != 0xFFFE && cp != 0xFFFF;
}

// Expects a line without its line end; the caller has already split the text.
void append_line(std::string& body, std::string_view line) {
    std::string esc;
    // The loop header has no increment because the step at the bottom depends on the length of the
    // decoded character.
    for (std::size_t i = 0; i < line.size();) {
        const Utf8Step st = utf8_step(line, i);
        if (!st.valid) {
            // These three bytes are U+FFFD in UTF-8, put in place of the undecodable bytes so that
            // the output stays valid.
            esc += "\xEF\xBF\xBD";
        } else if (st.cp == '&') {
            esc += "&amp;";
        } else if (st.cp == '<') {
            esc += "&lt;";
        } else if (st.cp == '>') {
            esc += "&gt;";
        } else if (xml_allowed(st.cp)) {
            // Copies the original bytes instead of encoding the code point again. A forbidden
            // character matches no branch, adds nothing and is still stepped over below.
            esc.append(line.data() + i, st.len);
        }
        i += st.len;
    }
    // Without the preserve attribute a word processor may strip spaces at the start and end of the
    // run.
    body += R"(<w:p><w:r><w:t xml:space="preserve">)";
    // Tests the escaped text, not the input, so a line made up only of dropped control characters
    // also gets the single space.
    body += esc.empty() ? std::string(" ") : esc;
    body += "</w:t></w:r></w:p>";
}

std::string join(std::string_view a, std::string_view b, std::string_view c = {}) {
    std::string s(a);
    s += b;
    s += c;
    return s;
}

}  // namespace

std::string docx_content_types_xml() {
    std::string s(kDecl);
    s += join("\n<Types xmlns=\"", kContentTypesNs, "\">");
    s += "\n  <Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
    s += "\n  <Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    // The override gives the main document its specific type; the general xml default above would
    // not mark it as a word-processing document.
    s += "\n  <Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>";
    s += "\n</Types>";
    return s;
}

std::string docx_package_rels_xml() {
    std::string s(kDecl);
    s += join("\n<Relationships xmlns=\"", kRelsNs, "\">");
    // Readers find the main document through this relationship, so the target must match the entry
    // name used when the archive is written.
    s += join("\n  <Relationship Id=\"rId1\" Type=\"", kOfficeDocumentRel, "\" Target=\"word/document.xml\"/>");
    s += "\n</Relationships>";
    return s;
}

std::string docx_document_rels_xml() {
    std::string s(kDecl);
    // The document refers to no other part, so the list is a single self-closed element.
    s += join("\n<Relationships xmlns=\"", kRelsNs, "\"/>");
    return s;
}

std::string docx_document_xml(std::string_view text) {
    // Line ends: CR LF, then lone CR, count as LF.
    std::string norm;
    norm.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            norm += '\n';
            // Skips the second half of a CR LF pair so that it counts as one line end: "a\r\nb\rc"
            // becomes "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            norm += text[i];
        }
    }
    std::string body;
    std::size_t start = 0;
    // The piece after the last line feed is also a line, even when empty: "a\n" gives two
    // paragraphs and empty text gives one, so the body always holds at least one.
    for (;;) {
        const std::size_t nl = norm.find('\n', start);
        append_line(body, std::string_view(norm).substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    std::string s(kDecl);
    s += join("\n<w:document xmlns:w=\"", kWordMainNs, "\">");
    s += "\n  <w:body>";
    s += "\n    ";
    s += body;
    s += "\n    <w:sectPr>";
    // Sizes are in twentieths of a point, 1440 to the inch: 12240 is 8.5 inches and 15840 is 11,
    // and the margins below are one inch.
    s += "\n      <w:pgSz w:w=\"12240\" w:h=\"15840\"/>";
    s += "\n      <w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" "
         "w:footer=\"708\" w:gutter=\"0\"/>";
    s += "\n      <w:cols w:space=\"708\"/>";
    s += "\n      <w:docGrid w:linePitch=\"360\"/>";
    s += "\n    </w:sectPr>";
    s += "\n  </w:body>";
    s += "\n</w:document>";
    return s;
}

std::string build_docx_bytes_from_text(std::string_view text) {
    struct Part {
        std::string_view name;
        std::string xml;
        std::string_view start_text;
        std::string_view write_text;
    };
    // The names and error texts are views of literals, while each part owns its XML. The content
    // types come first and the document last.
    const Part parts[] = {
        {"[Content_Types].xml", docx_content_types_xml(), "Failed to write [Content_Types].xml: ",
         "Failed to write content types: "},
        {"_rels/.rels", docx_package_rels_xml(), "Failed to write _rels/.rels: ",
         "Failed to write package relationships: "},
        {"word/_rels/document.xml.rels", docx_document_rels_xml(), "Failed to write document relationships: ",
         "Failed to write document rels payload: "},
        {"word/document.xml", docx_document_xml(text), "Failed to write word/document.xml: ",
         "Failed to write document payload: "},
    };
    ZipWriter z = ZipWriter::to_memory(std::chrono::system_clock::now());
    for (const Part& part : parts) {
        try {
            z.start_entry(part.name);
        } catch (const ZipWriteError& e) {
            throw Error(std::string(part.start_text) + e.what());
        }
        // Writing and finishing share one prefix, since either can report a failure of the entry's
        // data.
        try {
            z.write(part.xml.data(), part.xml.size());
            z.finish_entry();
        } catch (const ZipWriteError& e) {
            throw Error(std::string(part.write_text) + e.what());
        }
    }
    try {
        // Closing completes the archive, so it has to come before the bytes are taken.
        z.close();
    } catch (const ZipWriteError& e) {
        throw Error(std::string("Failed to finalize docx archive: ") + e.what());
    }
    return z.take_bytes();
}

}  // namespace qeb::packages
