#pragma once
// Two small records whose content ends up in transcript columns.
//
// WordJson: one recognised word. Written only, in two forms: the text form stored as a
// transcript's raw_json (a compact array of objects with all nine keys in declared order, null
// for absent values), and the value form placed in a recipe result (a generic value, so its keys
// come out in byte order).
//
// CaseMetadata: the case facts of an import request. Read only (object by key, or array of
// exactly 8 by position, with the reader's fixed failure texts), and turned into the text lines
// stored as the transcript's case_metadata.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qeb::store {

struct WordJson {
    double start = 0;
    double end = 0;
    std::string word;
    std::optional<std::string> speaker;
    std::optional<double> confidence;
    std::optional<std::string> punctuation;
    std::optional<bool> is_filler;
    std::optional<bool> is_corrected;
    std::optional<std::string> token_origin;
};

// Text form of a word list (the raw_json column).
std::string words_to_json_text(const std::vector<WordJson>& words);
// Value form of a word list (inside a recipe result).
nlohmann::json words_to_json_value(const std::vector<WordJson>& words);

struct CaseMetadata {
    std::optional<std::string> defendant;
    std::optional<std::string> prosecutor;
    std::optional<std::string> victims;
    std::optional<std::string> judge;
    std::optional<std::string> places;
    std::optional<std::string> slang;
    std::optional<std::string> case_type;
    std::vector<std::string> known_speakers;
};

// Reads a CaseMetadata; failures throw rr::ReaderError with the reader's texts
// ("invalid type: ..., expected struct CaseMetadata", "missing field `knownSpeakers`", ...).
void read_value(const nlohmann::json& v, CaseMetadata& out);
CaseMetadata read_case_metadata(const nlohmann::json& v);

// The stored text: "Defendant: {}", "Prosecutor: {}", "Victims: {}", "Judge: {}", "Places: {}",
// "Slang: {}", "Case Type: {}" for each present field, then "Known Speakers: a, b" when the list
// is not empty, joined by line feeds ("" when nothing is present).
std::string case_metadata_text(const CaseMetadata& m);

}  // namespace qeb::store
