/*
 * Applies one operation to a state vector in place, in double (cd) or single (cf) precision.
 * apply_matrix inspects the double-precision matrix, or for CNOT, CCX and CSWAP only the kind, and
 * routes to the cheapest kernel: a diagonal pass, an exact pair exchange, a strided 2x2 update,
 * run swaps, a vector or scalar dense 4x4 update, or a gather-multiply-scatter for larger blocks.
 * Matrix entries are narrowed to the state's precision one by one as each kernel's arguments are
 * built. The kernels split their index range through chunked, for_each_index, for_chunks or
 * parallel_for, serially or across workers as the parallel flag says.
 */
#include "sv/apply.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "core/cpu.hpp"
#include "core/parallel.hpp"
#include "sv/dense2_avx2.hpp"
#include "sv/state.hpp"

namespace zl::sv {

namespace {

// Tests only the magnitude, so a tiny entry of any phase counts as zero.
bool small(cd z) { return std::abs(z) < kShapeTol; }

}  // namespace

// Only the leading dim x dim block is read, so a larger matrix passes when that block is diagonal;
// dim 0 or 1 returns true without reading anything.
bool off_diagonal_small(const core::Matrix& m, Eigen::Index dim) {
  for (Eigen::Index r = 0; r < dim; ++r)
    for (Eigen::Index c = 0; c < dim; ++c)
      if (r != c && !small(m(r, c))) return false;
  return true;
}

template <typename C>
void apply_diag1_inplace(C* s, uint64_t len, unsigned q, C d0, C d1, bool parallel) {
  // Each chunk's pass receives its global start as base, so it can read bit q of the global index
  // while seeing only a slice.
  chunked(s, len, default_chunk(len), parallel,
          [&](C* p, uint64_t n, uint64_t base) { diag1_pass(p, n, base, q, d0, d1); });
}

template <typename C>
void apply_diag2_inplace(C* s, uint64_t len, unsigned q0, unsigned q1, const C diag[4],
                         bool parallel) {
  chunked(s, len, default_chunk(len), parallel,
          [&](C* p, uint64_t n, uint64_t base) { diag2_pass(p, n, base, q0, q1, diag); });
}

template <typename C>
void inplace_swap_pairs(C* s, uint64_t len, unsigned q, bool parallel) {
  // Blocks of 2^(q+1) amplitudes: the lower half has bit q clear and the upper half has it set, so
  // swapping the halves applies the exchange. For q = 1 the block is 4 and indices 0,1 trade with
  // 2,3. A qubit at or beyond the state's width leaves it untouched.
  const uint64_t half = uint64_t{1} << q, block = half << 1;
  if (len < block) return;
  core::for_each_index(static_cast<int64_t>(len / block), parallel, [&](int64_t b) {
    const uint64_t start = static_cast<uint64_t>(b) * block;
    swap_runs(s, start, start + half, half);
  });
}

template <typename C>
void inplace_1q_general(C* s, uint64_t len, unsigned q, const Mat2T<C>& m, bool parallel) {
  const uint64_t stride = uint64_t{1} << q;
  // The chunk size never drops below one 2^(q+1) block, so both members of each pair, stride
  // apart, fall in the same chunk; the base is unused because pair_pass works on local offsets.
  chunked(s, len, std::max(default_chunk(len), 2 * stride), parallel,
          [&](C* p, uint64_t n, uint64_t) { pair_pass(p, n, stride, m); });
}

template <typename C>
void inplace_cnot(C* s, uint64_t len, unsigned c, unsigned t, bool parallel) {
  const unsigned lo = std::min(c, t), hi = std::max(c, t);
  // The state must reach bit hi, i.e. hold at least 2^(hi+1) amplitudes, else nothing happens.
  if (len < (uint64_t{2} << hi)) return;
  // Each index splits into outer bits above hi, middle bits between lo and hi, and a run of 2^lo
  // below lo; the amplitudes to swap therefore form contiguous runs.
  const uint64_t n_outer = len >> (hi + 1);
  const uint64_t n_middle = uint64_t{1} << (hi - lo - 1);
  const uint64_t run = uint64_t{1} << lo;
  const uint64_t cbit = uint64_t{1} << c, tbit = uint64_t{1} << t;
  auto run_start = [&](uint64_t outer, uint64_t middle) {
    // Places outer and middle around zero bits at lo and hi and sets the control bit, giving the
    // start of a run with control 1 and target 0. For c = 1, t = 3: runs of 2, two middles, starts
    // 2 and 6, swapped with 10 and 14.
    return (outer << (hi + 1)) + (middle << (lo + 1)) + cbit;
  };
  if (!parallel) {
    for (uint64_t o = 0; o < n_outer; ++o)
      for (uint64_t mid = 0; mid < n_middle; ++mid) {
        const uint64_t a = run_start(o, mid);
        swap_runs(s, a, a + tbit, run);
      }
    return;
  }
  // Runs are cut into pieces of at most 4096 so a wide run yields several tasks; run and sub are
  // powers of two, so subs divides exactly.
  const uint64_t sub = std::min<uint64_t>(run, 4096);
  const uint64_t subs = run / sub;
  const int64_t tasks = static_cast<int64_t>(n_outer * n_middle * subs);
  core::parallel_for(0, tasks, [&](int64_t task) {
    const uint64_t k = static_cast<uint64_t>(task);
    // The task index decomposes with the piece fastest, then middle, then outer, so each run piece
    // is swapped by exactly one task.
    const uint64_t sr = k % subs, mid = (k / subs) % n_middle, o = k / (subs * n_middle);
    const uint64_t a = run_start(o, mid) + sr * sub;
    swap_runs(s, a, a + tbit, sub);
  });
}

namespace {

// Vector forms of the dense two-qubit update: whole runs when the lower
// qubit spans at least a register, lane-varying coefficients when it lies
// inside one.  False when neither fits (single precision on qubits 0 and 1).
template <typename C>
bool dense2_vector(C* s, uint64_t len, unsigned q0, unsigned q1, const C m[16], bool parallel) {
  // lane_bits is log2 of the amplitudes per register: two doubles or four floats.
  constexpr unsigned lane_bits = std::is_same_v<C, cd> ? 1 : 2;
  const unsigned lo = std::min(q0, q1), hi = std::max(q0, q1);
  // hi below lane_bits puts both qubits inside one register, which neither vector form covers; the
  // state must also reach bit hi.
  if (!core::simd_enabled() || hi < lane_bits || len < (uint64_t{2} << hi)) return false;
  // Local index 2*bit(hi) + bit(lo): swap the middle two when q0 is the lower.
  C n[16];
  // When q0 > q1 the input order already matches 2*bit(hi)+bit(lo); otherwise local indices 1 and
  // 2 trade places in both rows and columns.
  constexpr unsigned swap_mid[4] = {0, 2, 1, 3};
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned c = 0; c < 4; ++c)
      n[4 * r + c] = q0 > q1 ? m[4 * r + c] : m[4 * swap_mid[r] + swap_mid[c]];
  // Tasks of 2048 amplitudes (512 groups, or 1024 low-half indices).
  if (lo >= lane_bits) {
    // Runs form over len/4 groups of four; the other branch walks len/2 low-half indices, each
    // paired with its partner 2^hi above.
    core::for_chunks(len / 4, 512, parallel,
                     [&](uint64_t g0, uint64_t count) { avx2::dense2_runs(s, g0, count, lo, hi, n); });
  } else {
    core::for_chunks(len / 2, 1024, parallel,
                     [&](uint64_t i0, uint64_t count) { avx2::dense2_low(s, i0, count, lo, hi, n); });
  }
  return true;
}

}  // namespace

