#include "packages/import.hpp"

#include "bridge/app_context.hpp"
#include "core/error.hpp"
#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/siphash.hpp"
#include "packages/create_transcript.hpp"
#include "packages/package_format.hpp"
#include "packages/zip_reader.hpp"
#include "packages/zip_writer.hpp"
#include "store/db.hpp"
#include "store/sqlite.hpp"
#include "waveform/peaks_store.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace qeb::packages {

namespace {

using json = nlohmann::json;

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Reads one JSON document of the package into its record.
template <class Record, class Parse>
Record read_document(ZipReader& zip, std::string_view entry, std::uint64_t cap, Parse parse) {
    const std::string name(entry);
    if (zip.find(entry) == nullptr)
        throw Error(name + " missing in package: " + std::string(kEntryNotFoundText));
    // Two copies would let two readers of one package see two different documents.
    std::size_t copies = 0;
    for (const auto& e : zip.entries()) copies += e.name == entry ? 1 : 0;
    if (copies > 1) throw Error("Invalid .qeb package: " + name + " appears " + std::to_string(copies) + " times");
    std::string text;
    try {
        text = zip.read(entry, cap);
    } catch (const Error& e) {
        throw Error("Failed to read " + name + ": " + e.what());
    }
    if (!is_valid_utf8(text)) throw Error("Failed to read " + name + ": " + std::string(kNotUtf8));
    if (estimated_tree_bytes(text) > kMaxDocumentTreeBytes)
        throw Error("Invalid " + name + ": it holds too many values to read within " +
                    std::to_string(kMaxDocumentTreeBytes >> 20) + " MB of memory");
    try {
        return parse(text);
    } catch (const JsonTextError& e) {
        throw Error("Invalid " + name + ": " + e.what());
    }
}

// Temporary files in the extraction folder, removed unless handed over.
class Temps {
public:
    explicit Temps(int dirfd) : dirfd_(dirfd) {}
    ~Temps() {
        for (const auto& name : names_) ::unlinkat(dirfd_, name.c_str(), 0);
    }
    // A new empty file opened for writing; throws Error(cause).
    std::pair<std::string, UniqueFd> create() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = ".qeb-extract-" + new_uuid_v4() + ".part";
            const int fd = ::openat(dirfd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0) {
                names_.insert(name);
                return {name, UniqueFd(fd)};
            }
            if (errno != EEXIST) throw Error(io_error_message(errno));
        }
        throw Error(io_error_message(EEXIST));
    }
    // The file no longer needs removing (it was renamed or removed by the caller).
    void forget(const std::string& name) { names_.erase(name); }

private:
    int dirfd_;
    std::unordered_set<std::string> names_;
};

