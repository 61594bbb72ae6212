/*
 * Checks time formatting and clock stamps against fixed instants, then the form and uniqueness of
 * new ids. The tables pass known instants in, while the variants that read the clock themselves
 * can only be held to a pattern and rough bounds.
 */
#include "core/ids.hpp"
#include "core/time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

constexpr std::int64_t k20240501_123456 = 1714566896;  // 2024-05-01T12:34:56Z

TEST(Time, Rfc3339FractionDigits) {
    struct Case {
        std::int64_t secs;
        std::uint32_t nanos;
        const char* text;
    };
    // The fraction has zero, three, six or nine digits, the fewest of these that lose nothing:
    // 250000000 ns gives .250, but 100000 ns needs six and gives .000100.
    const std::vector<Case> cases = {
        {k20240501_123456, 0, "2024-05-01T12:34:56+00:00"},
        {k20240501_123456, 250000000, "2024-05-01T12:34:56.250+00:00"},
        {k20240501_123456, 123456000, "2024-05-01T12:34:56.123456+00:00"},
        {k20240501_123456, 1, "2024-05-01T12:34:56.000000001+00:00"},
        {k20240501_123456, 123456789, "2024-05-01T12:34:56.123456789+00:00"},
        {k20240501_123456, 100000, "2024-05-01T12:34:56.000100+00:00"},
        {0, 0, "1970-01-01T00:00:00+00:00"},
        {1709251199, 999000000, "2024-02-29T23:59:59.999+00:00"},
        {-1, 0, "1969-12-31T23:59:59+00:00"},
        {-14182940, 0, "1969-07-20T20:17:40+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qeb::rfc3339_utc(c.secs, c.nanos), c.text);
        const system_clock::time_point tp{duration_cast<system_clock::duration>(seconds(c.secs) + nanoseconds(c.nanos))};
        EXPECT_EQ(qeb::rfc3339_utc(tp), c.text);
    }
}

TEST(Time, UnixStampsAreZeroBeforeTheEpoch) {
    struct Case {
        milliseconds since_epoch;
        std::int64_t secs, millis;
    };
    // Times before 1970 are clamped, so -1500 ms gives 0 in both units, not -1 or -1500.
    const std::vector<Case> cases = {
        {milliseconds(1714566896789), 1714566896, 1714566896789},
        {milliseconds(0), 0, 0},
        {milliseconds(-1500), 0, 0},
    };
    for (const auto& c : cases) {
        const system_clock::time_point tp{c.since_epoch};
        EXPECT_EQ(qeb::unix_seconds(tp), c.secs);
        EXPECT_EQ(qeb::unix_millis(tp), c.millis);
    }
    const auto now_ms = qeb::unix_millis();
    EXPECT_GT(now_ms, k20240501_123456 * 1000);
    // The seconds are read after the milliseconds, so the clock may tick over in between and a
    // difference of one is allowed.
    EXPECT_LE(qeb::unix_seconds() - now_ms / 1000, 1);
    EXPECT_TRUE(std::regex_match(qeb::rfc3339_now(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
}

TEST(Ids, Uuid4HyphenatedLowerCase) {
    // The fixed 4 is the version digit, and [89ab] carries the variant bits.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string id = qeb::new_uuid_v4();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
