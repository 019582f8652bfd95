// Kernels of the gradient sweeps.  Scalar and AVX2 forms give the same
// results up to rounding; the choice is made here per call.
#pragma once

#include <cstdint>

#include "grad/pauli.hpp"
#include "sv/passes.hpp"

namespace zl::grad {

using sv::Mat2;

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

// One backward step of a one-qubit record over the blocks of 2s amplitudes
// in [begin, end): returns <phi|P|psi> for the Pauli `code` on the pairs
// (0 when code is not X, Y or Z), taken before the update, then sets
// phi <- m phi and, with update_psi, psi <- m psi.  One pass reads each
// amplitude once.
cd backward_pairs(uint8_t code, cd* psi, bool update_psi, cd* phi, uint64_t s, uint64_t begin, uint64_t end,
                  const Mat2& m);

// Scalar forms (reference for the vector forms).
cd dot_one_pauli_scalar(uint8_t code, const cd* a, const cd* b, uint64_t s, uint64_t begin, uint64_t end);
cd backward_pairs_scalar(uint8_t code, cd* psi, bool update_psi, cd* phi, uint64_t s, uint64_t begin,
                         uint64_t end, const Mat2& m);

}  // namespace zl::grad
