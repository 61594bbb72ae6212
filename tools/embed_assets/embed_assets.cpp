// Build tool: compresses every file of the built front end with brotli into a generated C++
// source, so the program carries its page inside its own binary.
//
//   qeb_embed_assets <dist-folder> <output.cpp> [<automation-dist-folder>]
//
// The automation folder (the page with the pages end-to-end runs drive) becomes a second list,
// served only under --automation; of it only the files that differ from the product's are
// carried, the rest is shared.
//
// The output is rewritten only when the inputs changed, so an unchanged front end costs no
// recompression and no recompile.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Input {
  std::string rel;
  std::string bytes;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string mime_for(const std::string& rel) {
  auto dot = rel.rfind('.');
  std::string ext = dot == std::string::npos ? "" : rel.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::pair<const char*, const char*> table[] = {
      {"html", "text/html"},        {"js", "text/javascript"},     {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"},  {"svg", "image/svg+xml"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},
      {"ico", "image/x-icon"},      {"woff", "font/woff"},         {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},          {"otf", "font/otf"},           {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},         {"txt", "text/plain"},         {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
  };
  for (auto& [e, m] : table)
    if (ext == e) return m;
  return "application/octet-stream";
}

std::uint64_t fnv1a(std::uint64_t h, const std::string& s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

std::vector<Input> read_tree(const fs::path& dist) {
  std::vector<Input> inputs;
  if (fs::is_directory(dist)) {
    for (auto& e : fs::recursive_directory_iterator(dist)) {
      if (!e.is_regular_file()) continue;
      inputs.push_back({fs::relative(e.path(), dist).generic_string(), read_all(e.path())});
    }
  } else {
    std::cerr << "qeb_embed_assets: warning: " << dist << " does not exist; embedding no assets from it\n";
  }
  std::sort(inputs.begin(), inputs.end(), [](auto& a, auto& b) { return a.rel < b.rel; });
  return inputs;
}

std::uint64_t hash_inputs(std::uint64_t h, const std::vector<Input>& inputs) {
  for (auto& in : inputs) {
    h = fnv1a(h, in.rel);
    h = fnv1a(h, std::to_string(in.bytes.size()));
    h = fnv1a(h, in.bytes);
  }
  return h;
}

// Writes the compressed arrays of `inputs` (named <prefix>Data<i>) and the table <prefix>Assets;
// false when compression fails.
bool write_list(std::ostringstream& src, const std::vector<Input>& inputs, const std::string& prefix) {
  for (size_t i = 0; i < inputs.size(); ++i) {
    const auto& raw = inputs[i].bytes;
    size_t cap = BrotliEncoderMaxCompressedSize(raw.size());
    if (cap == 0) cap = raw.size() + 1024;
    std::vector<uint8_t> buf(cap);
    size_t n = cap;
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const uint8_t*>(raw.data()), &n, buf.data())) {
      std::cerr << "qeb_embed_assets: brotli failed on " << inputs[i].rel << "\n";
      return false;
    }
    src << "const unsigned char " << prefix << "Data" << i << "[] = {";
    for (size_t j = 0; j < n; ++j) {
      if (j % 24 == 0) src << "\n";
      src << static_cast<unsigned>(buf[j]) << ",";
    }
    if (n == 0) src << "0";
    src << "\n};\nconstexpr std::size_t " << prefix << "Size" << i << " = " << n << ";\n";
  }
  src << "const EmbeddedAsset " << prefix << "Assets[] = {\n";
  for (size_t i = 0; i < inputs.size(); ++i) {
    src << "  {\"" << inputs[i].rel << "\", \"" << mime_for(inputs[i].rel) << "\", " << prefix << "Data" << i << ", "
        << prefix << "Size" << i << ", " << inputs[i].bytes.size() << "},\n";
  }
  if (inputs.empty()) src << "  {\"\", \"\", nullptr, 0, 0},\n";
  src << "};\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: qeb_embed_assets <dist-folder> <output.cpp> [<automation-dist-folder>]\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path out = argv[2];

  const std::vector<Input> inputs = read_tree(dist);
  std::vector<Input> automation;
  if (argc == 4) {
    for (auto& in : read_tree(argv[3])) {
      const auto same = std::find_if(inputs.begin(), inputs.end(),
                                     [&](const Input& p) { return p.rel == in.rel && p.bytes == in.bytes; });
      if (same == inputs.end()) automation.push_back(std::move(in));
    }
  }

  std::uint64_t h = hash_inputs(1469598103934665603ULL, inputs);
  h = fnv1a(h, "--automation--");
  h = hash_inputs(h, automation);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "// inputs-hash: %016llx", static_cast<unsigned long long>(h));

  if (fs::exists(out)) {
    std::ifstream old(out);
    std::string first;
    std::getline(old, first);
    if (first == stamp) return 0;
  }

  std::ostringstream src;
  src << stamp << "\n// Generated by qeb_embed_assets. Do not edit.\n"
      << "#include \"shell/embedded_assets.hpp\"\n\nnamespace qeb::shell::generated {\nnamespace {\n";
  if (!write_list(src, inputs, "k") || !write_list(src, automation, "kAutomation")) return 1;
  src << "}  // namespace\n\nstd::span<const EmbeddedAsset> assets() {\n  return {kAssets, " << inputs.size()
      << "};\n}\n\nstd::span<const EmbeddedAsset> automation_assets() {\n  return {kAutomationAssets, "
      << automation.size() << "};\n}\n\n}  // namespace qeb::shell::generated\n";

  fs::create_directories(out.parent_path());
  auto tmp = out;
  tmp += ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o << src.str();
    if (!o) {
      std::cerr << "qeb_embed_assets: cannot write " << tmp << "\n";
      return 1;
    }
  }
  fs::rename(tmp, out);
  return 0;
}
