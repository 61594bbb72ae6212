#pragma once
// Time text and stamps from the system clock.

#include <chrono>
#include <cstdint>
#include <string>

namespace qeb {

// RFC 3339 in UTC with "+00:00" (never "Z"); a fraction only when non-zero, with the fewest of
// 3, 6 or 9 digits that show it exactly: "2024-05-01T12:34:56+00:00",
// "2024-05-01T12:34:56.250+00:00", "2024-05-01T12:34:56.123456+00:00".
std::string rfc3339_utc(std::chrono::system_clock::time_point t);
// The same from seconds since the epoch plus nanoseconds (0..999,999,999).
std::string rfc3339_utc(std::int64_t unix_secs, std::uint32_t nanos);
std::string rfc3339_now();

// Whole seconds / milliseconds since the Unix epoch; 0 when the clock is before the epoch.
std::int64_t unix_seconds();
std::int64_t unix_millis();
// The same for a given time point (used by tests and by callers that stamp one instant twice).
std::int64_t unix_seconds(std::chrono::system_clock::time_point t);
std::int64_t unix_millis(std::chrono::system_clock::time_point t);

}  // namespace qeb
