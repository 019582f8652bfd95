// The ChaCha12 round schedule, shared by the scalar generator and the AVX2
// keystream so both run the very same rounds.
#pragma once

namespace zl::core::detail {

// Six double rounds (column then diagonal) over the 16 state words, with
// `quarter(a, b, c, d)` the quarter round on one word type.
template <typename Word, typename Quarter>
inline void chacha12_rounds(Word* x, Quarter quarter) {
  for (int round = 0; round < 6; ++round) {
    quarter(x[0], x[4], x[8], x[12]);
    quarter(x[1], x[5], x[9], x[13]);
    quarter(x[2], x[6], x[10], x[14]);
    quarter(x[3], x[7], x[11], x[15]);
    quarter(x[0], x[5], x[10], x[15]);
    quarter(x[1], x[6], x[11], x[12]);
    quarter(x[2], x[7], x[8], x[13]);
    quarter(x[3], x[4], x[9], x[14]);
  }
}

}  // namespace zl::core::detail
