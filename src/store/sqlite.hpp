#pragma once
// A thin RAII layer over the SQLite C API. Every failure becomes a StoreError whose what() is the
// exact text handed to the front end (SQLite's own message, or one of the fixed texts below).
//
// Statements take numbered parameters only (?1, ?2, ...): values never reach SQL text, and
// prepare() refuses a statement that uses any other parameter form.
//
// Column getters apply the read rules of every stored record and fail with:
//   "Invalid column type {class} at index: {i}, name: {column}"
//   "Integer {value} out of range at index {i}"
//   "Conversion error from type Text at index: {i}, {description}"
// and Statement::expect_row() with "Query returned no rows".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace qeb::store {

// A store failure. code() is SQLite's extended result code, or 0 for the fixed texts.
class StoreError : public qeb::Error {
public:
    explicit StoreError(const std::string& message, int code = 0) : qeb::Error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// SQLite's storage classes, named as the column-type text names them.
enum class StorageClass { Null, Integer, Real, Text, Blob };
std::string_view storage_class_name(StorageClass c);

class Statement;

class Connection {
public:
    // Opens `path` with `flags` (SQLITE_OPEN_*). On failure the half-opened handle is closed and
    // the error text is SQLite's message, ": ", then the path.
    static Connection open(const std::string& path, int flags);

    Connection() = default;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    bool is_open() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }

    // Runs one or more statements without parameters (creation statements, pragmas).
    void exec_batch(const char* sql);
    // Prepares one statement; trailing text after it is ignored.
    Statement prepare(std::string_view sql);
    // Rows changed by the latest INSERT, UPDATE or DELETE on this connection.
    std::int64_t changes() const;

    void close() noexcept;

    // Throws the connection's current error as a StoreError (used after a failed call).
    [[noreturn]] void throw_last_error(int rc) const;

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binding, by parameter number (1-based, ?N).
    Statement& bind_text(int index, std::string_view value);
    // Binds without SQLite's own copy; `value` must stay alive and unchanged until the statement
    // is reset or destroyed. For texts of megabytes (a word list).
    Statement& bind_text_in_place(int index, std::string_view value);
    Statement& bind_i64(int index, std::int64_t value);
    Statement& bind_f64(int index, double value);
    Statement& bind_null(int index);
    Statement& bind_bool(int index, bool value) { return bind_i64(index, value ? 1 : 0); }
    Statement& bind_opt_text(int index, const std::optional<std::string>& value);
    Statement& bind_opt_text(int index, std::optional<std::string_view> value);
    Statement& bind_opt_i64(int index, std::optional<std::int64_t> value);
    Statement& bind_opt_f64(int index, std::optional<double> value);

    // Advances to the next row: true when a row is available, false when done.
    bool step();
    // Steps to completion (statements that return no rows, or whose rows are not needed).
    void run();
    // Steps once and fails with "Query returned no rows" when there is none.
    void expect_row();
    void reset();

    int column_count() const;
    StorageClass column_class(int index) const;
    std::string_view column_name(int index) const;

    // Typed getters; the views stay valid until the next step(), reset() or destruction.
    std::string_view get_text(int index) const;
    std::optional<std::string_view> get_opt_text(int index) const;
    std::int64_t get_i64(int index) const;
    std::optional<std::int64_t> get_opt_i64(int index) const;
    std::int32_t get_i32(int index) const;
    std::optional<std::int32_t> get_opt_i32(int index) const;
    double get_f64(int index) const;             // REAL, or INTEGER widened
    std::optional<double> get_opt_f64(int index) const;
    bool get_bool(int index) const;              // INTEGER, non-zero is true
    std::optional<bool> get_opt_bool(int index) const;
    // Reads column text without the type rules (the column-exists test reads names this way).
    std::optional<std::string_view> try_text(int index) const;

private:
    friend class Connection;
    Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
    [[noreturn]] void throw_type(int index) const;
    void check_bind(int rc) const;
    std::string_view checked_text(int index) const;

    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
};

// An explicit transaction on a connection: begun by the constructor ("BEGIN" by default, or
// e.g. "BEGIN IMMEDIATE"), rolled back by the destructor unless commit() succeeded. Declare it
// before the statements it covers so that they are finalized first.
class Transaction {
public:
    explicit Transaction(Connection& conn, const char* begin = "BEGIN");
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Connection& conn_;
    bool open_ = false;
};

// Where text stops being valid UTF-8: the byte offset of the bad sequence and a short
// description of it; nullopt when the whole text is valid.
struct Utf8Fault {
    std::size_t offset;
    std::string description;
};
std::optional<Utf8Fault> find_utf8_fault(std::string_view text);

}  // namespace qeb::store
