// The ZIP layer: what the writer produces, judged by outside tools, and what the reader accepts.

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "core/os_error.hpp"
#include "packages/test_support.hpp"
#include "packages/zip_reader.hpp"
#include "packages/zip_writer.hpp"

namespace qeb::packages {
namespace {

using namespace qeb::packages::testing;
using json = nlohmann::json;

// Builds the instant from UTC calendar fields with no time zone involved. The tests expect the
// same fields back from the headers, so the writer has to read the stamp as UTC too, whatever zone
// the machine is in.
std::chrono::system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    using namespace std::chrono;
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// Repeatable bytes that start 0, 138, 25, 163 and begin again after 251. They include zeros and
// values above 127, so they are not valid text, and the repetition gives a compressor something to
// shrink.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7919) % 251);
    return s;
}

// The loop variable must be unsigned: as a signed char, byte 0xC3 would be negative and index
// before the table. Here it gives "c" and then "3".
std::string hex(std::string_view s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Takes the writer through its call order: start_entry, the writes and finish_entry for each
// entry, then close once. Data of 250000 bytes goes in as 100000, 100000 and 50000; empty data
// makes an entry with no write at all. The descriptor is closed here, after the writer has
// finished the archive. An existing file is truncated, so a test can reuse one path.
void write_zip(const std::filesystem::path& out, std::chrono::system_clock::time_point stamp,
               const std::vector<std::pair<std::string, std::string>>& entries) {
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ZipWriter z = ZipWriter::to_fd(fd, stamp);
    for (const auto& [name, data] : entries) {
        z.start_entry(name);
        // In pieces, as the export streams files.
        for (std::size_t at = 0; at < data.size(); at += 100000)
            z.write(data.data() + at, std::min<std::size_t>(100000, data.size() - at));
        z.finish_entry();
    }
    z.close();
    ::close(fd);
}

// Python's reading of every header field that the format fixes, local headers included.
json python_headers(const std::filesystem::path& zip) {
    // zipfile reports the central directory, so the script unpacks the 30 fixed bytes of each
    // local header itself. In that tuple h[2] is the flags, h[6] the CRC, h[7] and h[8] the
    // compressed and full sizes, and h[10] the length of the extra field. Comparing them with the
    // directory shows whether both copies of the header agree.
    const char* script = R"(
import json, struct, sys, zipfile
out = []
with open(sys.argv[1], 'rb') as raw, zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        raw.seek(i.header_offset)
        h = struct.unpack('<IHHHHHIIIHH', raw.read(30))
        out.append({'name': i.filename, 'flags': i.flag_bits, 'method': i.compress_type,
                    'system': i.create_system, 'version': i.create_version,
                    'attr': i.external_attr, 'time': list(i.date_time), 'extra': len(i.extra),
                    'local_flags': h[2], 'local_crc_ok': h[6] == i.CRC,
                    'local_sizes_ok': h[7] == i.compress_size and h[8] == i.file_size,
                    'local_extra': h[10], 'comment': len(i.comment)})
print(json.dumps({'entries': out, 'comment': len(z.comment)}))
)";
    const ProcessResult r = run_process({python3(), "-c", script, zip.string()});
    // ASSERT macros need a function that returns void, so this is an EXPECT. If the script fails
    // without output, the parse below throws and the test still fails.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return json::parse(r.out);
}

TEST(ZipWriter, OutsideToolsAcceptTheArchiveAndSeeEveryFixedField) {
    TempDir dir;
    const auto zip = dir / "t.qeb";
    // At 100000 bytes a piece this takes seven writes, so the checksum and the sizes have to carry
    // on from one call to the next.
    const std::string audio = pattern(700000);
    write_zip(zip, utc(2024, 5, 1, 12, 34, 56),
              {{"audio/000_hearing.mp3", audio}, {"audio/001_Grüße.wav", "x"}, {"manifest.json", "{}"},
               {"empty.json", ""}});

    for (const std::vector<std::string>& check :
         {std::vector<std::string>{"unzip", "-t", zip.string()},
          std::vector<std::string>{python3(), "-m", "zipfile", "-t", zip.string()},
          std::vector<std::string>{"7z", "t", zip.string()}}) {
        // command -v also accepts the absolute path that python3() may return.
        if (!have_tool(check[0])) continue;
        const ProcessResult r = run_process(check);
        EXPECT_EQ(r.exit_code, 0) << check[0] << ": " << r.out << r.err;
    }

    const json h = python_headers(zip);
    // Fatal, because indexing a const json array past its end in the loop below would be undefined
    // behaviour.
    ASSERT_EQ(h["entries"].size(), 4u);
    EXPECT_EQ(h["comment"], 0);
    const std::vector<std::string> names = {"audio/000_hearing.mp3", "audio/001_Grüße.wav", "manifest.json",
                                            "empty.json"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const json& e = h["entries"][i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(e["name"], names[i]);
        // Method 8 is deflate, and it is expected for the empty entry as well.
        EXPECT_EQ(e["method"], 8);
        EXPECT_EQ(e["system"], 3);    // Unix
        EXPECT_EQ(e["version"], 46);  // 4.6
        // The upper 16 bits hold the Unix mode, here a regular file with rw-r--r--; the lower
        // bits, the DOS attributes, stay zero.
        EXPECT_EQ(e["attr"], 0100644u << 16);
        // The stamp has an even second, so the two-second steps of DOS time keep it exactly.
        EXPECT_EQ(e["time"], json::array({2024, 5, 1, 12, 34, 56}));
        EXPECT_EQ(e["extra"], 0);
        EXPECT_EQ(e["local_extra"], 0);
        EXPECT_EQ(e["comment"], 0);
        // Bit 3 (data descriptor) never; bit 11 exactly on the non-ASCII name.
        EXPECT_EQ(e["flags"].get<int>(), i == 1 ? 0x800 : 0);
        EXPECT_EQ(e["local_flags"], e["flags"]);
        // The final checksum and sizes stand in the local header itself, which is what makes an
        // entry without a data descriptor complete.
        EXPECT_TRUE(e["local_crc_ok"].get<bool>());
        EXPECT_TRUE(e["local_sizes_ok"].get<bool>());
    }

    if (have_tool("zipinfo")) {
        const ProcessResult r = run_process({"zipinfo", "-v", zip.string()});
        EXPECT_NE(r.out.find("file system or operating system of origin:      Unix"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("version of encoding software:                   4.6"), std::string::npos);
        EXPECT_NE(r.out.find("Unix file attributes (100644 octal):"), std::string::npos);
        // zipinfo calls the data descriptor an extended local header, so a "yes" may not turn up
        // for any entry.
        EXPECT_EQ(r.out.find("extended local header:                          yes"), std::string::npos);
    }
}

TEST(ZipWriter, EntryTimeIsClampedOutsideTheDosRange) {
    struct Case {
        std::chrono::system_clock::time_point t;
        std::vector<int> expected;
    };
    // A DOS date counts years from 1980 in seven bits, so it ends with 2107. A time on either side
    // falls back to the start of 1980: 2108 is not held at the last valid moment but goes to 1980
    // as well.
    const Case cases[] = {
        {utc(1979, 12, 31, 23, 59, 59), {1980, 1, 1, 0, 0, 0}},
        {utc(2108, 1, 1, 0, 0, 0), {1980, 1, 1, 0, 0, 0}},
        {utc(2107, 12, 31, 23, 59, 58), {2107, 12, 31, 23, 59, 58}},
        {utc(1980, 1, 1, 0, 0, 1), {1980, 1, 1, 0, 0, 0}},  // DOS keeps even seconds
    };
    TempDir dir;
    for (const Case& c : cases) {
        write_zip(dir / "t.zip", c.t, {{"a", "b"}});
        const json h = python_headers(dir / "t.zip");
        EXPECT_EQ(h["entries"][0]["time"], json(c.expected));
    }
}

TEST(ZipWriter, AnEntryPastFourGigabytesStopsBeforeAnyByteIsRead) {
    // With the archive in memory and a single byte really supplied, the test needs gigabytes of
    // neither disk nor memory.
    ZipWriter z = ZipWriter::to_memory(std::chrono::system_clock::now());
    z.start_entry("big.wav");
    char one = 'x';
    // This byte counts towards the entry, so the next write would bring its running total to
    // kMaxEntryBytes + 1.
    z.write(&one, 1);
    try {
        // The size alone decides; the pointer is never read that far.
        z.write(&one, static_cast<std::size_t>(kMaxEntryBytes));
        FAIL() << "no failure";
    } catch (const ZipWriteError& e) {
        EXPECT_STREQ(e.what(), "Large file option has not been set");
    }
}

TEST(ZipWriter, AFullDiskIsReportedInTheSystemsWords) {
    // Writing to /dev/full fails with ENOSPC, which gives a full disk without filling one.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    try {
        // The writer lives inside the try block, so it is destroyed before the descriptor is
        // closed below. All its calls are in there too: four bytes may wait in a buffer, and the
        // error then appears only when a later call, such as close, reaches the device.
        ZipWriter z = ZipWriter::to_fd(fd, std::chrono::system_clock::now());
        z.start_entry("a");
        z.write("data", 4);
        z.close();
        FAIL() << "no failure";
    } catch (const ZipWriteError& e) {
        EXPECT_EQ(std::string(e.what()), io_error_message(ENOSPC));
    }
    ::close(fd);
}

// ---- reader ---------------------------------------------------------------------------------

TEST(ZipReader, ReadsEveryCompressionMethodThePackagesMayHold) {
    TempDir dir;
    // The tail brings in zero bytes and invalid UTF-8, so a reader that treats the content as text
    // would not return it unchanged.
    const std::string text = "stored, deflated, bzip2 and zstd " + pattern(5000);
    struct Case {
        std::string label;
        std::filesystem::path zip;
    };
    std::vector<Case> cases;
    // Archives made by Info-ZIP zip.
    write_file(dir / "payload.bin", text);
    for (const auto& [label, flag] : std::vector<std::pair<std::string, std::string>>{
             {"stored", "-0"}, {"deflate", "-6"}, {"bzip2", "-Zbzip2"}}) {
        if (!have_tool("zip")) break;
        const auto zip = dir / (label + ".zip");
        // Running in the folder with a relative file name makes the entry's name plain
        // "payload.bin", which the read below asks for.
        const ProcessResult r = run_process({"zip", "-q", flag, zip.string(), "payload.bin"}, {}, dir.path());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        cases.push_back({label, zip});
    }
    // No common tool writes zstd entries.
    if (have_tool("zstd")) {
        // The payload travels as hex because a JSON string has to be valid UTF-8 and these bytes
        // are not. 93 is the ZIP method number of zstd.
        craft_zip(dir / "zstd.zip", json::array({{{"name", "payload.bin"}, {"hex", hex(text)}, {"method", 93}}}));
        cases.push_back({"zstd", dir / "zstd.zip"});
    }
    // Without zip and zstd there would be nothing to read, and the loop below would pass having
    // tested nothing.
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ZipReader r(c.zip);
        EXPECT_EQ(r.read("payload.bin", 1 << 20), text);
    }
}

TEST(ZipReader, NamesAreMatchedExactlyWithCodePage437ForUnflaggedNames) {
    TempDir dir;
    // The second name is given as raw bytes with the UTF-8 flag off: 81 followed by "a.txt". In
    // code page 437 byte 81 is ü, so the entry is found as "üa.txt".
    craft_zip(dir / "n.zip", json::array({
                                 {{"name", "Grüße.txt"}, {"text", "utf8"}},          // flagged UTF-8
                                 {{"name_hex", "81612e747874"}, {"text", "cp437"}, {"utf8_flag", false}},
                                 {{"name", "Manifest.json"}, {"text", "case"}},
                             }));
    ZipReader r(dir / "n.zip");
    EXPECT_EQ(r.read("Grüße.txt", 100), "utf8");
    EXPECT_EQ(r.read("üa.txt", 100), "cp437");
    EXPECT_EQ(r.read("Manifest.json", 100), "case");
    // find answers a missing name with a null pointer, where read throws.
    EXPECT_EQ(r.find("manifest.json"), nullptr);
}

TEST(ZipReader, DamagedMissingAndOversizedEntriesFailWithClearTexts) {
    TempDir dir;
    const std::string data = pattern(3000);
    struct Case {
        std::string label;
        json entry;
        std::string name;
        std::uint64_t cap;
        std::string expected;  // exact text, or a prefix ending in '*'
    };
    // The two cap rows fail on the declared size: 3000 against 100, and 10000000000 against 1ull
    // << 32, although that entry really holds 3000 bytes. The flipped byte leaves every size
    // right, so only the checksum can tell. The last row declares 100 bytes, well under its cap,
    // so the fault shows only when the data turns out longer.
    const std::vector<Case> cases = {
        {"flipped stored byte", {{"name", "a"}, {"hex", hex(data)}, {"method", 0}, {"flip_byte", 10}}, "a", 1 << 20,
         "Invalid checksum"},
        {"missing entry", {{"name", "a"}, {"hex", hex(data)}}, "b", 1 << 20, "specified file not found in archive"},
        {"declared size over the cap", {{"name", "a"}, {"hex", hex(data)}}, "a", 100,
         "entry declares 3000 bytes, more than the 100 allowed"},
        {"declared 10 GB", {{"name", "a"}, {"hex", hex(data)}, {"declared_size", 10000000000ull}}, "a", 1ull << 32,
         "entry declares 10000000000 bytes, more than the 4294967296 allowed"},
        {"symbolic link entry", {{"name", "a"}, {"text", "/etc/passwd"}, {"symlink", true}}, "a", 1 << 20,
         "entry is not a regular file"},
        {"deflate data longer than declared", {{"name", "a"}, {"hex", hex(data)}, {"declared_size", 100}}, "a",
         1 << 20, "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        craft_zip(dir / "c.zip", json::array({c.entry}));
        // Opened outside the try block: these archives must open, and only reading the entry may
        // fail.
        ZipReader r(dir / "c.zip");
        try {
            r.read(c.name, c.cap);
            ADD_FAILURE() << "no failure";
        } catch (const ZipEntryError& e) {
            // A lone "*" accepts any non-empty message; every other value is compared whole.
            if (c.expected != "*") EXPECT_EQ(std::string(e.what()), c.expected);
            else EXPECT_GT(std::string(e.what()).size(), 0u);
        }
    }
}

// ZipOpenError means that the path could not be opened as a regular file; ZipFormatError means
// that it was opened but does not hold a usable archive.
TEST(ZipReader, ArchivesThatCannotBeOpenedAreToldApartFromDamagedOnes) {
    TempDir dir;
    write_file(dir / "legacy.qeb", R"({"version":1,"words":[]})");
    EXPECT_THROW(ZipReader(dir / "legacy.qeb"), ZipFormatError);
    EXPECT_THROW(ZipReader(dir / "absent.qeb"), ZipOpenError);
    EXPECT_THROW(ZipReader(dir.path()), ZipOpenError);
    // A FIFO or a device never blocks the open nor streams for ever.
    ASSERT_EQ(::mkfifo((dir / "pipe.qeb").c_str(), 0600), 0);
    // A plain open of a FIFO for reading waits for a writer, and none comes here, while /dev/zero
    // has no end. If the reader lost its check of the file type, this test would hang instead of
    // failing.
    for (const std::filesystem::path& p : {dir / "pipe.qeb", std::filesystem::path("/dev/zero")}) {
        try {
            ZipReader r(p);
            ADD_FAILURE() << p << " opened";
        } catch (const ZipOpenError& e) {
            EXPECT_STREQ(e.what(), "not a regular file") << p;
        }
    }
    try {
        // The check above already shows that this throws; here the system's wording is pinned.
        ZipReader r(dir / "absent.qeb");
    } catch (const ZipOpenError& e) {
        EXPECT_STREQ(e.what(), "No such file or directory (os error 2)");
    }
    if (have_tool("zip")) {
        write_file(dir / "secret.txt", "hidden");
        // ZIP password encryption covers an entry's data and not the directory, so the archive
        // opens and the failure comes from the read.
        ASSERT_EQ(run_process({"zip", "-q", "-P", "pw", "enc.zip", "secret.txt"}, {}, dir.path()).exit_code, 0);
        ZipReader r(dir / "enc.zip");
        EXPECT_THROW(r.read("secret.txt", 100), ZipEntryError);
    }
}

TEST(ZipReader, AnArchiveInMemoryReadsLikeTheSameFile) {
    TempDir dir;
    const std::string big = pattern(3'000'000);  // more than one read buffer
    // a.wav occurs twice with different content, which lets the checks below tell the first entry
    // from the last.
    write_zip(dir / "m.zip", utc(2024, 3, 1, 10, 0, 0), {{"a.wav", big}, {"b.txt", "bee"}, {"a.wav", "second"}});
    const std::string bytes = read_file(dir / "m.zip");
    ZipReader file(dir / "m.zip");
    ZipReader memory(ZipReader::InMemory{bytes});
    EXPECT_EQ(memory.file_size(), file.file_size());
    ASSERT_EQ(memory.entries().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(memory.entries()[i].name, file.entries()[i].name);
        EXPECT_EQ(memory.entries()[i].size, file.entries()[i].size);
    }
    // A repeated name means its first entry, in both.
    EXPECT_EQ(memory.find("a.wav"), &memory.entries()[0]);
    // The cap of 1 << 22 is 4194304, above the 3000000 bytes of the entry. Getting big and not
    // "second" shows that read picks the same entry as find.
    EXPECT_EQ(memory.read("a.wav", 1 << 22), big);
    EXPECT_EQ(file.read("a.wav", 1 << 22), big);
    EXPECT_EQ(memory.read("b.txt", 10), "bee");
    EXPECT_THROW(memory.read("c", 10), ZipEntryError);
    // The local header signature is there but no end-of-directory record follows, so a look at the
    // first bytes alone would take this for an archive.
    const std::string not_zip = "PK\x03\x04 but nothing more";
    EXPECT_THROW(ZipReader(ZipReader::InMemory{not_zip}), ZipFormatError);
}

TEST(ZipReader, ArchivesOfMoreEntriesThanAnyPackageHasAreRefused) {
    TempDir dir;
    // Both sides of the limit: exactly kMaxZipEntries must open, one more must not.
    for (const std::size_t count : {kMaxZipEntries, kMaxZipEntries + 1}) {
        SCOPED_TRACE(count);
        // The same name throughout, so it is entries that are counted and not distinct names.
        std::vector<std::pair<std::string, std::string>> entries(count, {"a.wav", "x"});
        write_zip(dir / "many.zip", utc(2024, 3, 1, 10, 0, 0), entries);
        if (count <= kMaxZipEntries) {
            ZipReader r(dir / "many.zip");
            EXPECT_EQ(r.entries().size(), count);
            EXPECT_EQ(r.find("a.wav"), &r.entries()[0]);
            continue;
        }
        try {
            // The refusal comes from the constructor, before a caller can use any entry.
            ZipReader r(dir / "many.zip");
            ADD_FAILURE() << "opened";
        } catch (const ZipFormatError& e) {
            // The number is written out in this text, so a change to kMaxZipEntries has to be made
            // here too.
            EXPECT_STREQ(e.what(), "it holds more than 10000 entries, more than any package has");
        }
    }
}

}  // namespace
}  // namespace qeb::packages