template <typename C>
void inplace_2q_general(C* s, uint64_t len, unsigned q0, unsigned q1, const C m[16],
                        bool parallel) {
  if (len < 4) return;
  // When the vector path reports success the scalar loop below is skipped entirely.
  if (dense2_vector(s, len, q0, q1, m, parallel)) return;
  const std::array<unsigned, 2> sorted = {std::min(q0, q1), std::max(q0, q1)};
  const uint64_t b0 = uint64_t{1} << q0, b1 = uint64_t{1} << q1;
  auto group = [&](int64_t g) {
    // Zeros inserted at both qubit positions give the member with both bits 0; adding b1, b0 or
    // both gives local indices 1, 2 and 3 of 2*b(q0)+b(q1).
    const uint64_t base = insert_zero_bits(static_cast<uint64_t>(g), sorted);
    C* p0 = s + base;
    C* p1 = s + base + b1;
    C* p2 = s + base + b0;
    C* p3 = s + base + b0 + b1;
    // All four inputs are read before any write, since every output row depends on all of them.
    const C x0 = *p0, x1 = *p1, x2 = *p2, x3 = *p3;
    *p0 = m[0] * x0 + m[1] * x1 + m[2] * x2 + m[3] * x3;
    *p1 = m[4] * x0 + m[5] * x1 + m[6] * x2 + m[7] * x3;
    *p2 = m[8] * x0 + m[9] * x1 + m[10] * x2 + m[11] * x3;
    *p3 = m[12] * x0 + m[13] * x1 + m[14] * x2 + m[15] * x3;
  };
  core::for_each_index(static_cast<int64_t>(len / 4), parallel, group);
}

