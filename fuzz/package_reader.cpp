// The package reader on arbitrary bytes: the ZIP listing and entry reading (libarchive), the
// manifest and transcript documents, as a package import reads them before it writes anything.
// Inputs that start like JSON ("{", "[", white space) are read as the two documents directly.
// The reader takes the bytes straight from memory: no file, no system call per input.
//
// Besides crashes and sanitizer reports it checks that failures are the reader's own errors
// (qeb::Error and its kinds, never another exception), that no read returns more than its cap
// or than the entry declares, and that accepted documents write back to text that reads the
// same.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "packages/package_format.hpp"
#include "packages/zip_reader.hpp"

namespace {

namespace pk = qeb::packages;

// Documents of a real package are capped far higher; a small cap keeps each run cheap and still
// exercises the refusal of larger entries.
constexpr std::uint64_t kDocumentCap = 1 << 20;
constexpr std::uint64_t kEntryCap = 4 << 20;

[[noreturn]] void fault(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz_package_reader: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

template <class Record, class Read, class Write>
void check_text(std::string_view text, Read read, Write write) {
    if (!qeb::is_valid_utf8(text)) return;  // the import refuses it before parsing
    Record rec;
    try {
        rec = read(text);
    } catch (const qeb::JsonTextError&) {
        return;
    }
    const auto reread = [&](const std::string& doc) {
        try {
            return read(doc);
        } catch (const qeb::JsonTextError& e) {
            fault("written document does not read back", e.what());
        }
    };
    // One round may still change a document: a peak number too large for a 32-bit float is
    // written as null, and null peaks read back as 0.0 (so such packages stay importable). From
    // the second writing on the document must be stable.
    const std::string first = write(rec);
    const std::string written = write(reread(first));
    if (write(reread(written)) != written) fault("document changes when written again", written);
}

void check_manifest(std::string_view text) {
    check_text<pk::QebPackageManifest>(
        text, [](std::string_view t) { return pk::read_manifest(t); },
        [](const pk::QebPackageManifest& m) { return pk::write_manifest(m); });
}

void check_payload(std::string_view text) {
    check_text<pk::QebPackageTranscriptPayload>(
        text, [](std::string_view t) { return pk::read_payload(t); },
        [](const pk::QebPackageTranscriptPayload& p) { return pk::write_payload(p); });
}

// A document entry read as the import reads it, then checked.
void check_entry(pk::ZipReader& zip, std::string_view entry, void (*check)(std::string_view)) {
    if (!zip.find(entry)) return;
    std::string text;
    try {
        text = zip.read(entry, kDocumentCap);
    } catch (const pk::ZipEntryError&) {
        return;
    }
    if (text.size() > kDocumentCap) fault("document read beyond its cap");
    check(text);
}

void read_package(std::string_view bytes) {
    pk::ZipReader zip(pk::ZipReader::InMemory{bytes});
    std::map<std::string, std::uint64_t> declared;
    std::vector<std::string> names;
    for (const auto& e : zip.entries()) {
        if (zip.find(e.name) == nullptr) fault("listed entry not found by name", e.name);
        if (e.is_regular && declared.count(e.name) == 0) {
            names.push_back(e.name);
            declared[e.name] = e.size.value_or(UINT64_MAX);
        }
    }

    check_entry(zip, pk::kManifestEntry, check_manifest);
    check_entry(zip, pk::kTranscriptEntry, check_payload);

    // Every entry streamed, as the import streams its assets.
    std::map<std::string, std::uint64_t> got;
    try {
        zip.stream(names, kEntryCap, [&](const std::string& name, const char*, std::size_t size) {
            auto it = declared.find(name);
            if (it == declared.end()) fault("streamed an entry that was not asked for", name);
            const std::uint64_t total = got[name] += size;
            if (total > kEntryCap || total > it->second) fault("streamed beyond the cap or the declared size", name);
        });
    } catch (const pk::ZipEntryError&) {
    } catch (const pk::ZipFormatError&) {
    }

    // And the first one read whole at a cap that most entries exceed. (Each read costs the
    // reader a large buffer, so not every entry.)
    for (std::size_t i = 0; i < names.size() && i < 1; ++i) {
        const std::uint64_t cap = 64;
        try {
            const std::string bytes = zip.read(names[i], cap);
            if (bytes.size() > cap || bytes.size() > declared[names[i]])
                fault("read beyond the cap or the declared size", names[i]);
        } catch (const pk::ZipEntryError&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // libarchive turns each entry's DOS time into a time_t with mktime(), which without TZ
    // looks at /etc/localtime again every time: a system call per entry header, and times do not
    // matter to the reader.
    ::setenv("TZ", "UTC", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A mutated document inside a ZIP nearly always fails the entry's checksum, so documents
    // also come on their own: an input that starts like JSON is read as both documents.
    if (size > 0 && (data[0] == '{' || data[0] == '[' || data[0] == ' ' || data[0] == '\n')) {
        const std::string_view text(reinterpret_cast<const char*>(data), size);
        check_manifest(text);
        check_payload(text);
        return 0;
    }
    try {
        read_package(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const qeb::Error&) {
        // Open, format and entry failures: the answers a hostile package should get.
    }
    return 0;
}
