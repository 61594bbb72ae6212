#include "audio/fls_parser.hpp"

#include "core/error.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"

namespace qeb::audio {

namespace {

// A session file is a few kilobytes of notes; anything near this is not one.
constexpr std::uint64_t kMaxFlsBytes = 16 * 1024 * 1024;

constexpr std::string_view kNoteOpen = "<note>";
constexpr std::string_view kNoteClose = "</note>";

std::string trimmed(std::string_view s) { return std::string(qeb::trim_unicode_ws(s)); }

std::string remove_all(std::string_view line, std::string_view label) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = line.find(label, pos);
        if (hit == std::string_view::npos) break;
        out.append(line.substr(pos, hit - pos));
        pos = hit + label.size();
    }
    out.append(line.substr(pos));
    return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// One description line: the first label test that holds decides which official it names.
void apply_description_line(std::string_view line, FlsMetadata& m) {
    const std::string lower = qeb::ascii_lower(line);
    struct Label {
        std::string_view label;
        std::string_view word;
        std::optional<std::string> FlsMetadata::*target;
    };
    static constexpr Label kLabels[] = {
        {"Magistrate", "magistrate", &FlsMetadata::magistrate},
        {"Pros", "prosecutor", &FlsMetadata::prosecutor},
        {"CO", "clerk", &FlsMetadata::clerk},
        {"MON", "monitor", &FlsMetadata::monitor},
    };
    for (const Label& l : kLabels) {
        if (contains(line, l.label) || contains(lower, l.word)) {
            m.*l.target = trimmed(remove_all(line, l.label));
            return;
        }
    }
}

void apply_description(std::string_view description, FlsMetadata& m) {
    std::size_t start = 0;
    while (start <= description.size()) {
        std::size_t end = description.find('\n', start);
        if (end == std::string_view::npos) end = description.size();
        std::string_view line = description.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = qeb::trim_unicode_ws(line);
        if (!line.empty()) apply_description_line(line, m);
        start = end + 1;
    }
}

// Bodies of "<note>...</note>" matches in file order. A body never spans a line break, and
// matches do not overlap. When no closing tag follows an opening one on its line, none follows
// any later opening on that line either, so the scan moves to the next line: linear overall.
std::vector<std::string_view> note_bodies(std::string_view text) {
    std::vector<std::string_view> bodies;
    std::size_t pos = 0;
    while (true) {
        std::size_t open = text.find(kNoteOpen, pos);
        if (open == std::string_view::npos) break;
        const std::size_t body = open + kNoteOpen.size();
        std::size_t line_end = text.find('\n', body);
        if (line_end == std::string_view::npos) line_end = text.size();
        std::size_t close = text.substr(0, line_end).find(kNoteClose, body);
        if (close == std::string_view::npos) {
            pos = line_end;
            continue;
        }
        bodies.push_back(text.substr(body, close - body));
        pos = close + kNoteClose.size();
    }
    return bodies;
}

}  // namespace

std::optional<std::string> extract_xml_tag(std::string_view text, std::string_view name) {
    std::string open = "<";
    open += name;
    std::string close = "</";
    close += name;
    close += '>';
    // Every later "<name" ends its opening tag no earlier than the first one does, so when the
    // first has no closing tag after it, none has: one look at the first opening is enough.
    std::size_t start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    std::size_t gt = text.find('>', start + open.size());
    if (gt == std::string_view::npos) return std::nullopt;
    std::size_t end = text.find(close, gt + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return trimmed(text.substr(gt + 1, end - gt - 1));
}

FlsMetadata parse_fls_text(std::string_view text) {
    FlsMetadata m;
    m.location = extract_xml_tag(text, "location");
    m.session_date = extract_xml_tag(text, "date");
    if (auto description = extract_xml_tag(text, "description")) apply_description(*description, m);

    bool first = true;
    for (std::string_view body : note_bodies(text)) {
        if (first) {
            m.recorded_at = extract_xml_tag(body, "time");
            first = false;
        }
        auto note_text = extract_xml_tag(body, "text");
        if (!note_text) continue;
        if (contains(*note_text, "Seq") || contains(*note_text, "charge")) m.charges.push_back(*note_text);
        if (contains(*note_text, "Matter:") || contains(*note_text, "matter")) m.matter = *note_text;
    }
    return m;
}

FlsMetadata parse_fls_file(const std::string& path) {
    const std::string prefix = "Failed to read FLS file: ";
    const std::string text = qeb::read_input_file(path, kMaxFlsBytes, prefix);
    if (!qeb::is_valid_utf8(text)) throw qeb::Error(prefix + "stream did not contain valid UTF-8");
    return parse_fls_text(text);
}

std::string to_json(const FlsMetadata& m) {
    auto opt = [](qeb::JsonWriter& w, const std::optional<std::string>& v) {
        if (v) w.string(*v);
        else w.null();
    };
    qeb::JsonWriter w;
    w.begin_object();
    w.key("case_number");
    opt(w, m.case_number);
    w.key("charges").string_list(m.charges);
    w.key("clerk");
    opt(w, m.clerk);
    w.key("location");
    opt(w, m.location);
    w.key("magistrate");
    opt(w, m.magistrate);
    w.key("matter");
    opt(w, m.matter);
    w.key("monitor");
    opt(w, m.monitor);
    w.key("prosecutor");
    opt(w, m.prosecutor);
    w.key("recorded_at");
    opt(w, m.recorded_at);
    w.key("session_date");
    opt(w, m.session_date);
    w.end_object();
    return std::move(w).take();
}

}  // namespace qeb::audio
