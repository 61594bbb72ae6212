// The typed column getters and their failure texts, and the numbered-parameter rule.

#include <gtest/gtest.h>

#include <optional>

#include "store/db.hpp"
#include "store/sqlite.hpp"
#include "store_test_support.hpp"

namespace qeb::store {
namespace {

using testing::ProjectRootTest;

// Pins down what the SQLite wrapper returns and the exact error texts it throws. Database cases
// open a connection inside a temporary project root, prepare a statement, step to its row and read
// a column; a StoreError is turned into text or caught so its wording can be compared. The UTF-8
// check is exercised directly on byte strings, without a database.
class SqliteLayerTest : public ProjectRootTest {};

// What a getter made of the single column `v` of "SELECT <expr> AS v".
std::string read_as(Connection& conn, const std::string& expr, const std::string& getter) {
    // The expression is pasted into the SQL, so SQLite itself decides the storage class of the
    // value. Prepare and the step below stay outside the try: if they fail, the exception reaches
    // the test instead of passing for a getter's answer.
    Statement st = conn.prepare("SELECT " + expr + " AS v");
    st.expect_row();
    try {
        if (getter == "text") return std::string(st.get_text(0));
        if (getter == "opt_text") {
            auto v = st.get_opt_text(0);
            return v ? std::string(*v) : "<none>";
        }
        if (getter == "opt_i32") {
            auto v = st.get_opt_i32(0);
            return v ? std::to_string(*v) : "<none>";
        }
        if (getter == "opt_f64") {
            auto v = st.get_opt_f64(0);
            // std::to_string prints six decimals, hence "5.000000" for the integer 5, which this
            // getter accepts as a float.
            return v ? std::to_string(*v) : "<none>";
        }
        if (getter == "i64") return std::to_string(st.get_i64(0));
    } catch (const StoreError& e) {
        return std::string("ERR ") + e.what();
    }
    // Reached when the getter name matches no branch; the text equals no expected value, so a typo
    // in the table fails its case.
    return "bad getter";
}

TEST_F(SqliteLayerTest, GettersAcceptTheirStorageClassesAndNameTheRestExactly) {
    struct Case {
        const char* expr;
        const char* getter;
        const char* expected;
    };
    // CAST of a blob to TEXT keeps the bytes unchecked, which is how malformed text gets in. In 61
    // C3 28 the byte C3 needs a continuation byte and 28 is none: invalid from index 1. In 61 E2
    // 82 the sequence merely stops early: incomplete. The integers sit on both sides of the 32-bit
    // limits.
    const Case cases[] = {
        {"'abc'", "text", "abc"},
        {"NULL", "text", "ERR Invalid column type Null at index: 0, name: v"},
        {"5", "text", "ERR Invalid column type Integer at index: 0, name: v"},
        {"x'00'", "opt_text", "ERR Invalid column type Blob at index: 0, name: v"},
        {"1.5", "opt_text", "ERR Invalid column type Real at index: 0, name: v"},
        {"NULL", "opt_text", "<none>"},
        {"CAST(x'61C328' AS TEXT)", "opt_text",
         "ERR Conversion error from type Text at index: 0, invalid utf-8 sequence of 1 bytes from index 1"},
        {"CAST(x'61E282' AS TEXT)", "text",
         "ERR Conversion error from type Text at index: 0, incomplete utf-8 byte sequence from index 1"},
        {"'h\xC3\xA9llo \xF0\x9F\x8E\xA4'", "text", "h\xC3\xA9llo \xF0\x9F\x8E\xA4"},
        {"2147483647", "opt_i32", "2147483647"},
        {"-2147483648", "opt_i32", "-2147483648"},
        {"2147483648", "opt_i32", "ERR Integer 2147483648 out of range at index 0"},
        {"-2147483649", "opt_i32", "ERR Integer -2147483649 out of range at index 0"},
        {"1.0", "opt_i32", "ERR Invalid column type Real at index: 0, name: v"},
        {"'7'", "opt_i32", "ERR Invalid column type Text at index: 0, name: v"},
        {"NULL", "opt_i32", "<none>"},
        {"5", "opt_f64", "5.000000"},
        {"2.25", "opt_f64", "2.250000"},
        {"'2.25'", "opt_f64", "ERR Invalid column type Text at index: 0, name: v"},
        {"NULL", "i64", "ERR Invalid column type Null at index: 0, name: v"},
    };
    Connection conn = open_db();
    for (const Case& c : cases) EXPECT_EQ(read_as(conn, c.expr, c.getter), c.expected) << c.expr << " as " << c.getter;
}

TEST_F(SqliteLayerTest, EmptyResultAndErrorsCarrySqlitesTexts) {
    Connection conn = open_db();
    conn.exec_batch("CREATE TABLE t (x TEXT)");
    Statement st = conn.prepare("SELECT x FROM t WHERE x = ?1");
    st.bind_text(1, "nothing");
    try {
        st.expect_row();
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), "Query returned no rows");
    }
    try {
        // Preparing is enough to fail here: the column name is resolved when the statement is
        // compiled, before any step.
        conn.prepare("SELECT y FROM t");
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), "no such column: y");
    }
}

TEST_F(SqliteLayerTest, OnlyNumberedParametersAreAccepted) {
    Connection conn = open_db();
    EXPECT_NO_THROW(conn.prepare("SELECT ?1, ?2"));
    EXPECT_THROW(conn.prepare("SELECT ?"), StoreError);
    EXPECT_THROW(conn.prepare("SELECT :name"), StoreError);
}

TEST(Utf8Fault, FindsTheFirstBadSequence) {
    struct Case {
        std::string text;
        // Byte offset of the first fault, or nullopt for well-formed text.
        std::optional<size_t> offset;
    };
    const Case cases[] = {
        {"plain ascii text that is longer than eight bytes", std::nullopt},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", std::nullopt},
        {"abcdefghij\xFF", 10},
        {"\xC0\x80", 0},                   // overlong
        {"ab\xED\xA0\x80", 2},             // surrogate
        {"\xF4\x90\x80\x80", 0},           // beyond U+10FFFF
        {"0123456789\xE2\x82", 10},        // cut short
    };
    for (const Case& c : cases) {
        auto fault = find_utf8_fault(c.text);
        // Compared as optionals so that a fault at offset 0, as for C0 80, stays distinct from no
        // fault.
        EXPECT_EQ(fault ? std::optional<size_t>(fault->offset) : std::nullopt, c.offset) << c.text;
    }
}

}  // namespace
}  // namespace qeb::store
