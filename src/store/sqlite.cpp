/*
 * Wraps SQLite handles in owning objects and turns failing result codes into exceptions. A
 * connection prepares statements, which are bound, stepped and read through getters that check a
 * column's storage class before fetching it; text also passes a UTF-8 scan. Statements borrow the
 * connection's raw handle for their error texts, so the connection has to outlive their use. A
 * transaction likewise borrows its connection and rolls back unless it was committed.
 */
#include "store/sqlite.hpp"

#include "core/utf8.hpp"

#include <sqlite3.h>

#include <cstring>
#include <limits>
#include <utility>

namespace qeb::store {

std::string_view storage_class_name(StorageClass c) {
    switch (c) {
    case StorageClass::Null: return "Null";
    case StorageClass::Integer: return "Integer";
    case StorageClass::Real: return "Real";
    case StorageClass::Text: return "Text";
    case StorageClass::Blob: return "Blob";
    }
    // Reached only by a value outside the enumerators, since the switch covers all of them.
    return "Null";
}

// ---------------------------------------------------------------------------------------------
// Connection

Connection Connection::open(const std::string& path, int flags) {
    // SQLite usually hands back a handle even when opening fails, so the failure path has to close
    // it; the handle stays null only when none could be allocated.
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // Message and code are copied out before the close, because both belong to the handle.
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close(db);
        throw StoreError(message + ": " + path, code);
    }
    return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this test a self-move would close the very handle it is meant to keep.
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() noexcept {
    if (db_) {
        // Every Statement is finalized by its own destructor before the connection goes, so a
        // plain close succeeds; close_v2 still guards against a straggler.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

// `rc` counts only when there is no handle. Otherwise text and code come from the connection's
// latest error, so call this before another SQLite call on the same handle replaces it.
void Connection::throw_last_error(int rc) const {
    if (!db_) throw StoreError(sqlite3_errstr(rc), rc);
    throw StoreError(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

// Execution stops at the first failing statement. Earlier ones in the batch keep their effect
// unless a surrounding transaction is rolled back.
void Connection::exec_batch(const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        // `err` is allocated by SQLite: copy it first, then free it. Freeing null is harmless.
        std::string message = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw StoreError(message, sqlite3_extended_errcode(db_));
    }
}

// The length is passed along, so `sql` need not be null-terminated. The handle goes into `st`
// before the parameters are checked, so the throw below still finalizes it.
Statement Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) throw_last_error(rc);
    Statement st(stmt, db_);
    // Numbered parameters only: a "?" or ":name" parameter would invite pasting or reordering
    // mistakes, so such a statement is a programming error caught on first use.
    int n = sqlite3_bind_parameter_count(stmt);
    // The count is really the highest parameter number, so gaps are refused too: with ?1 and ?3 it
    // is 3, number 2 has no name, and the error reads "statement parameter 2 is not numbered".
    for (int i = 1; i <= n; ++i) {
        const char* name = sqlite3_bind_parameter_name(stmt, i);
        if (!name || name[0] != '?') {
            throw StoreError("statement parameter " + std::to_string(i) + " is not numbered");
        }
    }
    return st;
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

// ---------------------------------------------------------------------------------------------
// Statement

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(std::exchange(other.db_, nullptr)) {}

// Finalizes the statement held so far, so assigning an empty Statement ends a query early.
// Finalizing null does nothing.
Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Reads the error from the connection, where a failed bind leaves it, so it must directly follow
// the bind call.
void Statement::check_bind(int rc) const {
    if (rc != SQLITE_OK) throw StoreError(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

Statement& Statement::bind_text(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so `value` may be a
    // temporary.
    check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind_text_in_place(int index, std::string_view value) {
    // SQLITE_STATIC makes SQLite keep the caller's pointer instead of a copy.
    check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind_i64(int index, std::int64_t value) {
    check_bind(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind_f64(int index, double value) {
    check_bind(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind_null(int index) {
    check_bind(sqlite3_bind_null(stmt_, index));
    return *this;
}

// An absent value is stored as SQL NULL, while an empty string stays a text of length zero; the
// optional getters keep the two apart when reading back.
Statement& Statement::bind_opt_text(int index, const std::optional<std::string>& value) {
    return value ? bind_text(index, *value) : bind_null(index);
}

Statement& Statement::bind_opt_text(int index, std::optional<std::string_view> value) {
    return value ? bind_text(index, *value) : bind_null(index);
}

Statement& Statement::bind_opt_i64(int index, std::optional<std::int64_t> value) {
    return value ? bind_i64(index, *value) : bind_null(index);
}

Statement& Statement::bind_opt_f64(int index, std::optional<double> value) {
    return value ? bind_f64(index, *value) : bind_null(index);
}

// Every code other than a row or completion throws, including a busy database; there is no retry
// here.
bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StoreError(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

void Statement::run() {
    while (step()) {
    }
}

// Leaves the statement on the row it found, ready for the getters.
void Statement::expect_row() {
    if (!step()) throw StoreError("Query returned no rows");
}

// sqlite3_reset alone would keep the old bindings. Clearing them turns parameters that are not
// bound again into NULL and lets go of pointers from bind_text_in_place. The reset's result is
// ignored because it only repeats an error that step() has already thrown.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

// Ask for the class before fetching the value: after SQLite converts a column, the reported type
// is no longer dependable. The getters below keep to this order.
StorageClass Statement::column_class(int index) const {
    switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return StorageClass::Integer;
    case SQLITE_FLOAT: return StorageClass::Real;
    case SQLITE_TEXT: return StorageClass::Text;
    case SQLITE_BLOB: return StorageClass::Blob;
    default: return StorageClass::Null;
    }
}

std::string_view Statement::column_name(int index) const {
    const char* name = sqlite3_column_name(stmt_, index);
    // SQLite returns null here when it runs out of memory, and a view must not be built from null.
    return name ? std::string_view(name) : std::string_view();
}

void Statement::throw_type(int index) const {
    std::string message = "Invalid column type ";
    message += storage_class_name(column_class(index));
    message += " at index: ";
    message += std::to_string(index);
    message += ", name: ";
    message += column_name(index);
    throw StoreError(message);
}

std::string_view Statement::checked_text(int index) const {
    // The text is fetched before its byte count, so that the count describes the UTF-8 form. The
    // view points into SQLite's own buffer and is not a copy.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    std::size_t n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
    std::string_view text = p ? std::string_view(p, n) : std::string_view();
    if (auto fault = find_utf8_fault(text)) {
        throw StoreError("Conversion error from type Text at index: " + std::to_string(index) + ", " +
                         fault->description);
    }
    return text;
}

// SQLite would turn a stored integer 5 into "5"; the class test refuses that instead of
// converting.
std::string_view Statement::get_text(int index) const {
    if (column_class(index) != StorageClass::Text) throw_type(index);
    return checked_text(index);
}

std::optional<std::string_view> Statement::get_opt_text(int index) const {
    StorageClass c = column_class(index);
    if (c == StorageClass::Null) return std::nullopt;
    if (c != StorageClass::Text) throw_type(index);
    return checked_text(index);
}

// NULL, another storage class and malformed UTF-8 all give nullopt, so the caller cannot tell them
// apart, but none of them throws.
std::optional<std::string_view> Statement::try_text(int index) const {
    if (column_class(index) != StorageClass::Text) return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    if (!p) return std::nullopt;
    std::string_view text(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
    if (find_utf8_fault(text)) return std::nullopt;
    return text;
}

// No conversion takes place: the text "12" fails here just as NULL does.
std::int64_t Statement::get_i64(int index) const {
    if (column_class(index) != StorageClass::Integer) throw_type(index);
    return sqlite3_column_int64(stmt_, index);
}

std::optional<std::int64_t> Statement::get_opt_i64(int index) const {
    if (column_class(index) == StorageClass::Null) return std::nullopt;
    return get_i64(index);
}

// Reads at full width first, so an oversized value is reported and not truncated: 2147483648 is
// one above the maximum and throws, while 2147483647 passes.
std::int32_t Statement::get_i32(int index) const {
    std::int64_t v = get_i64(index);
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        throw StoreError("Integer " + std::to_string(v) + " out of range at index " + std::to_string(index));
    }
    return static_cast<std::int32_t>(v);
}

std::optional<std::int32_t> Statement::get_opt_i32(int index) const {
    if (column_class(index) == StorageClass::Null) return std::nullopt;
    return get_i32(index);
}

double Statement::get_f64(int index) const {
    StorageClass c = column_class(index);
    if (c == StorageClass::Real) return sqlite3_column_double(stmt_, index);
    // SQLite may hold a whole number as an integer, so it is accepted; magnitudes above 2^53 can
    // lose their low digits in the conversion.
    if (c == StorageClass::Integer) return static_cast<double>(sqlite3_column_int64(stmt_, index));
    throw_type(index);
}

std::optional<double> Statement::get_opt_f64(int index) const {
    if (column_class(index) == StorageClass::Null) return std::nullopt;
    return get_f64(index);
}

bool Statement::get_bool(int index) const { return get_i64(index) != 0; }

std::optional<bool> Statement::get_opt_bool(int index) const {
    if (column_class(index) == StorageClass::Null) return std::nullopt;
    return get_bool(index);
}

// ---------------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Connection& conn, const char* begin) : conn_(conn) {
    // If BEGIN fails, the constructor throws and the destructor never runs, so no rollback is sent
    // for a transaction that was not started.
    conn_.exec_batch(begin);
    open_ = true;
}

Transaction::~Transaction() {
    // Calls SQLite directly and ignores the result, because exec_batch() could throw out of a
    // destructor.
    if (open_) sqlite3_exec(conn_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    // The flag is cleared only after COMMIT succeeds; if it throws, for instance on a busy
    // database, the destructor still rolls back.
    conn_.exec_batch("COMMIT");
    open_ = false;
}

// ---------------------------------------------------------------------------------------------
// UTF-8 check with the position of the first bad sequence.

std::optional<Utf8Fault> find_utf8_fault(std::string_view text) {
    std::size_t i = 0, n = text.size();
    while (i < n) {
        // ASCII runs dominate stored texts (word lists, JSON): skip them eight bytes at a time.
        while (i + 8 <= n) {
            // memcpy avoids an unaligned read. The mask tests the top bit of each byte, which is
            // clear in ASCII, so the result does not depend on byte order. A text of 20 ASCII
            // bytes takes two chunks and then four single steps.
            std::uint64_t chunk;
            std::memcpy(&chunk, text.data() + i, 8);
            if (chunk & 0x8080808080808080ULL) break;
            i += 8;
        }
        // The chunks may end exactly at `n`, where text[i] would be out of range.
        if (i >= n) break;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Step step = utf8_step(text, i);
        if (!step.valid) {
            // A lead byte whose sequence the text cut short, versus bytes that can never be valid.
            const auto lead = static_cast<unsigned char>(text[i]);
            // Bytes outside C2 to F4 cannot start a valid sequence. For "ab" followed by E2 82, a
            // step length of 2 gives 2 + 2 == 4 == n, hence "incomplete ... from index 2"; with
            // another byte after them the sum falls short of n and the text says "invalid".
            const bool cut_short = lead >= 0xC2 && lead <= 0xF4 && i + step.len == n;
            std::string d = cut_short ? "incomplete utf-8 byte sequence from index " + std::to_string(i)
                                      : "invalid utf-8 sequence of " + std::to_string(step.len) +
                                            " bytes from index " + std::to_string(i);
            return Utf8Fault{i, std::move(d)};
        }
        const std::size_t len = step.len;
        // Moves past the whole character, so its continuation bytes are never taken for lead
        // bytes.
        i += len;
    }
    return std::nullopt;
}

}  // namespace qeb::store