namespace {

// f(base) for every group of three qubits (zeros inserted at their positions).
template <typename F>
void for_groups3(uint64_t len, unsigned a, unsigned b, unsigned c, bool parallel, F&& f) {
  // Fewer than eight amplitudes cannot hold three qubits, so nothing runs.
  if (len < 8) return;
  std::array<unsigned, 3> sorted = {a, b, c};
  // insert_zero_bits receives the positions in ascending order; the three qubits must be distinct.
  std::sort(sorted.begin(), sorted.end());
  core::for_each_index(static_cast<int64_t>(len / 8), parallel,
                       [&](int64_t g) { f(insert_zero_bits(static_cast<uint64_t>(g), sorted)); });
}

}  // namespace

template <typename C>
void inplace_ccx(C* s, uint64_t len, unsigned c0, unsigned c1, unsigned t, bool parallel) {
  const uint64_t on = (uint64_t{1} << c0) | (uint64_t{1} << c1), tb = uint64_t{1} << t;
  // Only the member with both controls set is involved, trading with its target-set partner. For
  // controls 4 and 0 and target 9, base|17 swaps with base|529.
  for_groups3(len, c0, c1, t, parallel, [&](uint64_t base) { std::swap(s[base | on], s[base | on | tb]); });
}

template <typename C>
void inplace_cswap(C* s, uint64_t len, unsigned c, unsigned a, unsigned b, bool parallel) {
  const uint64_t cb = uint64_t{1} << c, ab = uint64_t{1} << a, bb = uint64_t{1} << b;
  // With the control set, the member with a set and b clear trades with the one with b set and a
  // clear; the other six members stay.
  for_groups3(len, c, a, b, parallel,
              [&](uint64_t base) { std::swap(s[base | cb | ab], s[base | cb | bb]); });
}

template <typename C>
void inplace_kq_general(C* s, uint64_t len, std::span<const unsigned> qubits, const C* m,
                        bool parallel) {
  const unsigned k = static_cast<unsigned>(qubits.size());
  const uint64_t dim = uint64_t{1} << k;
  // Zero qubits, or a state narrower than one block, leaves the state unchanged.
  if (k == 0 || len < dim) return;
  std::vector<unsigned> sorted(qubits.begin(), qubits.end());
  std::sort(sorted.begin(), sorted.end());
  // Local bit k-1-j stands for qubits[j] (the first qubit most significant).
  const std::vector<uint64_t> offset = group_offsets(std::vector<unsigned>(qubits.rbegin(), qubits.rend()));
  const int workers = parallel ? core::worker_count() : 1;
  // Each worker gets 2*dim slots, input then output, allocated once so the group lambda never
  // allocates.
  std::vector<C> scratch(static_cast<size_t>(workers) * 2 * dim);  // before any region
  auto group = [&](int64_t g, C* in) {
    // Results go to a separate output half because every row reads all inputs.
    C* out = in + dim;
    const uint64_t base = insert_zero_bits(static_cast<uint64_t>(g), sorted);
    for (uint64_t l = 0; l < dim; ++l) in[l] = s[base + offset[l]];
    for (uint64_t r = 0; r < dim; ++r) {
      const C* row = m + r * dim;
      C acc = 0;
      for (uint64_t c = 0; c < dim; ++c) acc += row[c] * in[c];
      out[r] = acc;
    }
    for (uint64_t l = 0; l < dim; ++l) s[base + offset[l]] = out[l];
  };
  const int64_t groups = static_cast<int64_t>(len / dim);
  if (parallel) {
    // A thread's slice is chosen by its thread number, so groups run by one thread reuse one slice
    // in turn.
    core::parallel_for(0, groups, [&](int64_t g) { group(g, scratch.data() + 2 * dim * omp_get_thread_num()); });
  } else {
    for (int64_t g = 0; g < groups; ++g) group(g, scratch.data());
  }
}

