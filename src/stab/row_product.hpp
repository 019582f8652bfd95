// Products of tableau rows, computed across the column storage so that 64
// rows go through each word operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stab/tableau.hpp"

namespace zl::stab {

// Positions where g(P1, P2), the exponent of i in P1·P2, is +1 or -1, for
// P1 = (x1, z1) and P2 = (x2, z2) bitwise.
struct PhaseMasks {
  uint64_t plus;
  uint64_t minus;
};

inline PhaseMasks phase_masks(uint64_t x1, uint64_t z1, uint64_t x2, uint64_t z2) {
  return {(x1 & ~z1 & x2 & z2) | (~x1 & z1 & x2 & ~z2) | (x1 & z1 & ~x2 & z2),
          (z1 & x2 & (z2 ^ x1)) | (x1 & ~z1 & ~x2 & z2)};
}

// Bits of word i that belong to rows below n (the destabilizers).
inline uint64_t rows_below(size_t n, size_t i) {
  if (i < n / 64) return ~uint64_t{0};
  if (i == n / 64 && n % 64) return (uint64_t{1} << (n % 64)) - 1;
  return 0;
}

// One mod-4 counter per bit position, held as two bit planes.
inline void add_phase(uint64_t& lo, uint64_t& hi, PhaseMasks m) {
  hi ^= lo & m.plus;
  lo ^= m.plus;
  hi ^= ~lo & m.minus;
  lo ^= m.minus;
}

// out = the destabilizer bits (rows 0 … n-1) of `rows`, moved to their
// partner stabilizer rows n … 2n-1; every other bit 0.
void partner_stabilizers(const uint64_t* rows, size_t n, size_t words, uint64_t* out);

// Exponent of i (mod 4) of the product, in ascending row order, of the
// signed rows selected by `mask`: 2 per set sign plus the phase of every
// step A ← source·A.  Rows need not be adjacent; masked-out rows are skipped.
unsigned product_phase(const ColumnView& cols, const uint64_t* mask);

}  // namespace zl::stab
