/*
 * Implements the seeded ChaCha12 generator: a seed or operating-system bytes become eight key
 * words, refill makes one 16-word block at the current counter, and next_u32 serves its words in
 * order. fill_u32 first drains the buffered block, then lets the AVX2 keystream make whole blocks
 * and leave a partial last block in block_, so both paths continue one stream. Wider draws are
 * built from consecutive words.
 */
#include "core/rng.hpp"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <stdexcept>

#include "core/chacha_rounds.hpp"
#include "core/cpu.hpp"

namespace zl::core {

std::array<uint32_t, 8> pcg32_key(uint64_t seed) {
  constexpr uint64_t kMul = 6364136223846793005ULL;
  constexpr uint64_t kInc = 11634580027462260723ULL;
  std::array<uint32_t, 8> key{};
  uint64_t state = seed;
  for (auto& word : key) {
    // Each key word advances a 64-bit linear congruential state, xor-shifts its high bits down to
    // 32 and rotates by the top five bits (0 to 31).
    state = state * kMul + kInc;
    auto mixed = static_cast<uint32_t>((state >> 45) ^ (state >> 27));
    word = std::rotr(mixed, static_cast<int>(state >> 59));
  }
  return key;
}

ChaChaRng::ChaChaRng(uint64_t seed) : key_(pcg32_key(seed)) {}

ChaChaRng::ChaChaRng(const std::array<uint32_t, 8>& key) : key_(key) {}

ChaChaRng ChaChaRng::from_os() {
  std::array<uint32_t, 8> key{};
  auto* p = reinterpret_cast<unsigned char*>(key.data());
  size_t got = 0;
  while (got < sizeof key) {
    // getrandom may return fewer bytes than asked, so the loop runs until all 32 bytes are filled;
    // EINTR retries and any other error throws.
    ssize_t r = getrandom(p + got, sizeof key - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("operating system random source failed");
    }
    got += static_cast<size_t>(r);
  }
  return ChaChaRng(key);
}

namespace {
inline void quarter(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) {
  a += b; d ^= a; d = std::rotl(d, 16);
  c += d; b ^= c; b = std::rotl(b, 12);
  a += b; d ^= a; d = std::rotl(d, 8);
  c += d; b ^= c; b = std::rotl(b, 7);
}
}  // namespace

void ChaChaRng::refill() {
  // Words 12 and 13 carry the 64-bit block counter, low half first; words 14 and 15 stay zero.
  std::array<uint32_t, 16> in = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574,
                                 key_[0], key_[1], key_[2], key_[3],
                                 key_[4], key_[5], key_[6], key_[7],
                                 static_cast<uint32_t>(counter_),
                                 static_cast<uint32_t>(counter_ >> 32), 0, 0};
  std::array<uint32_t, 16> x = in;
  detail::chacha12_rounds(x.data(), quarter);
  for (int i = 0; i < 16; ++i) block_[i] = x[i] + in[i];
  ++counter_;
  index_ = 0;
}

uint32_t ChaChaRng::next_u32() {
  if (index_ >= 16) refill();
  return block_[index_++];
}

void ChaChaRng::fill_u32(uint32_t* out, size_t count) {
  for (; count && index_ < 16; --count) *out++ = block_[index_++];
  if (!count) return;
  if (simd_enabled()) {
    detail::chacha12_words_avx2(key_, counter_, out, count, block_.data());
    counter_ += (count + 15) / 16;
    // Example: 17 words make 2 blocks, so counter_ advances by 2 and index_ = 1 serves word 1 of
    // the second block, which the kernel left in block_; an exact multiple of 16 sets 16 to force
    // a refill.
    index_ = count % 16 ? static_cast<unsigned>(count % 16) : 16;
    return;
  }
  for (; count; --count) *out++ = next_u32();
}

uint64_t ChaChaRng::next_u64() {
  uint64_t lo = next_u32();
  uint64_t hi = next_u32();
  return lo | (hi << 32);
}

double ChaChaRng::uniform() {
  return static_cast<double>(next_u64() >> 11) * 0x1.0p-53;
}

uint64_t ChaChaRng::below(uint64_t range) {
  // zone is range shifted up to the top bit, minus one; a draw is kept when the low half of draw ×
  // range is at most zone, and the high half is then the result. Example: range 5 gives zone (5 <<
  // 61) − 1.
  const uint64_t zone = (range << std::countl_zero(range)) - 1;
  for (;;) {
    unsigned __int128 m = static_cast<unsigned __int128>(next_u64()) * range;
    if (static_cast<uint64_t>(m) <= zone) return static_cast<uint64_t>(m >> 64);
  }
}

}  // namespace zl::core
