// Shared fixtures of the statevector C++ tests.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

#include "core/linalg.hpp"

namespace zl::sv::testing {

using cd = std::complex<double>;

inline std::vector<cd> random_state(unsigned n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> d;
  std::vector<cd> v(size_t{1} << n);
  for (auto& a : v) a = {d(gen), d(gen)};
  return v;
}

// Fills a 2^k by 2^k complex matrix row by row with standard-normal real and imaginary parts from
// the seeded generator, so the result is generally not unitary.
inline core::Matrix random_matrix(unsigned k, uint32_t seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> d;
  const Eigen::Index dim = Eigen::Index{1} << k;
  core::Matrix m(dim, dim);
  for (Eigen::Index r = 0; r < dim; ++r)
    for (Eigen::Index c = 0; c < dim; ++c) m(r, c) = {d(gen), d(gen)};
  return m;
}

// Plain reference: the local index counts `qubits` most-significant first.
inline std::vector<cd> reference_apply(const std::vector<cd>& in, const std::vector<unsigned>& qubits,
                                       const core::Matrix& m) {
  const size_t k = qubits.size();
  std::vector<cd> out(in.size());
  for (uint64_t i = 0; i < in.size(); ++i) {
    // Builds the local row from i's bits on the listed qubits, with qubits[0] as the top bit, and
    // clears those bits to get the base index; for qubits {2,0} and i=5, row is 3 and cleared is
    // 0.
    uint64_t row = 0, cleared = i;
    for (size_t j = 0; j < k; ++j) {
      row = (row << 1) | ((i >> qubits[j]) & 1);
      cleared &= ~(uint64_t{1} << qubits[j]);
    }
    cd acc = 0;
    // Each column c puts its bits back, top bit onto qubits[0], so out[i] sums m(row,c) times the
    // amplitude whose listed-qubit bits spell c.
    for (uint64_t c = 0; c < (uint64_t{1} << k); ++c) {
      uint64_t src = cleared;
      for (size_t j = 0; j < k; ++j)
        if ((c >> (k - 1 - j)) & 1) src |= uint64_t{1} << qubits[j];
      acc += m(static_cast<Eigen::Index>(row), static_cast<Eigen::Index>(c)) * in[src];
    }
    out[i] = acc;
  }
  return out;
}

// Stops at the first index whose difference exceeds tol and reports that index.
inline void expect_near(const std::vector<cd>& a, const std::vector<cd>& b, double tol = 1e-12) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_LE(std::abs(a[i] - b[i]), tol) << "index " << i;
}

}  // namespace zl::sv::testing
