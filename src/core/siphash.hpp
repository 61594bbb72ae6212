#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds) with a 128-bit key. Used with
// the all-zero key wherever a name or id must be derived from text and stay the same in every
// process and every version of the program (split folders, cloud sync ids); with a random key
// where outside data must not be able to choose collisions (telling unpacked files apart).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qeb {

std::uint64_t siphash13(std::string_view data, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// The same hash over data that arrives in pieces; the result does not depend on how the data
// was cut.
class SipHasher13 {
public:
    explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
    void update(const void* data, std::size_t size);
    void update(std::string_view data) { update(data.data(), data.size()); }
    // The hash of everything given so far (the hasher itself is left unchanged).
    std::uint64_t digest() const;

private:
    std::uint64_t v_[4];
    std::uint64_t tail_ = 0;    // bytes not yet compressed, little-endian
    std::size_t tail_len_ = 0;  // how many (0..7)
    std::uint64_t total_ = 0;
};

}  // namespace qeb
