// Pure helpers of the shell: asset look-up, dropped-file lists, dialog filters, byte ranges,
// the compositing choice.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/asset_resolver.hpp"
#include "shell/compositing.hpp"
#include "shell/dialogs.hpp"
#include "shell/file_server.hpp"
#include "shell/uri_list.hpp"

using namespace qeb;
using namespace qeb::shell;

namespace {

TEST(Compositing, SoftwareRenderersTurnItOffUnlessForced) {
    struct Case {
        // Null means that the variable is unset, as opposed to set but empty.
        const char* env;
        std::optional<std::string> renderer;
        bool keep;
    };
    // Unset, empty, "auto" and the unknown "sideways" leave the decision to the renderer's name,
    // while "on" in either case and "off" override it. The AMD row matters for the matching: its
    // name contains "LLVM" although it is hardware, so looking for "llvm" instead of "llvmpipe"
    // would turn compositing off there.
    const std::vector<Case> cases = {
        {nullptr, "llvmpipe (LLVM 15.0.6, 256 bits)", false},
        {nullptr, "softpipe", false},
        {"", "Software Rasterizer", false},
        {"auto", "Mesa DRI swrast", false},
        {nullptr, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true},
        {nullptr, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", true},
        {nullptr, "NVIDIA GeForce GTX 1650/PCIe/SSE2", true},
        {nullptr, "", true},
        {nullptr, std::nullopt, true},  // no GL context at all: the web view decides
        {"on", "llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"ON", "llvmpipe", true},
        {"off", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"off", std::nullopt, false},
        {"sideways", "llvmpipe", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keep_compositing(compositing_choice(c.env), c.renderer), c.keep)
            << (c.env ? c.env : "(unset)") << " / " << c.renderer.value_or("(no GL)");
    }
}

TEST(AssetResolver, LookupOrderEndsWithThePage) {
    const std::set<std::string> carried = {"index.html", "assets/app.js", "help.html", "docs/index.html",
                                           "fonts/Sharp.otf"};
    // The candidates are tested without a leading slash, as the names in the set are written. The
    // set is keyed by std::string and has no transparent comparison, so the view is copied for the
    // look-up.
    auto exists = [&](std::string_view p) { return carried.count(std::string(p)) > 0; };
    // "/help" is found by adding ".html" and "/docs" by adding "/index.html". A request that
    // matches nothing gets index.html, even one that looks like a file, such as "/no/such.css", so
    // a missing asset does not show up as an error here.
    const std::pair<const char*, const char*> cases[] = {
        {"", "index.html"},
        {"/", "index.html"},
        {"/assets/app.js", "assets/app.js"},
        {"/help", "help.html"},
        {"/docs", "docs/index.html"},
        {"/transcripts/abc", "index.html"},
        {"/fonts/Sharp.woff", "index.html"},
        {"/assets/app%2Ejs", "assets/app.js"},
        {"/no/such.css", "index.html"},
    };
    for (auto [request, expected] : cases) EXPECT_EQ(resolve_asset_path(request, exists), expected) << request;
}

TEST(AssetResolver, ServesTheBuiltPageAndScriptsAsJavaScript) {
    const auto* page = find_app_asset("/transcripts/xyz");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->path, "index.html");
    for (const auto& a : embedded_assets()) {
        const std::string_view p = a.path;
        if (p.size() > 3 && p.substr(p.size() - 3) == ".js") {
            const auto* found = find_app_asset("/" + std::string(p));
            ASSERT_NE(found, nullptr);
            // Addresses are compared: the look-up has to return the table's own entry, not another
            // one with equal contents.
            EXPECT_EQ(found, &a);
            EXPECT_STREQ(found->mime, "text/javascript");  // module scripts are refused otherwise
        }
    }
}

// A test page's path is a deep path like any other: the product's page answers it (and shows its
// not-found view); only under --automation is it the automation build's page.
TEST(AssetResolver, TestPagePathsReachTheAutomationPageOnlyUnderAutomation) {
    const auto* product = find_app_asset("/__test/runner");
    const auto* automation = find_app_asset("/__test/runner", true);
    ASSERT_NE(product, nullptr);
    ASSERT_NE(automation, nullptr);
    EXPECT_EQ(product, find_app_asset("/"));
    EXPECT_EQ(automation, find_app_asset("/", true));
    // Both entries have the path index.html, so only their addresses tell the two pages apart.
    EXPECT_NE(product, automation);
    EXPECT_STREQ(automation->path, "index.html");
}

TEST(UriList, DroppedFilesBecomeAbsolutePaths) {
    const std::string list =
        "# dragged from the file manager\r\n"
        "file:///home/u/My%20Recording.mp3\r\n"
        "\r\n"
        "file://localhost/tmp/a%23b.wav\r\n"
        "https://example.com/c.mp3\r\n"
        "file://otherhost/d.mp3\r\n"
        "file:///home/u/caf%C3%A9.trm";  // last line without a line end
    // The comment, the blank line, the https URL and the file on another host are skipped without
    // ending the scan. %23 becomes a literal "#" in the path and does not start a fragment.
    EXPECT_EQ(uri_list_to_paths(list),
              (std::vector<std::string>{"/home/u/My Recording.mp3", "/tmp/a#b.wav", "/home/u/café.trm"}));
    // Bare line feeds separate entries as well as CRLF does.
    EXPECT_EQ(uri_list_to_paths("file:///a\nfile:///b\n"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_TRUE(uri_list_to_paths("").empty());
}

TEST(SaveDialogFilter, ExtensionTrimmedLowerCasedAndNamed) {
    struct Case {
        std::optional<std::string> ext;
        std::optional<std::string> name;
        std::vector<std::string> patterns;
    };
    // The name is the upper-cased extension, a dot and the lower-cased one, so "srt" gives
    // "SRT.srt". Trimming covers blanks, tabs and the no-break space but not a leading dot, hence
    // the double dot for ".srt". Nothing left after trimming means no filter.
    const Case cases[] = {
        {"srt", "SRT.srt", {"*.srt", "*.SRT"}},
        {" TXT ", "TXT.txt", {"*.txt", "*.TXT"}},
        {"\u00A0vtt\t", "VTT.vtt", {"*.vtt", "*.VTT"}},
        {".srt", ".SRT..srt", {"*..srt", "*..SRT"}},
        {"docx", "DOCX.docx", {"*.docx", "*.DOCX"}},
        {std::nullopt, std::nullopt, {}},
        {"", std::nullopt, {}},
        {"   ", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto f = save_dialog_filter(c.ext);
        // Has to be fatal: past this check and the continue below, both f and c.name are known to
        // hold a value.
        ASSERT_EQ(f.has_value(), c.name.has_value()) << c.ext.value_or("<none>");
        if (!f) continue;
        EXPECT_EQ(f->name, *c.name);
        EXPECT_EQ(filter_patterns(*f), c.patterns);
    }
}

TEST(FileServerRules, ContentTypeAndAbsolutePaths) {
    // Upper-case extensions count too. In "/.mp3" the only dot starts the file name, so it is
    // treated as having no extension.
    const std::pair<const char*, const char*> types[] = {
        {"/a/b.mp3", "audio/mpeg"},
        {"/a/B.MP3", "audio/mpeg"},
        {"/w.wav", "audio/wav"},
        {"/m.m4a", "audio/mp4"},
        {"/t.trm", "audio/aac"},
        {"/.mp3", "application/octet-stream"},
        {"/a.txt", "application/octet-stream"},
        {"/noext", "application/octet-stream"},
    };
    for (auto [p, t] : types) EXPECT_EQ(file_server_content_type(p), t) << p;
    // Absolute means a leading slash, or a colon right after the first character. That is a
    // character and not a byte: "\xC3\xA9" is two bytes but one letter, so it passes with the
    // colon next and fails below with an "x" between.
    for (const char* p : {"/a.mp3", "C:/a.mp3", "\xC3\xA9:x"}) EXPECT_TRUE(is_file_server_absolute_path(p)) << p;
    for (const char* p : {"", "audio/a.mp3", "ab:c", "\xC3\xA9x:"}) EXPECT_FALSE(is_file_server_absolute_path(p)) << p;
}

TEST(FileServerRules, ByteRanges) {
    using K = ByteRangeRequest::Kind;
    struct Case {
        std::optional<std::string> header;
        std::uint64_t size;
        K kind;
        // Both ends are inclusive, so 0 and 9 are ten bytes. They are compared only for Partial;
        // the zeros in other rows are filler.
        std::uint64_t first, last;
    };
    // With 100 bytes, "-10" means the last ten, 90 to 99, and "-500" is cut to the whole file,
    // still as Partial. A start at or past the end, or a suffix of zero, is Unsatisfiable.
    // Reversed, multiple, malformed or non-byte ranges are ignored and give Whole.
    const Case cases[] = {
        {std::nullopt, 100, K::Whole, 0, 0},         {"bytes=0-9", 100, K::Partial, 0, 9},
        {"bytes=90-", 100, K::Partial, 90, 99},      {"bytes=90-500", 100, K::Partial, 90, 99},
        {"bytes=-10", 100, K::Partial, 90, 99},      {"bytes=-500", 100, K::Partial, 0, 99},
        {"bytes=100-", 100, K::Unsatisfiable, 0, 0}, {"bytes=-0", 100, K::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, K::Unsatisfiable, 0, 0},     {"bytes=9-1", 100, K::Whole, 0, 0},
        {"bytes=0-1,5-6", 100, K::Whole, 0, 0},      {"items=0-1", 100, K::Whole, 0, 0},
        {"bytes=x-1", 100, K::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        // The view borrows the row's string, which outlives the call.
        const auto r = parse_byte_range(c.header ? std::optional<std::string_view>(*c.header) : std::nullopt, c.size);
        EXPECT_EQ(r.kind, c.kind) << c.header.value_or("<none>");
        if (r.kind == K::Partial) {
            EXPECT_EQ(r.first, c.first) << *c.header;
            EXPECT_EQ(r.last, c.last) << *c.header;
        }
    }
}

TEST(FileServerRules, TokensAreFreshAndUnguessable) {
    const auto a = new_file_server_token(), b = new_file_server_token();
    // 64 hexadecimal digits can hold 256 bits.
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
