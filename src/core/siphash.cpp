/*
 * Computes a keyed 64-bit hash over bytes taken as little-endian 64-bit words. The constructor
 * mixes the key into four state words, update compresses each full word and keeps up to seven
 * left-over bytes in tail_, and digest finishes on a copy of the state. Since a partial word waits
 * for the next update, the cuts between calls do not change the result.
 */
#include "core/siphash.hpp"

namespace qeb {

namespace {

// The count must stay within 1 to 63, since a shift by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t (&v)[4]) {
    v[0] += v[1];
    v[1] = rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = rotl(v[0], 32);
    v[2] += v[3];
    v[3] = rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = rotl(v[2], 32);
}

void compress(std::uint64_t (&v)[4], std::uint64_t m) {
    v[3] ^= m;
    sip_round(v);
    v[0] ^= m;
}

std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
         k1 ^ 0x7465646279746573ULL} {}

void SipHasher13::update(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    total_ += size;
    // Fill the pending word first, then whole words straight from the input.
    while (size > 0 && tail_len_ > 0) {
        tail_ |= static_cast<std::uint64_t>(*p++) << (8 * tail_len_);
        --size;
        if (++tail_len_ == 8) {
            compress(v_, tail_);
            tail_ = 0;
            tail_len_ = 0;
        }
    }
    // Here either the pending word is empty or the input is used up, so whole words can be read
    // from p without regard to tail_.
    for (; size >= 8; p += 8, size -= 8) compress(v_, load_le(p, 8));
    if (size > 0) {
        tail_ = load_le(p, size);
        tail_len_ = size;
    }
}

std::uint64_t SipHasher13::digest() const {
    std::uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
    // The last word holds the pending bytes below and the length modulo 256 in its top byte;
    // tail_len_ is at most 7, so they never overlap. After 11 bytes, three are in tail_ and the
    // top byte is 11.
    compress(v, tail_ | (static_cast<std::uint64_t>(total_ & 0xff) << 56));
    v[2] ^= 0xff;
    for (int r = 0; r < 3; ++r) sip_round(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

std::uint64_t siphash13(std::string_view data, std::uint64_t k0, std::uint64_t k1) {
    SipHasher13 h(k0, k1);
    h.update(data);
    return h.digest();
}

}  // namespace qeb
