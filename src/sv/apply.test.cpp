/*
 * Checks apply_matrix_inplace against reference_apply. A table of cases reaching each kernel runs
 * serially and in parallel on 14 qubits; the dense two-qubit update runs on every ordered qubit
 * pair in double and single precision; two more tests pin the shape tolerance and the no-op on a
 * state too small for a three-qubit gate.
 */
#include "sv/apply.hpp"

#include <gtest/gtest.h>

#include "sv/test_util.hpp"

namespace zl::sv {
namespace {

using testing::expect_near;
using testing::random_matrix;
using testing::random_state;
using testing::reference_apply;

// Column c holds a single 1 in row image[c], so local basis state c maps to image[c]; {0, 1, 3, 2}
// sends 2 to 3 and 3 to 2, a CNOT whose first qubit is the control.
core::Matrix permutation_matrix(unsigned k, const std::vector<uint64_t>& image) {
  const Eigen::Index dim = Eigen::Index{1} << k;
  core::Matrix m = core::Matrix::Zero(dim, dim);
  for (Eigen::Index c = 0; c < dim; ++c) m(static_cast<Eigen::Index>(image[static_cast<size_t>(c)]), c) = 1;
  return m;
}

// One dispatch case: a label for traces, the kind used for routing, qubits with the first most
// significant, and the matrix the reference applies.
struct Case {
  const char* label;
  GateShape shape;
  std::vector<unsigned> qubits;
  core::Matrix m;
};

std::vector<Case> cases() {
  core::Matrix diag1 = core::Matrix::Zero(2, 2);
  diag1(0, 0) = cd(0, 1);
  // 0.6^2 + 0.8^2 = 1, so both entries have unit magnitude and the gate stays unitary.
  diag1(1, 1) = cd(0.6, 0.8);
  core::Matrix x = permutation_matrix(1, {1, 0});
  core::Matrix diag2 = core::Matrix::Zero(4, 4);
  // Phases of 0, 0.4, 0.8 and 1.2 radians along the diagonal.
  for (int i = 0; i < 4; ++i) diag2(i, i) = std::polar(1.0, 0.4 * i);
  // Qubits sit both at the low end and high up, controls fall below and above targets, one CNOT
  // spans qubits 0 and 13, and the three- to five-qubit lists are unsorted.
  return {
      {"general 1q low", GateShape::Matrix, {0}, random_matrix(1, 1)},
      {"general 1q high", GateShape::Matrix, {11}, random_matrix(1, 2)},
      {"diag 1q", GateShape::Matrix, {3}, diag1},
      {"diag 1q high", GateShape::Matrix, {10}, diag1},
      {"pauli x", GateShape::Matrix, {0}, x},
      {"pauli x high", GateShape::Matrix, {9}, x},
      {"cnot c<t", GateShape::CNOT, {1, 7}, permutation_matrix(2, {0, 1, 3, 2})},
      {"cnot c>t", GateShape::CNOT, {10, 0}, permutation_matrix(2, {0, 1, 3, 2})},
      {"cnot wide", GateShape::CNOT, {0, 13}, permutation_matrix(2, {0, 1, 3, 2})},
      {"diag 2q", GateShape::Matrix, {5, 2}, diag2},
      {"diag 2q high", GateShape::Matrix, {12, 10}, diag2},
      {"general 2q", GateShape::Matrix, {6, 1}, random_matrix(2, 3)},
      {"ccx", GateShape::CCX, {4, 0, 9}, permutation_matrix(3, {0, 1, 2, 3, 4, 5, 7, 6})},
      {"cswap", GateShape::CSWAP, {2, 11, 5}, permutation_matrix(3, {0, 1, 2, 3, 4, 6, 5, 7})},
      {"general 3q", GateShape::Matrix, {8, 3, 12}, random_matrix(3, 4)},
      {"general 4q", GateShape::Matrix, {1, 13, 0, 6}, random_matrix(4, 5)},
      {"general 5q", GateShape::Matrix, {2, 4, 6, 8, 10}, random_matrix(5, 6)},
  };
}

// Every kernel of the dispatch, serial and parallel, against the plain
// reference on a 14-qubit state.
TEST(Apply, KernelsMatchReferenceSerialAndParallel) {
  const unsigned n = 14;
  for (const auto& c : cases()) {
    const auto in = random_state(n, 42);
    // The reference is computed once per case; each mode then starts from its own copy of in.
    const auto want = reference_apply(in, c.qubits, c.m);
    for (bool parallel : {false, true}) {
      auto s = in;
      apply_matrix_inplace(s.data(), s.size(), c.shape, c.qubits, c.m, parallel);
      SCOPED_TRACE(std::string(c.label) + (parallel ? " parallel" : " serial"));
      expect_near(s, want);
    }
  }
}

// The dense two-qubit update on every ordered pair of a 12-qubit state (the
// vector forms split on where the lower qubit falls in a register), for a
// complex and a real matrix, in both precisions, serial and parallel.
TEST(Apply, DenseTwoQubitEveryPairBothPrecisions) {
  const unsigned n = 12;  // several tasks per pass
  // Real parts only, cast back to complex, so every imaginary part is exactly zero and the
  // real-matrix branch of the vector kernels runs.
  core::Matrix real = random_matrix(2, 7).real().cast<cd>();
  for (const core::Matrix& m : {random_matrix(2, 8), real}) {
    for (unsigned q0 = 0; q0 < n; ++q0) {
      for (unsigned q1 = 0; q1 < n; ++q1) {
        if (q0 == q1) continue;
        const std::vector<unsigned> q = {q0, q1};
        // The seed depends on the pair, so each pair sees a different state.
        const auto in = random_state(n, 10 * q0 + q1);
        const auto want = reference_apply(in, q, m);
        for (bool parallel : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "qubits " << q0 << "," << q1 << (parallel ? " parallel" : ""));
          auto s = in;
          apply_matrix_inplace(s.data(), s.size(), GateShape::Matrix, q, m, parallel);
          expect_near(s, want);
          std::vector<cf> f(in.size());
          // A single-precision copy of the same input, compared with the double reference under a
          // looser 1e-4 bound.
          for (size_t i = 0; i < in.size(); ++i) f[i] = cf(in[i]);
          apply_matrix_inplace(f.data(), f.size(), GateShape::Matrix, q, m, parallel);
          for (size_t i = 0; i < in.size(); ++i) ASSERT_LE(std::abs(cd(f[i]) - want[i]), 1e-4) << "index " << i;
        }
      }
    }
  }
}

TEST(Apply, ShapeDetectionUsesTolerance) {
  core::Matrix nearly_x(2, 2);
  // Diagonal entries of 1e-15 lie below the tolerance, so this matrix takes the exchange path.
  nearly_x << cd(1e-15, 0), cd(1, 0), cd(1, 0), cd(0, 1e-15);
  auto s = random_state(3, 1);
  auto want = s;
  apply_matrix_inplace(s.data(), s.size(), GateShape::Matrix, std::vector<unsigned>{1}, nearly_x, false);
  for (uint64_t i = 0; i < 8; ++i)
    if (!((i >> 1) & 1)) std::swap(want[i], want[i + 2]);
  expect_near(s, want, 0.0);  // exchanged exactly, no arithmetic

  core::Matrix off(2, 2);
  // An off-diagonal entry of 1e-13 is above the tolerance, so the matrix is not run as diagonal
  // and the general path must match the reference.
  off << cd(1, 0), cd(1e-13, 0), cd(0, 0), cd(1, 0);
  auto t = random_state(3, 2);
  auto want_t = reference_apply(t, {0}, off);
  apply_matrix_inplace(t.data(), t.size(), GateShape::Matrix, std::vector<unsigned>{0}, off, false);
  expect_near(t, want_t);
}

TEST(Apply, ThreeQubitGateOnTooSmallStateIsNoOp) {
  // Two qubits give four amplitudes, below the eight that for_groups3 needs, so ccx must leave
  // every amplitude bit for bit unchanged.
  auto s = random_state(2, 3);
  auto want = s;
  inplace_ccx(s.data(), s.size(), 0, 1, 2, false);
  expect_near(s, want, 0.0);
}

}  // namespace
}  // namespace zl::sv
