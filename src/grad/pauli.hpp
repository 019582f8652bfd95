// Pauli-string observables on state vectors.  A string holds one code per
// qubit, qubit 0 first: 0 = I, 1 = X, 2 = Y, 3 = Z; any other value acts as
// I, and a string shorter than the qubit count is padded with I.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace zl::grad {

using cd = std::complex<double>;

constexpr uint8_t kPauliI = 0, kPauliX = 1, kPauliY = 2, kPauliZ = 3;

// Calls f with the code as a compile-time constant (0 for non-Pauli codes).
// Shared by the scalar and the AVX2 sweeps: each instantiates it with its
// own lambdas, so no vector code reaches the other.
template <typename F>
decltype(auto) with_code(uint8_t code, F&& f) {
  switch (code) {
    case kPauliX: return f(std::integral_constant<uint8_t, kPauliX>{});
    case kPauliY: return f(std::integral_constant<uint8_t, kPauliY>{});
    case kPauliZ: return f(std::integral_constant<uint8_t, kPauliZ>{});
    default: return f(std::integral_constant<uint8_t, 0>{});
  }
}

// O = sum of coeff * P over the terms of an observable.
struct PauliTerm {
  std::vector<uint8_t> paulis;
  cd coeff;
};

// P|i> = i^n_y * (-1)^popcount(i & sign) |i ^ flip>.
struct PauliMasks {
  uint64_t flip = 0;  // X and Y positions
  uint64_t sign = 0;  // Y and Z positions
  unsigned n_y = 0;

  bool diagonal() const { return flip == 0; }
};

// ValueError when an X or Y entry lies at a qubit >= n (its partner index
// would fall outside the state); Z entries there act as I and pass.
void check_pauli_support(std::span<const uint8_t> paulis, uint64_t n);

// Masks of a string that passed check_pauli_support for n <= 59 qubits.
PauliMasks pauli_masks(std::span<const uint8_t> paulis);

// i^k for k mod 4.
cd i_power(unsigned k);

// <a|P|b> over a vector of len = 2^n amplitudes (flip < len), serially in
// index order.
cd pauli_dot(const cd* a, const cd* b, uint64_t len, const PauliMasks& m);

// Re sum_k coeff_k <v|P_k|v> for a flat vector in engine order.  The terms
// are checked before anything is read: an X or Y entry needs len = 2^n with
// the entry below n (ValueError otherwise).  Serial.
double hamiltonian_expval(const cd* v, uint64_t len, std::span<const PauliTerm> terms);

// <a|P_q|b> for one Pauli on qubit q (stride s = 2^q) over [begin, end),
// which covers whole blocks of 2s amplitudes; code 0 (or any non-Pauli
// code) gives 0.
cd dot_one_pauli(uint8_t code, const cd* a, const cd* b, uint64_t stride, uint64_t begin, uint64_t end);

// dot_one_pauli over the whole vector; in parallel mode in chunks of
// max(2^(q+1), len / (4T)) rounded down to a multiple of 2^(q+1) (T workers),
// added in chunk order.
cd gen_dot(uint8_t code, unsigned q, const cd* a, const cd* b, uint64_t len, bool parallel);

// The chunk length gen_dot and apply_1q_inplace use for qubit q.
uint64_t pair_chunk(uint64_t len, unsigned q, int workers);

}  // namespace zl::grad
