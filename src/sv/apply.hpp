// Direct application of one operation to a state vector, in place.
// Qubit indices are trusted (validated when the operation entered the
// circuit); matrices use the local index convention, the operation's first
// qubit most significant.
#pragma once

#include <cstdint>
#include <span>

#include "core/linalg.hpp"
#include "sv/passes.hpp"

namespace zl::sv {

// Kinds that the dispatch routes by kind instead of by matrix.
enum class GateShape { Matrix, CNOT, CCX, CSWAP };

// Structure tests on matrices use |z| < 1e-14.
constexpr double kShapeTol = 1e-14;

void apply_diag1_inplace(cd* s, uint64_t len, unsigned q, cd d0, cd d1, bool parallel);
void inplace_swap_pairs(cd* s, uint64_t len, unsigned q, bool parallel);
void inplace_1q_general(cd* s, uint64_t len, unsigned q, const Mat2& m, bool parallel);
void inplace_cnot(cd* s, uint64_t len, unsigned control, unsigned target, bool parallel);
void apply_diag2_inplace(cd* s, uint64_t len, unsigned q0, unsigned q1, const cd diag[4],
                         bool parallel);
// m: 4x4 row-major, local index 2*b(q0) + b(q1).
void inplace_2q_general(cd* s, uint64_t len, unsigned q0, unsigned q1, const cd m[16],
                        bool parallel);
void inplace_ccx(cd* s, uint64_t len, unsigned c0, unsigned c1, unsigned target, bool parallel);
void inplace_cswap(cd* s, uint64_t len, unsigned control, unsigned a, unsigned b, bool parallel);
// Gather-multiply-scatter for any k >= 1; m: 2^k x 2^k row-major.
void inplace_kq_general(cd* s, uint64_t len, std::span<const unsigned> qubits, const cd* m,
                        bool parallel);

// The dispatch of direct application: numeric shape detection, then the
// matching kernel.  `m` must be at least 2^k x 2^k (checked by callers).
void apply_matrix_inplace(cd* s, uint64_t len, GateShape shape, std::span<const unsigned> qubits,
                          const core::Matrix& m, bool parallel);

// Inserts a 0 bit at each position of `sorted` (ascending) into g.
inline uint64_t insert_zero_bits(uint64_t g, std::span<const unsigned> sorted) {
  for (unsigned p : sorted) g = ((g >> p) << (p + 1)) | (g & ((uint64_t{1} << p) - 1));
  return g;
}

}  // namespace zl::sv
