/*
 * Compares the sweep kernels with plain reference computations on random 10- to 13-qubit states.
 * gen_dot, serial and chunked, and the scalar dot are checked against a dot with the explicitly
 * applied Pauli matrix. pair_chunk is checked for block alignment and its size bound. The fused
 * backward step is matched against a dot followed by separate pair passes, for four matrix shapes.
 * Finally, the chunked one-qubit pass and the parallel copy are matched against serial versions.
 */
#include "grad/sweep.hpp"

#include <gtest/gtest.h>

#include "sv/test_util.hpp"

namespace zl::grad {
namespace {

using sv::testing::expect_near;
using sv::testing::random_state;

const core::Matrix& pauli_matrix(uint8_t code) {
  static const core::Matrix m[3] = {
      (core::Matrix(2, 2) << 0, 1, 1, 0).finished(),
      (core::Matrix(2, 2) << 0, cd(0, -1), cd(0, 1), 0).finished(),
      (core::Matrix(2, 2) << 1, 0, 0, -1).finished(),
  };
  // code - 1 maps X, Y, Z (codes 1 to 3) onto the table, so only those three codes may be passed.
  return m[code - 1];
}

// <a|P_q|b> through the plain reference application.
cd reference_dot(uint8_t code, unsigned q, const std::vector<cd>& a, const std::vector<cd>& b) {
  const auto pb = sv::testing::reference_apply(b, {q}, pauli_matrix(code));
  cd acc = 0;
  // Plain <a|P b>: P is applied to b by the reference, then conj(a[i]) pb[i] is summed.
  for (size_t i = 0; i < a.size(); ++i) acc += std::conj(a[i]) * pb[i];
  return acc;
}

// Every entry has non-zero real and imaginary parts, so the AVX2 shape test classifies it as
// general.
const Mat2 kM = {{cd(0.3, -0.1), cd(0.2, 0.7), cd(-0.5, 0.4), cd(0.9, 0.05)}};

TEST(GenDot, SerialChunkedAndVectorFormsAgreeWithReference) {
  const unsigned n = 12;
  const auto a = random_state(n, 1), b = random_state(n, 2);
  for (uint8_t code : {kPauliX, kPauliY, kPauliZ}) {
    for (unsigned q : {0u, 1u, 5u, 11u}) {
      const cd want = reference_dot(code, q, a, b);
      // A relative bound plus an absolute floor, so dots near zero are not held to a purely
      // relative tolerance.
      const double tol = 1e-10 * std::abs(want) + 1e-10;
      EXPECT_LE(std::abs(gen_dot(code, q, a.data(), b.data(), a.size(), false) - want), tol);
      EXPECT_LE(std::abs(gen_dot(code, q, a.data(), b.data(), a.size(), true) - want), tol);
      // The scalar form is checked on its own, since gen_dot may dispatch to the AVX2 form.
      EXPECT_LE(std::abs(dot_one_pauli_scalar(code, a.data(), b.data(), uint64_t{1} << q, 0, a.size()) - want), tol);
    }
  }
  // Code 0 and the out-of-range code 7 both give exactly zero, in parallel and serial mode.
  EXPECT_EQ(gen_dot(kPauliI, 3, a.data(), b.data(), a.size(), true), cd(0));
  EXPECT_EQ(gen_dot(7, 3, a.data(), b.data(), a.size(), false), cd(0));
}

TEST(GenDot, ChunksCoverWholeBlocks) {
  for (int workers : {1, 2, 3, 8}) {
    for (unsigned q : {0u, 4u, 9u}) {
      const uint64_t len = uint64_t{1} << 10, chunk = pair_chunk(len, q, workers);
      EXPECT_EQ(chunk % (uint64_t{2} << q), 0u);
      EXPECT_GE(chunk, uint64_t{2} << q);
      // The chunk exceeds len / (4 workers) only when one block is larger; e.g. q = 9 with len
      // 1024 gives chunk 1024 for every worker count.
      EXPECT_LE(chunk, std::max<uint64_t>(len / (4 * workers), uint64_t{2} << q));
    }
  }
}

// One fused backward step equals the dot on the old vectors followed by the
// matrix on both, in the scalar and the dispatched (vector) form, for each
// matrix shape the vector form treats apart.
TEST(BackwardPairs, FusedStepEqualsDotThenPairPass) {
  const unsigned n = 10;
  // Each matrix reaches a different shape branch of the AVX2 step: general, real, diagonal, and
  // real diagonal with imaginary off-diagonal.
  const Mat2 shapes[] = {
      kM,                                                // general
      {{cd(0.6, 0.0), cd(-0.8, 0.0), cd(0.8, 0.0), cd(0.6, 0.0)}},   // real (Ry)
      {{cd(0.6, -0.8), cd(0.0, 0.0), cd(0.0, 0.0), cd(0.6, 0.8)}},   // diagonal (Rz)
      {{cd(0.6, 0.0), cd(0.0, -0.8), cd(0.0, -0.8), cd(0.6, 0.0)}},  // real diagonal, imaginary off it (Rx)
  };
  for (const Mat2& m : shapes) {
    for (uint8_t code : {uint8_t{0}, kPauliX, kPauliY, kPauliZ}) {
      // q = 0 exercises the stride-1 kernels; q = 1 and q = 6 exercise the strided runs with short
      // and long runs.
      for (unsigned q : {0u, 1u, 6u}) {
        for (bool update : {false, true}) {
          const uint64_t s = uint64_t{1} << q;
          auto psi = random_state(n, 3), phi = random_state(n, 4);
          // The expected dot uses phi and psi before the step; code 0 expects exactly 0.
          const double want = code ? reference_dot(code, q, phi, psi).imag() : 0.0;
          auto psi_want = psi, phi_want = phi;
          sv::pair_pass_scalar(phi_want.data(), phi.size(), s, m);
          if (update) sv::pair_pass_scalar(psi_want.data(), psi.size(), s, m);
          auto run = [&](auto&& step) {
            auto p = psi, f = phi;
            EXPECT_NEAR(step(p.data(), f.data()), want, 1e-10) << int(code) << " q=" << q;
            expect_near(p, psi_want);
            expect_near(f, phi_want);
          };
          run([&](cd* p, cd* f) { return backward_pairs_scalar(code, p, update, f, s, 0, psi.size(), m); });
          run([&](cd* p, cd* f) { return backward_pairs(code, p, update, f, s, 0, psi.size(), m); });
        }
      }
    }
  }
}

TEST(Apply1q, ChunkedEqualsSerial) {
  const unsigned n = 13;
  for (unsigned q : {0u, 3u, 12u}) {
    auto a = random_state(n, 5), b = a;
    // For q = 12 the block of 2^13 covers the whole vector, so the serial path runs; q = 0 and 3
    // split into chunks.
    apply_1q_inplace(a.data(), a.size(), q, kM, true);
    sv::pair_pass_scalar(b.data(), b.size(), uint64_t{1} << q, kM);
    expect_near(a, b);
  }
  auto src = random_state(n, 6);
  std::vector<cd> dst(src.size());
  copy_slice_par(dst.data(), src.data(), src.size(), true);
  // Tolerance 0: the copy must reproduce every amplitude exactly.
  expect_near(dst, src, 0.0);
}

}  // namespace
}  // namespace zl::grad
