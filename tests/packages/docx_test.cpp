// The DOCX writer: the text of its four parts, and what word processors make of the file.

#include <gtest/gtest.h>

#include <regex>

#include "packages/docx.hpp"
#include "packages/test_support.hpp"

namespace qeb::packages {
namespace {

using namespace qeb::packages::testing;

// Checks DOCX generation first as text, comparing the XML of each part exactly, and then as a
// finished archive handed to outside tools. The helper here pulls the paragraph texts out of the
// document XML, so the splitting and escaping cases can be compared as plain lists. The file test
// builds one document in a temporary folder and passes it to unzip, xmllint, Python and
// LibreOffice in turn. Python is required, while the absence of the others only shortens the test.
std::vector<std::string> paragraphs(const std::string& document_xml) {
    // The text is captured still escaped, so expected values contain &lt; and not the bare
    // character. A paragraph of another shape does not match and shows up as an item missing from
    // the list.
    static const std::regex run(R"(<w:p><w:r><w:t xml:space="preserve">([^<]*)</w:t></w:r></w:p>)");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(document_xml.begin(), document_xml.end(), run); it != std::sregex_iterator();
         ++it)
        out.push_back((*it)[1]);
    return out;
}

TEST(DocxText, EachLineBecomesOneEscapedParagraph) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    // The endings \r\n, \r and \n each count as one break, and a final break opens another line:
    // "a\r\nb\rc\n" gives a, b, c and an empty line. An empty line is written as one space, so
    // even empty text has a paragraph. An ampersand is escaped whatever follows it, which turns a
    // literal &lt; into &amp;lt;.
    const Case cases[] = {
        {"a\r\nb\rc\n", {"a", "b", "c", " "}},
        {"", {" "}},
        {"one\n\ntwo", {"one", " ", "two"}},
        {"x < y & z > w", {"x &lt; y &amp; z &gt; w"}},
        {"&lt;", {"&amp;lt;"}},
        {"   ", {"   "}},
        {"a\tb \"q\" 'a'", {"a\tb \"q\" 'a'"}},
        // Characters XML 1.0 forbids would make the file unreadable; they are dropped.
        {"page\fbreak\v\x01", {"pagebreak"}},
        {"\x0b", {" "}},
        {"Grüße ✓ \xEF\xBF\xBF\xEF\xBF\xBE", {"Grüße ✓ "}},
    };
    for (const Case& c : cases) EXPECT_EQ(paragraphs(docx_document_xml(c.text)), c.expected) << c.text;
}

TEST(DocxText, PartsHaveTheirFixedText) {
    const std::string decl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    EXPECT_EQ(docx_content_types_xml(),
              decl + "\n<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
                     "  <Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
                     "  <Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
                     "  <Override PartName=\"/word/document.xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>\n"
                     "</Types>");
    EXPECT_EQ(docx_package_rels_xml(),
              decl + "\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
                     "  <Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                     "relationships/officeDocument\" Target=\"word/document.xml\"/>\n"
                     "</Relationships>");
    EXPECT_EQ(docx_document_rels_xml(),
              decl + "\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>");
    // Page sizes are in twentieths of a point: 12240 by 15840 is 8.5 by 11 inches, with margins of
    // one inch at 1440.
    EXPECT_EQ(docx_document_xml("a\n"),
              decl + "\n<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n"
                     "  <w:body>\n"
                     "    <w:p><w:r><w:t xml:space=\"preserve\">a</w:t></w:r></w:p>"
                     "<w:p><w:r><w:t xml:space=\"preserve\"> </w:t></w:r></w:p>\n"
                     "    <w:sectPr>\n"
                     "      <w:pgSz w:w=\"12240\" w:h=\"15840\"/>\n"
                     "      <w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" "
                     "w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/>\n"
                     "      <w:cols w:space=\"708\"/>\n"
                     "      <w:docGrid w:linePitch=\"360\"/>\n"
                     "    </w:sectPr>\n"
                     "  </w:body>\n"
                     "</w:document>");
}

TEST(DocxFile, OpensInOutsideToolsWithEveryLine) {
    TempDir dir;
    const auto docx = dir / "out.docx";
    // The form feed between z and end is dropped without leaving a space, which is why the PDF is
    // later searched for "zend".
    write_file(docx, build_docx_bytes_from_text("Grüße ✓ — hello\r\nsecond line\n\nx < y & z\fend"));

    if (have_tool("unzip")) {
        const ProcessResult list = run_process({"unzip", "-Z1", docx.string()});
        // The -Z1 listing keeps archive order, so this also fixes the order of the parts, with the
        // content types first.
        EXPECT_EQ(list.out, "[Content_Types].xml\n_rels/.rels\nword/_rels/document.xml.rels\nword/document.xml\n");
        // unzip reads square brackets as a wildcard set; the backslashes make it look for the
        // literal name.
        for (const char* part : {"\\[Content_Types\\].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                 "word/document.xml"}) {
            if (!have_tool("xmllint")) break;
            const ProcessResult xml = run_process({"unzip", "-p", docx.string(), part});
            const ProcessResult lint = run_process({"xmllint", "--noout", "-"}, xml.out);
            EXPECT_EQ(lint.exit_code, 0) << part << ": " << lint.err;
        }
    }
    // The set of compression methods must be exactly 8, which is deflate, so no part is merely
    // stored.
    const ProcessResult methods = run_process(
        {python3(), "-c",
         "import sys,zipfile; print(sorted({i.compress_type for i in zipfile.ZipFile(sys.argv[1]).infolist()}))",
         docx.string()});
    EXPECT_EQ(methods.out, "[8]\n");

    // The archive checks above have already run and still count; only the conversion is skipped.
    if (!have_tool("soffice") || !have_tool("pdftotext")) GTEST_SKIP() << "no LibreOffice or pdftotext";
    // LibreOffice's exit code says nothing: the PDF and its text are the evidence.
    run_process({"soffice", "--headless", "-env:UserInstallation=file://" + (dir / "lo").string(), "--convert-to",
                 "pdf", "--outdir", dir.path().string(), docx.string()});
    // The PDF takes the stem of out.docx. Without it there is no text to extract, so the test
    // stops here.
    ASSERT_TRUE(std::filesystem::exists(dir / "out.pdf"));
    const ProcessResult text = run_process({"pdftotext", "-layout", (dir / "out.pdf").string(), "-"});
    for (const char* line : {"Grüße ✓ — hello", "second line", "x < y & zend"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << " in:\n" << text.out;
}

}  // namespace
}  // namespace qeb::packages
