/*
 * Implements the sweep kernels: chunk sizing for whole-vector passes, one-qubit and general gate
 * application, parallel copies, and the fused backward step. That step accumulates Im <phi|P|psi>
 * while applying a 2x2 matrix. Scalar templates are instantiated per Pauli code through with_code.
 * dot_one_pauli_blocks and backward_pairs choose the scalar or AVX2 form on each call via
 * core::simd_enabled.
 */
#include "grad/sweep.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/cpu.hpp"
#include "core/parallel.hpp"
#include "grad/sweep_avx2.hpp"

namespace zl::grad {

uint64_t term_chunk(uint64_t len, bool parallel) {
  // Serial mode or fewer than 65536 amplitudes use one chunk; e.g. len 2^20 with 3 workers gives
  // want 87381, rounded up to 131072, and with 8 workers 32768 stays as is.
  if (!parallel || len < 65536) return len;
  const uint64_t want = len / (4 * static_cast<uint64_t>(std::max(core::worker_count(), 1)));
  return std::bit_ceil(std::max<uint64_t>(4096, want));
}

void apply_1q_inplace(cd* s, uint64_t len, unsigned q, const Mat2& m, bool parallel) {
  const uint64_t stride = uint64_t{1} << q;
  const uint64_t chunk = parallel ? pair_chunk(len, q, core::worker_count()) : len;
  // When one chunk covers the vector, the plain pair_pass runs instead of the chunked
  // pair_pass_any.
  if (chunk >= len) return sv::pair_pass(s, len, stride, m);
  core::for_chunks(len, chunk, true,
                   [&](uint64_t start, uint64_t n) { sv::pair_pass_any(s + start, n, stride, m); });
}

namespace {

// Entries within sv::kShapeTol of zero count as zero when choosing a kernel, so near-shaped
// matrices still take the cheap paths.
bool small(cd z) { return std::abs(z) < sv::kShapeTol; }

}  // namespace

void apply_gate(cd* s, uint64_t len, const GateOp& g, std::span<const unsigned> qubits, bool adjoint,
                bool parallel) {
  // Gates on more than one qubit go through apply_matrix_inplace with the precomputed shape and
  // the dense matrix or its adjoint.
  if (qubits.size() != 1) {
    sv::apply_matrix_inplace(s, len, g.shape, qubits, adjoint ? g.adjoint : g.matrix, parallel);
    return;
  }
  const Mat2& m = adjoint ? g.adj2 : g.m2;
  const unsigned q = qubits[0];
  // Negligible off-diagonal entries mean the matrix only scales the two halves of each pair, so
  // the diagonal kernel is used.
  if (small(m.m[1]) && small(m.m[2])) return sv::apply_diag1_inplace(s, len, q, m.m[0], m.m[3], parallel);
  // Zero diagonal and unit off-diagonal entries form an X, applied as an exchange of pair members;
  // deviations below the tolerance are dropped.
  if (small(m.m[0]) && small(m.m[3]) && small(m.m[1] - 1.0) && small(m.m[2] - 1.0))
    return sv::inplace_swap_pairs(s, len, q, parallel);
  apply_1q_inplace(s, len, q, m, parallel);
}

void copy_slice_par(cd* dst, const cd* src, uint64_t len, bool parallel) {
  // term_chunk keeps vectors below 65536 amplitudes, and serial calls, in one memcpy.
  core::for_chunks(len, term_chunk(len, parallel), parallel, [&](uint64_t start, uint64_t n) {
    std::memcpy(static_cast<void*>(dst + start), src + start, n * sizeof(cd));
  });
}

namespace {

// The pair's share of <a|P|b>, short of the factor i for Y (see finish).
template <uint8_t kCode>
inline cd pair_term(cd a0, cd a1, cd b0, cd b1) {
  if constexpr (kCode == kPauliX) {
    // With B = conj(a1) b0 and A = conj(a0) b1, X gives A + B; Y gives i(B - A) because Y b = (-i
    // b1, i b0); Z gives conj(a0) b0 - conj(a1) b1.
    return std::conj(a0) * b1 + std::conj(a1) * b0;
  } else if constexpr (kCode == kPauliY) {
    return std::conj(a1) * b0 - std::conj(a0) * b1;
  } else {
    return std::conj(a0) * b0 - std::conj(a1) * b1;
  }
}

template <uint8_t kCode, bool kUpdate>
cd backward_scalar(cd* psi, cd* phi, uint64_t s, uint64_t begin, uint64_t end, const Mat2& m) {
  cd acc = 0;
  // Each block of 2s holds s pairs (i, i + s); a trailing partial block is skipped.
  for (uint64_t b = begin; b + 2 * s <= end; b += 2 * s) {
    for (uint64_t i = b; i < b + s; ++i) {
      const cd p0 = psi[i], p1 = psi[i + s], f0 = phi[i], f1 = phi[i + s];
      // The term uses the values read before phi and psi are overwritten, so it belongs to the
      // state before this step; code 0 compiles it out.
      if constexpr (kCode != 0) acc += pair_term<kCode>(f0, f1, p0, p1);
      phi[i] = m.m[0] * f0 + m.m[1] * f1;
      phi[i + s] = m.m[2] * f0 + m.m[3] * f1;
      if constexpr (kUpdate) {
        psi[i] = m.m[0] * p0 + m.m[1] * p1;
        psi[i + s] = m.m[2] * p0 + m.m[3] * p1;
      }
    }
  }
  return acc;
}

// Completes a sum of pair terms (the factor i of Y).
cd finish_pair_sum(uint8_t code, cd sum) { return code == kPauliY ? cd(-sum.imag(), sum.real()) : sum; }

}  // namespace

cd dot_one_pauli_scalar(uint8_t code, const cd* a, const cd* b, uint64_t s, uint64_t begin, uint64_t end) {
  const cd sum = with_code(code, [&](auto c) {
    cd acc = 0;
    if constexpr (c() != 0)
      for (uint64_t k = begin; k + 2 * s <= end; k += 2 * s)
        for (uint64_t i = k; i < k + s; ++i) acc += pair_term<c()>(a[i], a[i + s], b[i], b[i + s]);
    return acc;
  });
  return finish_pair_sum(code, sum);
}

double backward_pairs_scalar(uint8_t code, cd* psi, bool update_psi, cd* phi, uint64_t s, uint64_t begin,
                             uint64_t end, const Mat2& m) {
  const cd sum = with_code(code, [&](auto c) {
    return update_psi ? backward_scalar<c(), true>(psi, phi, s, begin, end, m)
                      : backward_scalar<c(), false>(psi, phi, s, begin, end, m);
  });
  // Only the imaginary part after the factor i is kept; for Y this is the real part of the raw
  // sum.
  return finish_pair_sum(code, sum).imag();
}

cd dot_one_pauli_blocks(uint8_t code, const cd* a, const cd* b, uint64_t s, uint64_t begin, uint64_t end) {
  // The CPU check runs on every call, so either form can serve any call and results differ only by
  // rounding.
  if (!core::simd_enabled()) return dot_one_pauli_scalar(code, a, b, s, begin, end);
  return finish_pair_sum(code, avx2::dot_pairs(code, a, b, s, begin, end));
}

double backward_pairs(uint8_t code, cd* psi, bool update_psi, cd* phi, uint64_t s, uint64_t begin, uint64_t end,
                      const Mat2& m) {
  if (!core::simd_enabled()) return backward_pairs_scalar(code, psi, update_psi, phi, s, begin, end, m);
  return avx2::backward_pairs(code, psi, update_psi, phi, s, begin, end, m);
}

}  // namespace zl::grad
