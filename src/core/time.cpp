/*
 * Turns clock readings into RFC 3339 text and whole-unit stamps. The time_point form of
 * rfc3339_utc splits the instant into seconds and a non-negative fraction, and the other form
 * splits the seconds into day and time of day and gets the date from civil_from_days. Both splits
 * round down, so instants before 1970 print correctly, while the stamp functions clamp those to 0.
 */
#include "core/time.hpp"

#include <cstdio>

namespace qeb {
namespace {

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Counts from 0000-03-01 instead, so that a leap day is the last day of its year and needs no
    // special case.
    z += 719468;
    // Rounds down for negative days too, which keeps doe within 0 to 146096, one 400-year cycle.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 0 gives doe 135080, yoe 369, doy 306 and mp 10, hence
    // January 1; the year step below then turns 1969 into 1970.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

}  // namespace

std::string rfc3339_utc(std::int64_t unix_secs, std::uint32_t nanos) {
    std::int64_t days = unix_secs / 86400;
    std::int64_t rem = unix_secs % 86400;
    // Division truncates toward zero, so -1 second gives day 0 and remainder -1; this makes it day
    // -1 and 86399, that is 23:59:59 on 1969-12-31.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    std::int64_t y;
    unsigned mo, d;
    civil_from_days(days, y, mo, d);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(y), mo, d,
                          static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60));
    std::string out(buf, static_cast<std::size_t>(n));
    if (nanos != 0) {
        if (nanos % 1000000 == 0)
            n = std::snprintf(buf, sizeof buf, ".%03u", nanos / 1000000);
        else if (nanos % 1000 == 0)
            n = std::snprintf(buf, sizeof buf, ".%06u", nanos / 1000);
        else
            n = std::snprintf(buf, sizeof buf, ".%09u", nanos);
        out.append(buf, static_cast<std::size_t>(n));
    }
    out += "+00:00";
    return out;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    std::int64_t secs = ns / 1000000000;
    std::int64_t frac = ns % 1000000000;
    // The fraction must be non-negative before the cast to unsigned: -1 ns becomes second -1 and
    // 999999999 ns.
    if (frac < 0) {
        frac += 1000000000;
        --secs;
    }
    return rfc3339_utc(secs, static_cast<std::uint32_t>(frac));
}

std::string rfc3339_now() { return rfc3339_utc(std::chrono::system_clock::now()); }

std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    return s < 0 ? 0 : s;
}

std::int64_t unix_millis(std::chrono::system_clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return ms < 0 ? 0 : ms;
}

std::int64_t unix_seconds() { return unix_seconds(std::chrono::system_clock::now()); }
std::int64_t unix_millis() { return unix_millis(std::chrono::system_clock::now()); }

}  // namespace qeb
