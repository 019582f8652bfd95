// The seeded generator shared by every sampler: ChaCha with 12 rounds,
// stream 0, block counter from 0, keyed by the PCG32 expansion of a 64-bit
// seed.  Output words are taken in block order; a 64-bit draw is two
// consecutive words, the first as the low half.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zl::core {

class ChaChaRng {
 public:
  explicit ChaChaRng(uint64_t seed);
  explicit ChaChaRng(const std::array<uint32_t, 8>& key);

  // Keyed with 32 bytes from the operating system.
  static ChaChaRng from_os();

  uint32_t next_u32();
  // The next `count` words, the same as `count` calls of next_u32(); whole
  // blocks are made eight at a time with AVX2 when vector code is enabled.
  void fill_u32(uint32_t* out, size_t count);
  uint64_t next_u64();
  // Uniform in [0, 1): (draw >> 11) * 2^-53.
  double uniform();
  // Uniform in 0 .. range-1 by widening multiplication with rejection;
  // range must be at least 1.
  uint64_t below(uint64_t range);

 private:
  void refill();

  std::array<uint32_t, 8> key_{};
  uint64_t counter_ = 0;
  std::array<uint32_t, 16> block_{};
  unsigned index_ = 16;
};

// The eight key words expanded from a seed (exposed for tests).
std::array<uint32_t, 8> pcg32_key(uint64_t seed);

namespace detail {
// AVX2 keystream: `words` words of the blocks counter, counter + 1, … go to
// out; when `words` is not a multiple of 16, the whole last block also goes
// to tail (16 words), so the generator can serve the rest of it later.
void chacha12_words_avx2(const std::array<uint32_t, 8>& key, uint64_t counter, uint32_t* out,
                         size_t words, uint32_t* tail);
}  // namespace detail

}  // namespace zl::core
