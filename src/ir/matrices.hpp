// Dense matrix helpers shared by the circuit model (gate matrices themselves
// are OpType::to_matrix, defined in matrices.cpp).
#pragma once

#include <cstdint>
#include <span>

#include "core/linalg.hpp"

namespace zl::ir {

// 1 / sqrt(2) as double arithmetic gives it (one ulp below the nearest double).
inline constexpr double kHalfSqrt2 = 0.7071067811865475;

// (ra·rb) x (ca·cb) matrix with element (rb·i + k, cb·j + l) = A(i, j)·B(k, l).
core::Matrix kronecker(const core::Matrix& a, const core::Matrix& b);

// Left-multiplies `u` (2^n rows, qubit q = bit q of the row index) by the
// action of the 2^k x 2^k matrix `m` on `qubits` (k distinct qubits below n;
// local index most-significant-first: q0 is the top bit).  Each column is
// updated in place, so no 2^n x 2^n gate matrix is formed.
void apply_on_qubits(core::Matrix& u, std::span<const uint64_t> qubits, const core::Matrix& m,
                     bool parallel);

}  // namespace zl::ir
