// The FLS session-file reader: the facts it takes from small texts, its element rule, and the
// failures of reading a file.

#include <fstream>

#include "audio/fls_parser.hpp"
#include "test_support.hpp"

namespace qeb::audio::test {
namespace {

// The json field is the complete serialized result, so each case also checks that the facts it
// does not mention stay null or empty.
struct FlsCase {
    const char* name;
    std::string text;
    std::string json;
};

TEST(fls_parser, FactsFromSessionTexts) {
    // An absent fact becomes null, but charges is a list and becomes [].
    const std::string all_null =
        R"({"case_number":null,"charges":[],"clerk":null,"location":null,"magistrate":null,"matter":null,)"
        R"("monitor":null,"prosecutor":null,"recorded_at":null,"session_date":null})";
    // Officials are read line by line. Cutting out the label is case-sensitive and hits each
    // occurrence: "COURT CO-ORDINATOR" loses both COs and leaves "URT -ORDINATOR", while "the
    // prosecutor: Lee" is recognised but keeps its text. A later clerk line replaces Ann. Notes
    // count only when an opening tag without attributes is closed on the same line. One note can
    // fill both charges and matter; charges collect, the last matter wins, and recorded_at comes
    // from the first recognised note alone, even if only a later one has a time.
    const FlsCase cases[] = {
        {"empty file", "", all_null},
        {"location with attribute, spaced content",
         "<session><location room=\"3\">  Court 5  </location></session>",
         R"({"case_number":null,"charges":[],"clerk":null,"location":"Court 5","magistrate":null,"matter":null,)"
         R"("monitor":null,"prosecutor":null,"recorded_at":null,"session_date":null})"},
        {"two dates: the first wins", "<date>2024-03-01</date><date>2024-03-02</date>",
         R"({"case_number":null,"charges":[],"clerk":null,"location":null,"magistrate":null,"matter":null,)"
         R"("monitor":null,"prosecutor":null,"recorded_at":null,"session_date":"2024-03-01"})"},
        {"the four officials", "<description>\nMagistrate J Smith\r\nPros Sgt Brown\n  CO Jane Doe\nMON Bob\n</description>",
         R"({"case_number":null,"charges":[],"clerk":"Jane Doe","location":null,"magistrate":"J Smith","matter":null,)"
         R"("monitor":"Bob","prosecutor":"Sgt Brown","recorded_at":null,"session_date":null})"},
        {"only the label is removed", "<description>Magistrate: J Smith</description>",
         R"({"case_number":null,"charges":[],"clerk":null,"location":null,"magistrate":": J Smith","matter":null,)"
         R"("monitor":null,"prosecutor":null,"recorded_at":null,"session_date":null})"},
        {"COURT names the clerk, every CO removed; a later clerk line wins",
         "<description>Clerk: Ann\nCOURT CO-ORDINATOR</description>",
         R"({"case_number":null,"charges":[],"clerk":"URT -ORDINATOR","location":null,"magistrate":null,"matter":null,)"
         R"("monitor":null,"prosecutor":null,"recorded_at":null,"session_date":null})"},
        {"lower-case word without the label", "<description>the prosecutor: Lee</description>",
         R"({"case_number":null,"charges":[],"clerk":null,"location":null,"magistrate":null,"matter":null,)"
         R"("monitor":null,"prosecutor":"the prosecutor: Lee","recorded_at":null,"session_date":null})"},
        {"charges and matter from notes; first note's time",
         "<note><time>10:01</time><text>Seq 1 theft charge</text></note>\n"
         "<note><time>10:05</time><text>Matter: 123/2024</text></note>\n"
         "<note><text>charge about the matter</text></note>",
         R"({"case_number":null,"charges":["Seq 1 theft charge","charge about the matter"],"clerk":null,)"
         R"("location":null,"magistrate":null,"matter":"charge about the matter","monitor":null,"prosecutor":null,)"
         R"("recorded_at":"10:01","session_date":null})"},
        {"no time in the first note", "<note><text>x</text></note><note><time>11:00</time><text>y</text></note>",
         all_null},
        {"notes over several lines or with attributes are not notes",
         "<note><time>1</time><text>Seq 1\n</text></note>\n<note id=\"2\"><time>2</time><text>Seq 2</text></note>",
         all_null},
        {"a note without closing tag on its line does not swallow the next line",
         "<note><text>Seq A</text>\n<note><text>Seq B</text></note>",
         R"({"case_number":null,"charges":["Seq B"],"clerk":null,"location":null,"magistrate":null,"matter":null,)"
         R"("monitor":null,"prosecutor":null,"recorded_at":null,"session_date":null})"},
        {"entities stay as written", "<location>Smith &amp; Co</location>",
         R"({"case_number":null,"charges":[],"clerk":null,"location":"Smith &amp; Co","magistrate":null,"matter":null,)"
         R"("monitor":null,"prosecutor":null,"recorded_at":null,"session_date":null})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_json(parse_fls_text(c.text)), c.json) << c.name;
    }
}

// The rule in steps: find the opening text, skip to the next '>', take everything up to the first
// closing tag, then trim. Skipping to '>' is what allows attributes and a line break inside the
// tag. Without a '>' or a closing tag there is no element.
TEST(fls_parser, ElementRule) {
    struct Case {
        std::string text, name;
        std::optional<std::string> want;
    } cases[] = {
        {"<date\nkind=\"x\">  2024 \n</date>", "date", "2024"},
        // "<date" also opens "<dateline>", and the content runs to the first "</date>".
        {"<dateline>Mon</dateline><date>Tue</date>", "date", "Mon</dateline><date>Tue"},
        {"<dateline>Mon</date>", "date", "Mon"},
        {"<date>open only", "date", std::nullopt},
        {"<date", "date", std::nullopt},
        {"<DATE>x</DATE>", "date", std::nullopt},
        {"<text>a</text><text>b</text>", "text", "a"},
        {"<time>\u00a0 9:00\u3000</time>", "time", "9:00"},
    };
    // Trimming also removes Unicode spaces, here U+00A0 in front and U+3000 behind, so "9:00" is
    // left.
    for (const auto& c : cases) EXPECT_EQ(extract_xml_tag(c.text, c.name), c.want) << c.text;

    // An element of several MB: a matcher that recursed per character would overflow the stack.
    const std::string big = "<description>" + std::string(5'000'000, 'x') + "</description>";
    // value_or turns a missing element into size 0, so a failed match shows up as a wrong number
    // and not as an exception.
    EXPECT_EQ(extract_xml_tag(big, "description").value_or("").size(), 5'000'000u);
}

class fls_file : public AudioTest {};

TEST_F(fls_file, ReadFailures) {
    EXPECT_EQ(error_of([&] { parse_fls_file((tmp() / "missing.fls").string()); }),
              "Failed to read FLS file: No such file or directory (os error 2)");
    // On Linux a folder can be opened for reading and fails only at the first read, so that error
    // has to be reported too and not taken for an empty file, which would parse to all null.
    EXPECT_EQ(error_of([&] { parse_fls_file(tmp().string()); }),
              "Failed to read FLS file: Is a directory (os error 21)");
    // The byte 0xff never occurs in UTF-8, so the whole file is rejected although its tags are
    // intact. The temporary stream closes at the end of the statement, which writes the text out
    // before it is parsed.
    std::ofstream(tmp() / "bad.fls") << "<location>Court \xff</location>";
    EXPECT_EQ(error_of([&] { parse_fls_file((tmp() / "bad.fls").string()); }),
              "Failed to read FLS file: stream did not contain valid UTF-8");
    std::ofstream(tmp() / "ok.fls") << "<location>Court 1</location>";
    // The same layout with valid text parses, so the failure above comes from the byte alone.
    EXPECT_EQ(parse_fls_file((tmp() / "ok.fls").string()).location, "Court 1");
}

}  // namespace
}  // namespace qeb::audio::test
