/*
 * Converts words and case metadata between the store's structs and their outside forms. Words go
 * out either as JSON text written directly or as a JSON value for code that needs the tree; both
 * hold the same nine keys, so a change to one must be made in the other. Case metadata is read
 * from JSON and can be rendered as labelled lines of plain text.
 */
#include "store/records.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/record_reader.hpp"

namespace qeb::store {

std::string words_to_json_text(const std::vector<WordJson>& words) {
    JsonWriter w(words.size() * 160);
    auto opt_text = [&w](const std::optional<std::string>& v) { v ? w.string(*v) : w.null(); };
    auto opt_bool = [&w](const std::optional<bool>& v) { v ? w.boolean(*v) : w.null(); };
    w.begin_array();
    for (const WordJson& word : words) {
        w.begin_object();
        w.key("start").f64(word.start);
        w.key("end").f64(word.end);
        w.key("word").string(word.word);
        // Optional fields keep their key and get null when absent, so each word has the same set
        // of keys.
        w.key("speaker");
        opt_text(word.speaker);
        w.key("confidence");
        word.confidence ? w.f64(*word.confidence) : w.null();
        w.key("punctuation");
        opt_text(word.punctuation);
        w.key("isFiller");
        opt_bool(word.is_filler);
        w.key("isCorrected");
        opt_bool(word.is_corrected);
        w.key("tokenOrigin");
        opt_text(word.token_origin);
        w.end_object();
    }
    w.end_array();
    return std::move(w).take();
}

nlohmann::json words_to_json_value(const std::vector<WordJson>& words) {
    // A non-finite time or confidence becomes null here too, as in the text form.
    auto number = [](double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); };
    auto opt = [](const auto& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
    nlohmann::json list = nlohmann::json::array();
    for (const WordJson& word : words) {
        // nlohmann::json sorts object keys, so dumping this value puts "confidence" first, while
        // the text form starts with "start". The two must not be compared or hashed as text.
        nlohmann::json o = nlohmann::json::object();
        o["start"] = number(word.start);
        o["end"] = number(word.end);
        o["word"] = word.word;
        o["speaker"] = opt(word.speaker);
        // Goes through number() and not opt(), which would let a NaN confidence through as a
        // number.
        o["confidence"] = word.confidence ? number(*word.confidence) : nlohmann::json(nullptr);
        o["punctuation"] = opt(word.punctuation);
        o["isFiller"] = opt(word.is_filler);
        o["isCorrected"] = opt(word.is_corrected);
        o["tokenOrigin"] = opt(word.token_origin);
        list.push_back(std::move(o));
    }
    return list;
}

void read_value(const nlohmann::json& v, CaseMetadata& out) {
    using rr::field;
    // Clears what the caller's struct held, so that no value from an earlier read survives for a
    // key this object lacks.
    out = CaseMetadata{};
    rr::read_record(v, "CaseMetadata",
                    {field("defendant", out.defendant), field("prosecutor", out.prosecutor),
                     field("victims", out.victims), field("judge", out.judge), field("places", out.places),
                     field("slang", out.slang), field("caseType", out.case_type),
                     field("knownSpeakers", out.known_speakers)});
}

CaseMetadata read_case_metadata(const nlohmann::json& v) {
    CaseMetadata m;
    read_value(v, m);
    return m;
}

std::string case_metadata_text(const CaseMetadata& m) {
    std::string out;
    auto line = [&out](std::string_view label, std::string_view value) {
        // The break goes before each line except the first, so the text has no trailing newline
        // and is empty when no field is set.
        if (!out.empty()) out += '\n';
        out += label;
        out += value;
    };
    // The order here is the order of the output. The entries point into m, which avoids copying
    // the texts.
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"Defendant: ", &m.defendant}, {"Prosecutor: ", &m.prosecutor}, {"Victims: ", &m.victims},
        {"Judge: ", &m.judge},         {"Places: ", &m.places},         {"Slang: ", &m.slang},
        {"Case Type: ", &m.case_type},
    };
    for (const auto& [label, value] : fields) {
        // Tests presence, not content: an absent judge gives no line, while an empty text still
        // gives "Judge: ".
        if (*value) line(label, **value);
    }
    // This field is a list without an absent state, so an empty list is what leaves the line out.
    // Two names A and B give "Known Speakers: A, B".
    if (!m.known_speakers.empty()) {
        std::string joined;
        for (const auto& s : m.known_speakers) {
            if (!joined.empty()) joined += ", ";
            joined += s;
        }
        line("Known Speakers: ", joined);
    }
    return out;
}

}  // namespace qeb::store
