/*
 * Wipes local state in a fixed order: the database file and its two side files, then the three
 * credentials, then a new database with four tables. A failed unlink throws before any credential
 * is touched, so a reset that stops there leaves them in place. Each credential has its own catch,
 * so a store failure on one entry does not skip the next.
 */
#include "store/reset.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/error.hpp"
#include "core/os_error.hpp"
#include "store/audio_chunks.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "store/secret_store.hpp"
#include "store/user_settings.hpp"

namespace qeb::store {

namespace {

std::filesystem::path working_directory() {
    std::vector<char> buf(4096);
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) return std::filesystem::path(buf.data());
        // ERANGE means the path did not fit, so the buffer doubles (4096, then 8192) and getcwd
        // runs again.
        if (errno != ERANGE) throw Error(os_error_text(errno));
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

void clear_local_database(SecretStore& secrets) {
    // The same root search as open_db, without its log lines.
    auto root = find_project_root(working_directory());
    if (!root) throw Error("Could not find project root");

    const std::filesystem::path db = database_path(*root);
    for (const std::filesystem::path& file : {db, std::filesystem::path(db.string() + "-wal"),
                                              std::filesystem::path(db.string() + "-shm")}) {
        struct stat st;
        // The side files need not exist, so a failed stat moves on to the next file.
        if (::stat(file.c_str(), &st) != 0) continue;
        if (::unlink(file.c_str()) != 0) throw Error("Failed to delete " + file.string() + ": " + os_error_text(errno));
    }

    // The credentials go with the data they belonged to. An unreachable store must not keep
    // the user from clearing the database.
    for (SecretEntry entry : {SecretEntry::AiServiceToken, SecretEntry::DiarisationToken, SecretEntry::CloudKey}) {
        try {
            secrets.clear(entry);
        } catch (const SecretStoreError&) {
        }
    }

    Connection conn = open_db();
    ensure_user_settings_table(conn);
    ensure_transcripts_table(conn);
    conn.exec_batch(kCreateWaveformPeaksTable);
    conn.exec_batch(kCreateAudioChunksTable);
}

}  // namespace qeb::store