// Whether two files in the folder are regular files holding the same bytes.
bool same_content(int dirfd, const std::string& a, const std::string& b) {
    UniqueFd fa(::openat(dirfd, a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    UniqueFd fb(::openat(dirfd, b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fa.get() < 0 || fb.get() < 0) return false;
    struct stat sa{}, sb{};
    if (::fstat(fa.get(), &sa) != 0 || ::fstat(fb.get(), &sb) != 0) return false;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
    constexpr std::size_t kChunk = 1 << 16;
    const auto ba = std::make_unique_for_overwrite<char[]>(kChunk);
    const auto bb = std::make_unique_for_overwrite<char[]>(kChunk);
    for (;;) {
        const ssize_t na = ::read(fa.get(), ba.get(), kChunk);
        if (na < 0) return false;
        if (na == 0) return true;
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(na)) {
            const ssize_t nb = ::read(fb.get(), bb.get() + got, static_cast<std::size_t>(na) - got);
            if (nb <= 0) return false;
            got += static_cast<std::size_t>(nb);
        }
        if (std::memcmp(ba.get(), bb.get(), static_cast<std::size_t>(na)) != 0) return false;
    }
}

// "name_N.ext" (the stem rule of file names: a leading dot alone is no extension).
std::string numbered(const std::string& name, int n) {
    if (n == 0) return name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + "_" + std::to_string(n);
    return name.substr(0, dot) + "_" + std::to_string(n) + name.substr(dot);
}

// Moves unpacked files onto their names. A name taken by something else sends the file to the
// first free numbered name; never replaces an existing file or link; a taken name holding the
// same bytes is reused. Files are told apart by a keyed hash of their bytes (the key is new for
// each import, so a package cannot make its files collide), and each name remembers how far its
// numbers are taken: a package of thousands of files of one name costs one probe per file, not a
// probe and a comparison of every earlier number.
class Placer {
public:
    Placer(int dirfd, Temps& temps) : dirfd_(dirfd), temps_(temps) {
        std::random_device rd;
        k0_ = (std::uint64_t{rd()} << 32) ^ rd();
        k1_ = (std::uint64_t{rd()} << 32) ^ rd();
    }

    // A hasher for the bytes of a file to be placed.
    SipHasher13 hasher() const { return SipHasher13(k0_, k1_); }

    // Places the temporary file whose bytes hash to `print` under `name` or a numbered name;
    // returns the final name.
    std::string place(const std::string& temp, std::uint64_t print, const std::string& name) {
        Family& f = families_[name];
        if (auto it = f.by_print.find(print); it != f.by_print.end()) {
            const std::string cand = numbered(name, it->second);
            if (same_content(dirfd_, temp, cand)) return reuse(temp, cand);
        }
        for (; f.next < kMaxNumber; ++f.next) {
            const std::string cand = numbered(name, f.next);
            if (move_to(temp, cand)) {
                f.by_print.emplace(print, f.next++);
                print_of_[cand] = print;
                return cand;
            }
            // Taken: remember what it holds, then reuse it when it holds these bytes.
            const std::optional<std::uint64_t> held = print_of(cand);
            if (!held) continue;
            f.by_print.emplace(*held, f.next);
            if (*held == print && same_content(dirfd_, temp, cand)) {
                ++f.next;
                return reuse(temp, cand);
            }
        }
        throw Error("Failed to create extracted asset: " + io_error_message(EEXIST));
    }

private:
    static constexpr int kMaxNumber = 100000;

    struct Family {
        int next = 0;                                       // numbers below this are taken
        std::unordered_map<std::uint64_t, int> by_print;    // hash of a taken file -> its lowest number
    };

    // Renames without replacing anything; false when the name is taken.
    bool move_to(const std::string& temp, const std::string& cand) {
        int rc = ::renameat2(dirfd_, temp.c_str(), dirfd_, cand.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: a hard link never replaces either.
            rc = ::linkat(dirfd_, temp.c_str(), dirfd_, cand.c_str(), 0);
            if (rc == 0) ::unlinkat(dirfd_, temp.c_str(), 0);
        }
        if (rc == 0) {
            temps_.forget(temp);
            return true;
        }
        if (errno != EEXIST) throw Error("Failed to create extracted asset: " + io_error_message(errno));
        return false;
    }

    std::string reuse(const std::string& temp, const std::string& cand) {
        ::unlinkat(dirfd_, temp.c_str(), 0);
        temps_.forget(temp);
        return cand;
    }

    // The hash of a taken name's bytes, read once; none when it is not a regular file.
    std::optional<std::uint64_t> print_of(const std::string& cand) {
        if (auto it = print_of_.find(cand); it != print_of_.end()) return it->second;
        std::optional<std::uint64_t> print;
        UniqueFd fd(::openat(dirfd_, cand.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st{};
        if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
            SipHasher13 h = hasher();
            constexpr std::size_t kChunk = 1 << 16;
            const auto buf = std::make_unique_for_overwrite<char[]>(kChunk);
            ssize_t n = 0;
            while ((n = ::read(fd.get(), buf.get(), kChunk)) > 0) h.update(buf.get(), static_cast<std::size_t>(n));
            if (n == 0) print = h.digest();
        }
        print_of_.emplace(cand, print);
        return print;
    }

    int dirfd_;
    Temps& temps_;
    std::uint64_t k0_ = 0, k1_ = 0;
    std::unordered_map<std::string, Family> families_;                       // by wanted name
    std::unordered_map<std::string, std::optional<std::uint64_t>> print_of_;  // taken names read so far
};

void write_all(int fd, const char* p, std::size_t n) {
    if (const int err = qeb::write_all(fd, std::string_view(p, n)))
        throw Error("Failed to write extracted asset: " + io_error_message(err));
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The folder holding the package ("" for a bare file name); none for a path without one.
std::optional<std::string> parent_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.empty() || path == "/") return std::nullopt;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    if (slash == 0) return std::string("/");
    return std::string(path.substr(0, slash));
}

struct Extracted {
    std::unordered_map<std::string, std::string> path_map;  // originalPath -> extracted path
    std::vector<std::string> in_order;                      // extracted paths, manifest order
};

Extracted extract_assets(ZipReader& zip, const QebPackageManifest& manifest, const std::string& folder_text) {
    Extracted out;
    // The folder first, as the import has always made it; then every listed entry must be there
    // before anything is written into it. The folder itself must not be a link.
    std::error_code ec;
    std::filesystem::create_directories(folder_text, ec);
    if (ec) throw Error("Failed to create assets folder: " + io_error_message(ec.value()));
    UniqueFd dir(::open(folder_text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) throw Error("Failed to create assets folder: " + io_error_message(errno));

    for (const auto& a : manifest.assets)
        if (zip.find(a.entry_path) == nullptr)
            throw Error("Package asset missing (" + a.entry_path + "): " + std::string(kEntryNotFoundText));
    std::vector<std::string> local_names;
    for (const auto& a : manifest.assets) {
        if (a.file_name.find('\0') != std::string::npos)
            throw Error("Failed to create extracted asset: file name contains a NUL character");
        auto last = last_component(a.file_name);
        if (!last) throw Error("Failed to create extracted asset: " + io_error_message(EISDIR));
        local_names.push_back(*last);
    }

    if (manifest.assets.empty()) return out;

    // Refuse what cannot fit before writing any of it (sizes as declared; the reader holds each
    // entry to its declared size). Each entry is counted, and written, once.
    std::map<std::string, std::uint64_t> wanted;
    for (const auto& a : manifest.assets) {
        const ZipEntryInfo* info = zip.find(a.entry_path);
        if (info->size && *info->size > kMaxEntryBytes)
            throw Error("Failed to read package asset: entry " + a.entry_path + " declares " +
                        std::to_string(*info->size) + " bytes, more than a package entry can hold");
        wanted[a.entry_path] = info->size.value_or(0);
    }
    std::uint64_t total = 0;
    for (const auto& [name, size] : wanted) total += size;
    const std::uint64_t unpack_cap = kUnpackRatio * zip.file_size() + kUnpackAllowanceBytes;
    auto over_cap = [&](std::uint64_t bytes) {
        return Error("Failed to write extracted asset: the package's audio would unpack to " + std::to_string(bytes) +
                     " bytes or more, more than the " + std::to_string(unpack_cap) + " allowed for a package of " +
                     std::to_string(zip.file_size()) + " bytes");
    };
    if (total > unpack_cap) throw over_cap(total);
    struct statvfs vfs{};
    if (::fstatvfs(dir.get(), &vfs) == 0 &&
        static_cast<unsigned __int128>(vfs.f_bavail) * vfs.f_frsize < total)
        throw Error("Failed to write extracted asset: " + io_error_message(ENOSPC));

    Temps temps(dir.get());
    Placer placer(dir.get(), temps);
    struct Unpacked {
        std::string temp;    // its temporary file
        std::uint64_t print;  // the hash of its bytes
    };
    std::map<std::string, Unpacked> unpacked;  // entry name -> its file
    std::vector<std::string> names;
    for (const auto& [name, size] : wanted) names.push_back(name);
    // One entry at a time is open: its file is finished and closed at the entry's end.
    std::string current_temp;
    UniqueFd current;
    SipHasher13 hash = placer.hasher();
    std::uint64_t written = 0;
    try {
        zip.stream(names, kMaxEntryBytes, [&](const std::string& entry, const char* bytes, std::size_t size) {
            if (!current) {
                try {
                    std::tie(current_temp, current) = temps.create();
                } catch (const Error& e) {
                    throw Error(std::string("Failed to create extracted asset: ") + e.what());
                }
                hash = placer.hasher();
            }
            if (size == 0) {  // the entry's end
                if (::fsync(current.get()) != 0 && errno != EINVAL)
                    throw Error("Failed to write extracted asset: " + io_error_message(errno));
                if (const int err = current.close())
                    throw Error("Failed to write extracted asset: " + io_error_message(err));
                unpacked[entry] = {current_temp, hash.digest()};
                return;
            }
            // Entries without a declared size are held to the cap as they arrive.
            written += size;
            if (written > unpack_cap) throw over_cap(written);
            write_all(current.get(), bytes, size);
            hash.update(bytes, size);
        });
    } catch (const ZipEntryError& e) {
        throw Error(std::string("Failed to read package asset: ") + e.what());
    } catch (const ZipFormatError& e) {
        throw Error(std::string("Failed to read package asset: ") + e.what());
    } catch (const ZipOpenError& e) {
        throw Error(std::string("Failed to read package asset: ") + e.what());
    }

    // A later asset naming an entry already placed shares its file: a manifest listing one entry
    // many times must not multiply what the import writes.
    std::map<std::string, std::string> placed_entry;  // entry name -> full path of its file
    for (std::size_t i = 0; i < manifest.assets.size(); ++i) {
        const auto& a = manifest.assets[i];
        std::string full;
        if (auto p = placed_entry.find(a.entry_path); p != placed_entry.end()) {
            full = p->second;
        } else {
            const Unpacked& u = unpacked.at(a.entry_path);
            const std::string final_name = placer.place(u.temp, u.print, local_names[i]);
            full = lossy_utf8(join_path(folder_text, final_name));
            placed_entry.emplace(a.entry_path, full);
        }
        out.path_map[a.original_path] = full;
        out.in_order.push_back(std::move(full));
    }
    return out;
}

std::optional<std::string> json_text(const std::optional<json>& v) {
    if (!v) return std::nullopt;
    return write_json(*v);
}

// The compact text of a list, written element by element (no copy of the tree).
std::string list_text(const std::vector<json>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        append_json(out, list[i]);
    }
    out += ']';
    return out;
}

std::optional<std::string> json_list_text(const std::optional<std::vector<json>>& v) {
    if (!v) return std::nullopt;
    return list_text(*v);
}

bool exists_here(const std::string& path) {
    if (path.find('\0') != std::string::npos) return false;
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string open_transcript_from_qeb_package(bridge::AppContext& app, const std::string& qeb_path) {
    std::optional<ZipReader> zip;
    try {
        zip.emplace(qeb_path);
    } catch (const ZipOpenError& e) {
        throw Error(std::string("Failed to open .qeb package: ") + e.what());
    } catch (const ZipFormatError& e) {
        throw Error(std::string("Invalid .qeb package: ") + e.what());
    }
    const QebPackageManifest manifest = read_document<QebPackageManifest>(
        *zip, kManifestEntry, kMaxManifestBytes, [](std::string_view t) { return read_manifest(t); });
    try {
        check_manifest(manifest);
    } catch (const Error& e) {
        throw Error(std::string("Invalid manifest.json: ") + e.what());
    }
    QebPackageTranscriptPayload payload = read_document<QebPackageTranscriptPayload>(
        *zip, kTranscriptEntry, kMaxTranscriptBytes, [](std::string_view t) { return read_payload(t); });

    const auto parent = parent_of(qeb_path);
    if (!parent) throw Error("Invalid .qeb path");
    auto stem = file_stem(qeb_path);
    if (!stem || !is_valid_utf8(*stem)) stem = "import";
    const std::string folder = join_path(*parent, "." + *stem + "_qeb_assets");

    const Extracted ex = extract_assets(*zip, manifest, folder);
    zip.reset();

    // The main audio file.
    std::string main_path = payload.audio_path;
    if (manifest.primary_audio_original_path) {
        if (auto it = ex.path_map.find(*manifest.primary_audio_original_path); it != ex.path_map.end())
            main_path = it->second;
    }
    if (trim_unicode_ws(main_path).empty()) {
        if (ex.in_order.empty()) throw Error("No extracted audio found in package");
        main_path = ex.in_order.front();
    } else if (!exists_here(main_path) && !ex.in_order.empty()) {
        // The exporting computer's path names nothing here while its audio came along.
        main_path = ex.in_order.front();
    }

    // The exporting computer's paths, rewritten to the extracted copies.
    auto mapped = [&ex](std::string& p) {
        if (auto it = ex.path_map.find(p); it != ex.path_map.end()) p = it->second;
    };
    if (payload.channel_files && payload.channel_files->is_object()) {
        auto it = payload.channel_files->find("channelPaths");
        if (it != payload.channel_files->end() && it->is_array())
            for (auto& e : *it)
                if (e.is_string()) {
                    std::string s = e.get<std::string>();
                    mapped(s);
                    e = s;
                }
    }
    if (payload.audio_chunks)
        for (auto& c : *payload.audio_chunks) {
            mapped(c.file_path);
            if (c.source_file) mapped(*c.source_file);
        }

    const std::string id = create_transcript_for_import(app, main_path);

    store::Connection conn = store::open_db();
    std::string full_text;
    std::int64_t word_count = 0;
    for (const auto& w : payload.words) {
        if (!w.is_object()) continue;
        auto it = w.find("word");
        if (it == w.end() || !it->is_string()) continue;
        if (!full_text.empty()) full_text += ' ';
        full_text += it->get_ref<const std::string&>();
        ++word_count;
    }
    try {
        conn.prepare(
                "UPDATE simple_transcripts SET full_text = ?2, raw_json = ?3, rendered_text = ?4, status = ?5, "
                "reviewer_status = ?6, progress_percent = ?7, paragraphs_json = ?8, case_metadata = ?9, "
                "scheduled_start_at = ?10, selection_history_json = ?11, checkpoints_json = ?12, step_results = ?13, "
                "channel_files = ?14, activity_analysis = ?15, word_count_initial = ?16, word_count_final = ?16 "
                "WHERE id = ?1")
            .bind_text(1, id)
            .bind_text(2, full_text)
            .bind_text(3, list_text(payload.words))
            .bind_text(4, full_text)
            .bind_text(5, payload.status.value_or("COMPLETED"))
            .bind_opt_text(6, payload.reviewer_status)
            .bind_opt_f64(7, payload.progress_percent)
            .bind_opt_text(8, payload.paragraphs.empty() ? std::nullopt
                                                         : std::optional<std::string>(list_text(payload.paragraphs)))
            .bind_opt_text(9, json_text(payload.case_metadata))
            .bind_opt_text(10, payload.scheduled_start_at)
            .bind_opt_text(11, json_list_text(payload.selection_history))
            .bind_opt_text(12, json_list_text(payload.checkpoints))
            .bind_opt_text(13, json_list_text(payload.step_results))
            .bind_opt_text(14, json_text(payload.channel_files))
            .bind_opt_text(15, json_text(payload.activity_analysis))
            // The list shows these counts; without them an imported transcript reads as empty.
            .bind_i64(16, word_count)
            .run();
    } catch (const std::exception& e) {
        throw Error(std::string("Failed to update imported transcript: ") + e.what());
    }
    conn.close();

    if (payload.waveform_peaks) {
        const auto& p = *payload.waveform_peaks;
        waveform::save_waveform_peaks(id, p.bins, p.duration, waveform::peaks_list_json(p.min),
                                      waveform::peaks_list_json(p.max));
    }
    if (payload.channel_peaks && payload.channel_peaks->is_object() && !payload.channel_peaks->empty())
        waveform::update_transcript_channel_peaks(id, write_json(*payload.channel_peaks));
    if (payload.audio_chunks) store::save_audio_chunks(id, *payload.audio_chunks);
    return id;
}

}  // namespace qeb::packages
