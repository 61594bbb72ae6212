#pragma once
// The peak record every peak operation returns, and its JSON forms.
//
// Written form: {"bins":…,"duration":…,"min":[…],"max":[…]} in that order without blanks;
// `duration` as a 64-bit number ("3.0"), each peak as the shortest text that reads back as the
// same 32-bit float ("0.1", "-0.5", "1e-7"); non-finite values as null.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qeb::waveform {

struct WaveformPeaksDto {
    std::int64_t bins = 0;
    double duration = 0.0;
    std::vector<float> min;
    std::vector<float> max;
};

std::string peaks_dto_json(const WaveformPeaksDto& dto);
// A compact JSON array of 32-bit peaks ("[-0.5,0.25,0.0]"), the form stored in the cache table.
std::string peaks_list_json(const std::vector<float>& values);

// Reads a JSON array of numbers as 32-bit floats (each parsed as a double, then narrowed).
// Throws qeb::Error with the reader's description (a syntax error names line and column).
std::vector<float> parse_peaks_list(std::string_view text);

// Reads the record from JSON text (the package import's form): an object whose keys may come in
// any order, each at most once ("missing field `bins`", "duplicate field `min`"), other keys
// skipped; or an array [bins, duration, min, max]. Throws qeb::Error with the reader's text.
WaveformPeaksDto parse_peaks_dto(std::string_view text);
// The same from an already parsed value (duplicate keys cannot be seen there).
WaveformPeaksDto read_peaks_dto(const nlohmann::json& value);

}  // namespace qeb::waveform