namespace {

template <typename C>
C narrow(cd z) {
  // Rounds each part to the state's component type; for cd the value passes through unchanged.
  return C(static_cast<typename C::value_type>(z.real()), static_cast<typename C::value_type>(z.imag()));
}

template <typename C>
void apply_matrix(C* s, uint64_t len, GateShape shape, std::span<const unsigned> q, const core::Matrix& m,
                  bool parallel) {
  auto at = [&](Eigen::Index r, Eigen::Index c) { return narrow<C>(m(r, c)); };
  switch (q.size()) {
    case 0:
      return;
    case 1: {
      // The diagonal test comes first, so a matrix near zero everywhere is also run as diagonal.
      if (off_diagonal_small(m, 2)) return apply_diag1_inplace(s, len, q[0], at(0, 0), at(1, 1), parallel);
      // Both diagonal entries near zero and both off-diagonal entries within tolerance of 1: the
      // exchange runs as a pure swap, exact with no rounding.
      if (small(m(0, 0)) && small(m(1, 1)) && small(m(0, 1) - 1.0) && small(m(1, 0) - 1.0))
        return inplace_swap_pairs(s, len, q[0], parallel);
      return inplace_1q_general(s, len, q[0], Mat2T<C>{{at(0, 0), at(0, 1), at(1, 0), at(1, 1)}}, parallel);
    }
    case 2: {
      // CNOT is recognised by kind alone and its matrix is not read; q[0] is the control and q[1]
      // the target.
      if (shape == GateShape::CNOT) return inplace_cnot(s, len, q[0], q[1], parallel);
      if (off_diagonal_small(m, 4)) {
        // Diagonal in local order 0..3 of 2*b(q0)+b(q1), passed with q0 and q1 as given.
        const C d[4] = {at(0, 0), at(1, 1), at(2, 2), at(3, 3)};
        return apply_diag2_inplace(s, len, q[0], q[1], d, parallel);
      }
      C rows[16];
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) rows[4 * r + c] = at(r, c);
      return inplace_2q_general(s, len, q[0], q[1], rows, parallel);
    }
    default: {
      // Three-qubit CCX and CSWAP route by kind; any other size, or a three-qubit matrix gate,
      // falls to the general kernel.
      if (q.size() == 3 && shape == GateShape::CCX) return inplace_ccx(s, len, q[0], q[1], q[2], parallel);
      if (q.size() == 3 && shape == GateShape::CSWAP) return inplace_cswap(s, len, q[0], q[1], q[2], parallel);
      // Copies the leading 2^k x 2^k block row-major in C precision for the general kernel.
      const Eigen::Index dim = Eigen::Index{1} << q.size();
      std::vector<C> rows(static_cast<size_t>(dim * dim));
      for (Eigen::Index r = 0; r < dim; ++r)
        for (Eigen::Index c = 0; c < dim; ++c) rows[static_cast<size_t>(r * dim + c)] = at(r, c);
      return inplace_kq_general(s, len, q, rows.data(), parallel);
    }
  }
}

}  // namespace

// Non-template entry points, one per precision, both forwarding to the shared template.
void apply_matrix_inplace(cd* s, uint64_t len, GateShape shape, std::span<const unsigned> q,
                          const core::Matrix& m, bool parallel) {
  apply_matrix(s, len, shape, q, m, parallel);
}

void apply_matrix_inplace(cf* s, uint64_t len, GateShape shape, std::span<const unsigned> q,
                          const core::Matrix& m, bool parallel) {
  apply_matrix(s, len, shape, q, m, parallel);
}

// Explicit instantiations for both precisions, so the templates declared in the header link from
// other files.
#define ZL_APPLY_INSTANTIATE(C)                                                                   \
  template void apply_diag1_inplace(C*, uint64_t, unsigned, C, C, bool);                        \
  template void inplace_swap_pairs(C*, uint64_t, unsigned, bool);                               \
  template void inplace_1q_general(C*, uint64_t, unsigned, const Mat2T<C>&, bool);              \
  template void inplace_cnot(C*, uint64_t, unsigned, unsigned, bool);                           \
  template void apply_diag2_inplace(C*, uint64_t, unsigned, unsigned, const C[4], bool);        \
  template void inplace_2q_general(C*, uint64_t, unsigned, unsigned, const C[16], bool);        \
  template void inplace_ccx(C*, uint64_t, unsigned, unsigned, unsigned, bool);                  \
  template void inplace_cswap(C*, uint64_t, unsigned, unsigned, unsigned, bool);                \
  template void inplace_kq_general(C*, uint64_t, std::span<const unsigned>, const C*, bool);
ZL_APPLY_INSTANTIATE(cd)
ZL_APPLY_INSTANTIATE(cf)
#undef ZL_APPLY_INSTANTIATE

}  // namespace zl::sv
