#include "stab/row_product.hpp"

#include <array>
#include <bit>

namespace zl::stab {

namespace {

// Bit i of the result is the XOR of bits 0 … i of s.
inline uint64_t prefix_xor(uint64_t s) {
  s ^= s << 1;
  s ^= s << 2;
  s ^= s << 4;
  s ^= s << 8;
  s ^= s << 16;
  s ^= s << 32;
  return s;
}

}  // namespace

void partner_stabilizers(const uint64_t* rows, size_t n, size_t words, uint64_t* out) {
  const size_t shift_words = n / 64;
  const unsigned shift_bits = n % 64;
  for (size_t k = 0; k < words; ++k) {
    uint64_t v = 0;
    if (k >= shift_words) {
      const size_t src = k - shift_words;
      v = (rows[src] & rows_below(n, src)) << shift_bits;
      if (shift_bits && src > 0) v |= (rows[src - 1] & rows_below(n, src - 1)) >> (64 - shift_bits);
    }
    out[k] = v;
  }
}

unsigned product_phase(const ColumnView& cols, const uint64_t* mask) {
  // Only words holding selected rows take part; a tableau has at most 32.
  std::array<uint32_t, (2 * kMaxQubits + 63) / 64> live{};
  size_t n_live = 0;
  uint64_t phase = 0;
  const uint64_t* signs = cols.signs();
  for (size_t k = 0; k < cols.words; ++k) {
    if (!mask[k]) continue;
    live[n_live++] = static_cast<uint32_t>(k);
    phase += 2 * static_cast<uint64_t>(std::popcount(signs[k] & mask[k]));
  }
  // Per qubit, the running product A before each selected row is the XOR of
  // the selected bits below it: an exclusive prefix XOR down the column.
  for (size_t j = 0; j < cols.n; ++j) {
    const uint64_t* x = cols.x(j);
    const uint64_t* z = cols.z(j);
    uint64_t carry_x = 0, carry_z = 0;  // all ones when A has that bit so far
    for (size_t l = 0; l < n_live; ++l) {
      const size_t k = live[l];
      const uint64_t sx = x[k] & mask[k], sz = z[k] & mask[k];
      if (!(sx | sz)) continue;
      const uint64_t px = prefix_xor(sx), pz = prefix_xor(sz);
      const PhaseMasks m = phase_masks(sx, sz, (px << 1) ^ carry_x, (pz << 1) ^ carry_z);
      phase += static_cast<uint64_t>(std::popcount(m.plus));
      phase -= static_cast<uint64_t>(std::popcount(m.minus));
      carry_x ^= uint64_t{0} - (px >> 63);
      carry_z ^= uint64_t{0} - (pz >> 63);
    }
  }
  return static_cast<unsigned>(phase & 3);
}

}  // namespace zl::stab
