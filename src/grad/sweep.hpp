// Kernels of the gradient sweeps.  Scalar and AVX2 forms give the same
// results up to rounding; the choice is made here per call.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "core/linalg.hpp"
#include "grad/pauli.hpp"
#include "sv/apply.hpp"
#include "sv/passes.hpp"

namespace zl::grad {

using sv::Mat2;

// One circuit operation as the sweeps see it.
struct GateOp {
  std::vector<unsigned> qubits;
  sv::GateShape shape = sv::GateShape::Matrix;
  core::Matrix matrix, adjoint;  // leading 2^k block of the bound matrix
  Mat2 m2{}, adj2{};             // the same for one qubit
  int64_t slot = -1;             // cache slot of a differentiable gate
  size_t name = 0;               // its parameter's position in the name list
  uint8_t gen = 0;               // generator: this Pauli on each of its qubits
};

// The gate (or its adjoint) on `qubits` (its own or positions inside a
// tile) of a vector of len amplitudes: one-qubit matrices through the
// diagonal, exchange or pair kernels by shape, the others through direct
// application.  Nothing is allocated for one- and two-qubit gates and for
// CCX and CSWAP.
void apply_gate(cd* s, uint64_t len, const GateOp& g, std::span<const unsigned> qubits, bool adjoint,
                bool parallel);

// Phase timings of the ZL_ADJ_TRACE line.
class Stopwatch {
 public:
  // Milliseconds since the last call (or construction).
  double lap() {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    return ms;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Chunk of whole-vector passes over observable terms: the next power of two
// at or above max(4096, len / (4T)); len itself when serial or below 65536.
uint64_t term_chunk(uint64_t len, bool parallel);

// 2x2 matrix on qubit q.  In parallel mode the vector is cut into chunks of
// pair_chunk(len, q, T) amplitudes, each one unthresholded pair pass.
void apply_1q_inplace(cd* s, uint64_t len, unsigned q, const Mat2& m, bool parallel);

// dst <- src, chunked on the pool in parallel mode.
void copy_slice_par(cd* dst, const cd* src, uint64_t len, bool parallel);

// The sum of dot_one_pauli over the blocks of 2s amplitudes in [begin, end);
// code is X, Y or Z.
cd dot_one_pauli_blocks(uint8_t code, const cd* a, const cd* b, uint64_t s, uint64_t begin, uint64_t end);

// One backward step of a one-qubit gate over the blocks of 2s amplitudes
// in [begin, end): returns Im <phi|P|psi> for the Pauli `code` on the pairs
// (0 when code is not X, Y or Z), taken before the update, then sets
// phi <- m phi and, with update_psi, psi <- m psi.  One pass reads each
// amplitude once.
double backward_pairs(uint8_t code, cd* psi, bool update_psi, cd* phi, uint64_t s, uint64_t begin, uint64_t end,
                      const Mat2& m);

// Scalar forms (reference for the vector forms).
cd dot_one_pauli_scalar(uint8_t code, const cd* a, const cd* b, uint64_t s, uint64_t begin, uint64_t end);
double backward_pairs_scalar(uint8_t code, cd* psi, bool update_psi, cd* phi, uint64_t s, uint64_t begin,
                             uint64_t end, const Mat2& m);

}  // namespace zl::grad
