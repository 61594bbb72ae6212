#pragma once
// A minimal word-processing document (Office Open XML): one unformatted paragraph per line of
// text on a US Letter page, in a ZIP of four deflated entries.

#include <string>
#include <string_view>

namespace qeb::packages {

// The XML text of the four entries, in archive order. Exposed for tests and golden files.
std::string docx_content_types_xml();
std::string docx_package_rels_xml();
std::string docx_document_rels_xml();
// "\r\n" and lone "\r" end lines like "\n"; each line becomes `<w:p>` with one preserved run
// (an empty line holds one space); "&", "<", ">" are escaped, and characters XML 1.0 forbids
// (controls other than tab, line feed and carriage return; U+FFFE; U+FFFF) are dropped so
// that word processors can open the result. Invalid UTF-8 becomes U+FFFD.
std::string docx_document_xml(std::string_view text);

// The bytes of the .docx file. Throws qeb::Error with "Failed to write ...: {}" texts.
std::string build_docx_bytes_from_text(std::string_view text);

}  // namespace qeb::packages
