// Direct application of one operation to a state vector, in place.
// Qubit indices are trusted (validated when the operation entered the
// circuit); matrices use the local index convention, the operation's first
// qubit most significant.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/bits.hpp"
#include "core/linalg.hpp"
#include "sv/passes.hpp"

namespace zl::sv {

// Kinds that the dispatch routes by kind instead of by matrix.
enum class GateShape { Matrix, CNOT, CCX, CSWAP };

// Structure tests on matrices use |z| < 1e-14.
constexpr double kShapeTol = 1e-14;

// Every entry off the diagonal of the leading dim x dim block is below kShapeTol.
bool off_diagonal_small(const core::Matrix& m, Eigen::Index dim);

template <typename C>
void apply_diag1_inplace(C* s, uint64_t len, unsigned q, C d0, C d1, bool parallel);
template <typename C>
void inplace_swap_pairs(C* s, uint64_t len, unsigned q, bool parallel);
template <typename C>
void inplace_1q_general(C* s, uint64_t len, unsigned q, const Mat2T<C>& m, bool parallel);
template <typename C>
void inplace_cnot(C* s, uint64_t len, unsigned control, unsigned target, bool parallel);
template <typename C>
void apply_diag2_inplace(C* s, uint64_t len, unsigned q0, unsigned q1, const C diag[4], bool parallel);
// m: 4x4 row-major, local index 2*b(q0) + b(q1).
template <typename C>
void inplace_2q_general(C* s, uint64_t len, unsigned q0, unsigned q1, const C m[16], bool parallel);
template <typename C>
void inplace_ccx(C* s, uint64_t len, unsigned c0, unsigned c1, unsigned target, bool parallel);
template <typename C>
void inplace_cswap(C* s, uint64_t len, unsigned control, unsigned a, unsigned b, bool parallel);
// Gather-multiply-scatter for any k >= 1; m: 2^k x 2^k row-major.
template <typename C>
void inplace_kq_general(C* s, uint64_t len, std::span<const unsigned> qubits, const C* m,
                        bool parallel);

// The dispatch of direct application: numeric shape detection on the
// (double) matrix, then the matching kernel in the state's precision.
// `m` must be at least 2^k x 2^k (checked by callers).
void apply_matrix_inplace(cd* s, uint64_t len, GateShape shape, std::span<const unsigned> qubits,
                          const core::Matrix& m, bool parallel);
void apply_matrix_inplace(cf* s, uint64_t len, GateShape shape, std::span<const unsigned> qubits,
                          const core::Matrix& m, bool parallel);

inline uint64_t insert_zero_bits(uint64_t g, std::span<const unsigned> sorted) {
  return core::insert_zero_bits(g, sorted);
}
inline std::vector<uint64_t> group_offsets(std::span<const unsigned> qubits) { return core::group_offsets(qubits); }

}  // namespace zl::sv
