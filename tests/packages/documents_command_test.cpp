// The document commands through the command table: the DOCX save with its dialog, and the
// sidecar commands as the page calls them.

#include <gtest/gtest.h>

#include "packages/package_test_support.hpp"

namespace qeb::packages {
namespace {

using namespace qeb::packages::testing;
using json = nlohmann::json;

// Runs the document commands by name with JSON arguments and compares the replies exactly. A reply
// is JSON text, so a path comes back quoted and a cancelled or empty outcome is null, while a
// failure is plain text starting with ERROR. The DOCX test scripts the dialog's answer and then
// reads the saved file with unzip. The sidecar test runs its steps in order against one recording
// path, so the later reads depend on the write in the middle.
class DocumentCommands : public PackageRootTest {};

TEST_F(DocumentCommands, DocxIsSavedWhereTheDialogSaysAndOnlyThere) {
    const json args = {{"content", "a\r\nb\rc\n"}, {"defaultFileName", "Hearing 12.docx"}};

    const DialogRun cancelled = invoke_with_dialog("save_docx_file_with_dialog", args, "");
    EXPECT_EQ(cancelled.reply, "null");
    ASSERT_EQ(cancelled.dialogs.size(), 1u);
    EXPECT_EQ(cancelled.dialogs[0]["suggested"], "Hearing 12.docx");
    EXPECT_EQ(cancelled.dialogs[0]["filters"], json::parse(R"([{"name":"DOCX","extensions":["docx"]}])"));
    EXPECT_TRUE(cancelled.dialogs[0]["start"].is_null());

    // A name typed without the extension is used as typed.
    const auto chosen = root_ / "minutes";
    EXPECT_EQ(invoke_with_dialog("save_docx_file_with_dialog", args, chosen.string()).reply, json(chosen.string()).dump());
    const ProcessResult xml = run_process({"unzip", "-p", chosen.string(), "word/document.xml"});
    // The text ends in a line break, so one more paragraph follows c, and its empty line is
    // written as a single space.
    EXPECT_NE(xml.out.find(R"(<w:t xml:space="preserve">c</w:t></w:r></w:p><w:p><w:r><w:t xml:space="preserve"> </w:t>)"),
              std::string::npos);

    // The parent folders do not exist; the save has to report that and must not create them.
    EXPECT_EQ(invoke_with_dialog("save_docx_file_with_dialog", args, (root_ / "no" / "such" / "x.docx").string()).reply,
              "ERROR: Failed to save .docx file: No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(root_ / "no"));
}

TEST_F(DocumentCommands, SidecarCommandsAnswerAsThePageExpects) {
    std::filesystem::create_directories(root_ / "rec");
    const std::string audio = (root_ / "rec" / "a.b.mp3").string();
    struct Step {
        std::string command;
        json args;
        std::string reply;
    };
    // The order matters: the read and the probe before the write expect null, and those after it
    // expect the stored text and the audio path. Only the last extension is replaced, so a.b.mp3
    // gives a.b.qeb.json.
    const Step steps[] = {
        {"get_qeb_data_path_for_audio", {{"audioPath", audio}}, json((root_ / "rec" / "a.b.qeb.json").string()).dump()},
        {"get_qeb_data_path_for_audio", {{"audioPath", "/rec/.."}}, "ERROR: Invalid audio path"},
        {"read_qeb_data_file", {{"audioPath", audio}}, "null"},
        {"probe_adjacent_qeb_data", {{"paths", json::array({audio})}}, "null"},
        {"write_qeb_data_file", {{"audioPath", audio}, {"jsonContent", "{\"words\":[\"é\"]}"}},
         json((root_ / "rec" / "a.b.qeb.json").string()).dump()},
        {"read_qeb_data_file", {{"audioPath", audio}}, json("{\"words\":[\"é\"]}").dump()},
        {"probe_adjacent_qeb_data", {{"paths", json::array({"", "/nowhere/x.wav", audio})}}, json(audio).dump()},
        {"probe_adjacent_qeb_data", {{"paths", json::array()}}, "null"},
    };
    for (const Step& s : steps) EXPECT_EQ(invoke(s.command, s.args), s.reply) << s.command << " " << s.args.dump();
}

}  // namespace
}  // namespace qeb::packages
