/*
 * Turns Pauli strings into bit masks and evaluates <a|P|b> and Hamiltonian expectation values on
 * flat state vectors, plus the single-Pauli dot that gen_dot splits across workers. pauli_masks
 * produces flip and sign masks. pauli_dot applies those masks in one serial pass.
 * hamiltonian_expval validates every term before reading the vector. gen_dot cuts the vector with
 * pair_chunk and adds the chunk results through core::map_reduce.
 */
#include "grad/pauli.hpp"

#include <algorithm>
#include <bit>

#include "core/error.hpp"
#include "core/format.hpp"
#include "core/parallel.hpp"
#include "grad/sweep.hpp"

namespace zl::grad {

void check_pauli_support(std::span<const uint8_t> paulis, uint64_t n) {
  // Entries below n are accepted as they are; e.g. n = 3 with a string of length 5 checks only
  // positions 3 and 4.
  for (size_t q = n; q < paulis.size(); ++q)
    if (paulis[q] == kPauliX || paulis[q] == kPauliY)
      throw core::ValueError(core::fmt("Pauli string acts on qubit {} but the state has {} qubits", q, n));
}

PauliMasks pauli_masks(std::span<const uint8_t> paulis) {
  PauliMasks m;
  // Entries from qubit 64 on can only be Z or I here, which act as I.
  const size_t count = std::min<size_t>(paulis.size(), 64);
  for (size_t q = 0; q < count; ++q) {
    const uint64_t bit = uint64_t{1} << q;
    switch (paulis[q]) {
      case kPauliX: m.flip |= bit; break;
      // Y sets both masks and adds one factor of i: Y|0> = i|1> and Y|1> = -i|0> match i *
      // (-1)^bit with the bit flipped.
      case kPauliY:
        m.flip |= bit;
        m.sign |= bit;
        ++m.n_y;
        break;
      case kPauliZ: m.sign |= bit; break;
      default: break;
    }
  }
  return m;
}

cd i_power(unsigned k) {
  // Indexed by k & 3, so k = 5 gives i and k = 6 gives -1.
  static constexpr double re[4] = {1, 0, -1, 0}, im[4] = {0, 1, 0, -1};
  return {re[k & 3], im[k & 3]};
}

namespace {

// sum_i conj(a[i ^ flip]) (-1)^popcount(i & sign) b[i] over [begin, end).
cd signed_flip_sum(const cd* a, const cd* b, uint64_t begin, uint64_t end, uint64_t flip, uint64_t sign) {
  double re = 0, im = 0;
  for (uint64_t i = begin; i < end; ++i) {
    const cd p = std::conj(a[i ^ flip]) * b[i];
    // The parity of the set sign bits picks the sign; e.g. sign = 0b101 and i = 0b111 give
    // popcount 2, hence +1.
    const double s = std::popcount(i & sign) & 1 ? -1.0 : 1.0;
    re += s * p.real();
    im += s * p.imag();
  }
  return {re, im};
}

}  // namespace

cd pauli_dot(const cd* a, const cd* b, uint64_t len, const PauliMasks& m) {
  return i_power(m.n_y) * signed_flip_sum(a, b, 0, len, m.flip, m.sign);
}

double hamiltonian_expval(const cd* v, uint64_t len, std::span<const PauliTerm> terms) {
  // A length that is not a power of two gets n = 0 and accepts only diagonal strings, so flip
  // stays 0 and no index beyond len is read.
  const bool pow2 = len != 0 && std::has_single_bit(len);
  const uint64_t n = pow2 ? static_cast<uint64_t>(std::countr_zero(len)) : 0;
  for (const PauliTerm& t : terms) {
    if (pow2) {
      check_pauli_support(t.paulis, n);
    } else if (!pauli_masks(t.paulis).diagonal()) {
      throw core::ValueError(
          core::fmt("Pauli string with X or Y entries needs a state of 2**n amplitudes, got {}", len));
    }
  }
  double total = 0;
  // Each term rebuilds its masks and makes a full serial pass over v.
  for (const PauliTerm& t : terms) total += (t.coeff * pauli_dot(v, v, len, pauli_masks(t.paulis))).real();
  return total;
}

cd dot_one_pauli(uint8_t code, const cd* a, const cd* b, uint64_t s, uint64_t begin, uint64_t end) {
  // Codes other than X, Y and Z return 0 without reading the vectors.
  if (code != kPauliX && code != kPauliY && code != kPauliZ) return 0;
  return dot_one_pauli_blocks(code, a, b, s, begin, end);
}

uint64_t pair_chunk(uint64_t len, unsigned q, int workers) {
  // Rounding want down to a multiple of block keeps every pair inside one chunk; e.g. len = 1024,
  // q = 4 and 3 workers give want = 85, block = 32, chunk 64.
  const uint64_t block = uint64_t{2} << q;
  const uint64_t want = len / (4 * static_cast<uint64_t>(std::max(workers, 1)));
  return std::max(block, want & ~(block - 1));
}

cd gen_dot(uint8_t code, unsigned q, const cd* a, const cd* b, uint64_t len, bool parallel) {
  const uint64_t stride = uint64_t{1} << q;
  const uint64_t chunk = parallel ? pair_chunk(len, q, core::worker_count()) : len;
  if (chunk >= len) return dot_one_pauli(code, a, b, stride, 0, len);
  // A chunk need not divide len (want = 100 with block 32 gives 96), so the count rounds up and
  // the last chunk is clipped by min.
  const auto tasks = static_cast<int64_t>((len + chunk - 1) / chunk);
  return core::map_reduce(
      tasks, true, cd{},
      [&](int64_t t) {
        const uint64_t begin = static_cast<uint64_t>(t) * chunk;
        return dot_one_pauli(code, a, b, stride, begin, std::min(len, begin + chunk));
      },
      [](cd x, cd y) { return x + y; });
}

}  // namespace zl::grad
