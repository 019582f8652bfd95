/*
 * Computes eight ChaCha12 blocks at once with AVX2, one block per 32-bit lane, through the same
 * round schedule as the scalar generator. Each group's results are stored word-major and copied
 * out block by block, and a partial final block is also copied whole into tail.
 */
#include <immintrin.h>

#include <algorithm>

#include "core/chacha_rounds.hpp"
#include "core/rng.hpp"

namespace zl::core::detail {

namespace {

template <int N>
inline __m256i rotl(__m256i v) {
  return _mm256_or_si256(_mm256_slli_epi32(v, N), _mm256_srli_epi32(v, 32 - N));
}

// Byte shuffles rotate by 16 and 8 in one instruction.
inline __m256i rotl16(__m256i v) {
  const __m256i m = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,  //
                                     2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  return _mm256_shuffle_epi8(v, m);
}
inline __m256i rotl8(__m256i v) {
  const __m256i m = _mm256_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14,  //
                                     3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14);
  return _mm256_shuffle_epi8(v, m);
}

inline void quarter(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  a = _mm256_add_epi32(a, b); d = rotl16(_mm256_xor_si256(d, a));
  c = _mm256_add_epi32(c, d); b = rotl<12>(_mm256_xor_si256(b, c));
  a = _mm256_add_epi32(a, b); d = rotl8(_mm256_xor_si256(d, a));
  c = _mm256_add_epi32(c, d); b = rotl<7>(_mm256_xor_si256(b, c));
}

}  // namespace

// Lane b of every vector works on block counter + b.
void chacha12_words_avx2(const std::array<uint32_t, 8>& key, uint64_t counter, uint32_t* out,
                         size_t words, uint32_t* tail) {
  // For example 20 words give 2 blocks, made in one group whose lanes 2 to 7 are computed and
  // discarded.
  const size_t blocks = (words + 15) / 16;
  // lanes[i][b] holds word i of block first + b.
  alignas(32) uint32_t lanes[16][8];
  for (size_t first = 0; first < blocks; first += 8) {
    __m256i in[16];
    in[0] = _mm256_set1_epi32(0x61707865);
    in[1] = _mm256_set1_epi32(0x3320646e);
    in[2] = _mm256_set1_epi32(0x79622d32);
    in[3] = _mm256_set1_epi32(0x6b206574);
    for (int i = 0; i < 8; ++i) in[4 + i] = _mm256_set1_epi32(static_cast<int>(key[i]));
    alignas(32) uint32_t lo[8], hi[8];
    for (int b = 0; b < 8; ++b) {
      // The counter is formed in 64 bits before splitting, so a carry out of the low word reaches
      // word 13 as in the scalar refill.
      const uint64_t c = counter + first + static_cast<uint64_t>(b);
      lo[b] = static_cast<uint32_t>(c);
      hi[b] = static_cast<uint32_t>(c >> 32);
    }
    in[12] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lo));
    in[13] = _mm256_load_si256(reinterpret_cast<const __m256i*>(hi));
    in[14] = _mm256_setzero_si256();
    in[15] = _mm256_setzero_si256();
    __m256i x[16];
    std::copy(in, in + 16, x);
    chacha12_rounds(x, quarter);
    // The input state is added back to each word, as the scalar refill does.
    for (int i = 0; i < 16; ++i)
      _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[i]), _mm256_add_epi32(x[i], in[i]));
    for (size_t b = 0; b < 8 && first + b < blocks; ++b) {
      const size_t start = (first + b) * 16;
      // Only the final block can be short; in the example its take is 20 − 16 = 4, so it also goes
      // whole into tail. When words is a multiple of 16, tail is never written.
      const size_t take = std::min<size_t>(16, words - start);
      for (size_t i = 0; i < take; ++i) out[start + i] = lanes[i][b];
      if (take < 16)
        for (size_t i = 0; i < 16; ++i) tail[i] = lanes[i][b];
    }
  }
}

}  // namespace zl::core::detail
