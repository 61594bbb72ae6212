#pragma once
// The fingerprint the page keeps of a text instead of the text: its length in UTF-16 units and
// two 32-bit hashes of those units (FNV-1a and a multiply-rotate lane), written
// "<length>:<hex a>:<hex b>". The page computes the same value over its strings
// (features/proofreader/state/wordSaveQueue.ts, TextFingerprint), so a stored word list and the
// page's copy of it are told equal without either side sending the megabytes.

#include <string>
#include <string_view>

namespace qeb {

// Of UTF-8 text, over the UTF-16 units the page reads from it. An ill-formed part counts as one
// U+FFFD, as the page's decoder reads it: such a text never came from the page, and a
// fingerprint that differs from the page's only costs a whole write.
std::string text_fingerprint(std::string_view utf8);

// The fingerprints of `before` and `after` (an edit of it), as text_fingerprint gives each, in
// about one pass: the bytes the two share at their start are decoded and hashed once, those at
// their end decoded once and hashed for both. A stored list and its changed form are told apart
// this way at the cost of one.
struct FingerprintPair {
    std::string before;
    std::string after;
};
FingerprintPair text_fingerprints(std::string_view before, std::string_view after);

}  // namespace qeb
