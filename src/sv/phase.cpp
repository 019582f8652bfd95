/*
 * Multiplies each amplitude x of a state slice by e^(i theta(x)) for a phase polynomial, without
 * evaluating theta at every index. A slice is walked in Gray-code order, so each step flips one
 * bit m. The phase then changes by one rotation, taken either from step_angle or from the cos/sin
 * tables built into PhaseFast when no qubit has more than four coupling partners. A compensated
 * Phasor accumulates these rotations and is rebuilt from phase_at every 256 steps. The
 * double-precision whole-buffer entry point picks the form once and shares it across chunks, while
 * the single-precision one always uses the plain walk.
 */
#include "sv/phase.hpp"

#include <bit>
#include <cmath>

#include "core/env.hpp"
#include "core/parallel.hpp"
#include "sv/state.hpp"

namespace zl::sv {

// Reads only the upper triangle (j < k) of quad, with O(n^2) work per call. For example, with n =
// 3 and x = 0b101 the result is global + lin[0] + lin[2] + quad[0*3 + 2].
double phase_at(const PhasePlan& p, uint64_t x) {
  double theta = p.global;
  for (unsigned j = 0; j < p.n; ++j) {
    if (!((x >> j) & 1)) continue;
    theta += p.lin[j];
    for (unsigned k = j + 1; k < p.n; ++k)
      if ((x >> k) & 1) theta += p.quad[j * p.n + k];
  }
  return theta;
}

std::optional<PhaseFast> build_phase_fast(const PhasePlan& p) {
  // Tables are only built below 64 qubits, the same limit phase_table_for checks.
  if (p.n >= 64) return std::nullopt;
  PhaseFast f;
  f.nb_count.assign(p.n, 0);
  f.nb_pos.assign(p.n, {0, 0, 0, 0});
  // Scans the whole row m, which works on either triangle because quad is symmetric. Partners are
  // collected in ascending k, and partner j becomes bit j of the table index v used by
  // apply_phase_run_fast.
  for (unsigned m = 0; m < p.n; ++m)
    for (unsigned k = 0; k < p.n; ++k) {
      if (k == m || p.quad[m * p.n + k] == 0.0) continue;  // NaN counts as a partner
      // A fifth partner would need more than 2^4 entries per bit value, so the table form is
      // abandoned.
      if (f.nb_count[m] == 4) return std::nullopt;
      f.nb_pos[m][f.nb_count[m]++] = k;
    }
  // Each qubit owns 32 slots. The first 2^t hold the rotation for bit m becoming 0 and the next
  // 2^t for it becoming 1, and slots beyond 2^(t+1) stay zero.
  f.sin_tab.assign(32 * p.n, 0.0);
  f.cos_tab.assign(32 * p.n, 0.0);
  for (unsigned m = 0; m < p.n; ++m) {
    const unsigned t = f.nb_count[m];
    // For t = 2 and v = 0b10, phi = lin[m] + quad[m*n + nb_pos[m][1]].
    for (unsigned v = 0; v < (1u << t); ++v) {
      double phi = p.lin[m];
      for (unsigned j = 0; j < t; ++j)
        if ((v >> j) & 1) phi += p.quad[m * p.n + f.nb_pos[m][j]];
      const double c = std::cos(phi), s = std::sin(phi);
      f.cos_tab[m * 32 + v] = c;
      // Clearing bit m removes phi from theta, so the rotation is by -phi: cosine unchanged, sine
      // negated.
      f.sin_tab[m * 32 + v] = -s;
      f.cos_tab[m * 32 + (1u << t) + v] = c;
      f.sin_tab[m * 32 + (1u << t) + v] = s;
    }
  }
  return f;
}

namespace {

// Running phasor with the rounding errors of its products carried along;
// anchors are evaluated in double precision whatever R is.
template <typename R>
struct Phasor {
  // re_err and im_err carry the low-order parts of the products that rounding dropped, and value()
  // adds them back.
  R re, im, re_err = 0, im_err = 0;

  explicit Phasor(double theta) : re(static_cast<R>(std::cos(theta))), im(static_cast<R>(std::sin(theta))) {}

  // Multiplies (re + i im) by (c + i s). Each fma recovers the exact rounding error of the
  // matching product, and the new error terms are summed separately from the main parts.
  void rotate(R c, R s) {
    const R p1 = re * c, e1 = std::fma(re, c, -p1);
    const R p2 = im * s, e2 = std::fma(im, s, -p2);
    const R p3 = re * s, e3 = std::fma(re, s, -p3);
    const R p4 = im * c, e4 = std::fma(im, c, -p4);
    // The error already carried is rotated by the same (c, s), so re + re_err keeps tracking the
    // rotated value.
    const R carry_re = re_err * c - im_err * s;
    const R carry_im = re_err * s + im_err * c;
    re = p1 - p2;
    im = p3 + p4;
    re_err = (e1 - e2) + carry_re;
    im_err = (e3 + e4) + carry_im;
  }

  std::complex<R> value() const { return {re + re_err, im + im_err}; }
};

// Bounds the accumulated rotation error to at most 255 steps between anchors, each anchor costing
// one O(n^2) phase_at.
constexpr uint64_t kReanchor = 256;

// The Gray-code walk shared by every form; step(m, index, bit) gives the
// rotation (cos, sin) for flipping bit m to `bit` at the new index.
template <typename R, typename Step>
void walk(const PhasePlan& p, std::complex<R>* a, uint64_t len, uint64_t base, Step&& step) {
  if (len == 0) return;
  // Position 0 of the slice is global index base, since g(0) = 0.
  Phasor<R> ph(phase_at(p, base));
  a[0] *= ph.value();
  for (uint64_t i = 1; i < len; ++i) {
    // The Gray codes of i-1 and i differ only in bit countr_zero(i). For example, g(3) = 0b010 and
    // g(4) = 0b110, so step i = 4 flips bit 2 to 1. The slice length must be a power of two so
    // that every g stays below len.
    const uint64_t g = i ^ (i >> 1);
    const uint64_t index = base + g;
    // At multiples of 256 the phase is recomputed from scratch instead of rotated, discarding the
    // accumulated error.
    if (i % kReanchor == 0) {
      ph = Phasor<R>(phase_at(p, index));
    } else {
      const unsigned m = static_cast<unsigned>(std::countr_zero(i));
      // Because base is aligned, bit m of g is also bit m of index, so bit is the new value of
      // that bit.
      const uint64_t bit = (g >> m) & 1;
      auto [c, s] = step(m, index, bit);
      ph.rotate(c, s);
    }
    a[g] *= ph.value();
  }
}

// The signed step angle for flipping bit m to `bit`, summed in double.
double step_angle(const PhasePlan& p, unsigned m, uint64_t index, uint64_t bit) {
  // delta is the change in theta when bit m goes from 0 to 1 with the other bits of index fixed.
  // It is lin[m] plus quad[m][k] for every other set bit k. The loop clears the lowest set bit
  // each time, so it costs popcount(index) iterations.
  double delta = p.lin[m];
  const double* row = &p.quad[static_cast<size_t>(m) * p.n];
  for (uint64_t rest = index & ~(uint64_t{1} << m); rest; rest &= rest - 1) delta += row[std::countr_zero(rest)];
  // Clearing the bit subtracts the same delta.
  return bit ? delta : -delta;
}

}  // namespace

void apply_phase_run(const PhasePlan& p, cd* a, uint64_t len, uint64_t base) {
  // cos and sin are evaluated in double at every non-anchor step.
  walk<double>(p, a, len, base, [&](unsigned m, uint64_t index, uint64_t bit) {
    const double angle = step_angle(p, m, index, bit);
    return std::pair{std::cos(angle), std::sin(angle)};
  });
}

void apply_phase_run(const PhasePlan& p, cf* a, uint64_t len, uint64_t base) {
  walk<float>(p, a, len, base, [&](unsigned m, uint64_t index, uint64_t bit) {
    // The angle is summed in double, then rounded to float before the float cos and sin.
    const float angle = static_cast<float>(step_angle(p, m, index, bit));
    return std::pair{std::cos(angle), std::sin(angle)};
  });
}

void apply_phase_run_fast(const PhasePlan& p, const PhaseFast& f, cd* a, uint64_t len,
                          uint64_t base) {
  walk<double>(p, a, len, base, [&](unsigned m, uint64_t index, uint64_t bit) {
    const unsigned t = f.nb_count[m];
    unsigned v = 0;
    // Gathers the partner bits of the new index in the same nb_pos order used when the table was
    // built. Bit m is never a partner, so v is the same before and after the flip.
    for (unsigned j = 0; j < t; ++j) v |= static_cast<unsigned>((index >> f.nb_pos[m][j]) & 1) << j;
    // For example, t = 3, v = 5 and bit = 1 give slot m*32 + 13, which lies in the "becomes 1"
    // half.
    const size_t e = m * 32 + v + (bit << t);
    return std::pair{f.cos_tab[e], f.sin_tab[e]};
  });
}

std::optional<PhaseFast> phase_table_for(const PhasePlan& p) {
  // Yields nothing when the variable is "0", when n >= 64, or when build_phase_fast itself gives
  // up.
  if (core::env::equals("ZL_PHASE_TABLE", "0") || p.n >= 64) return std::nullopt;
  return build_phase_fast(p);
}

void apply_phase_inplace(const PhasePlan& p, cd* a, uint64_t len, bool parallel) {
  // The table is built once per call and shared read-only by every chunk. Each chunk re-anchors at
  // its own base, so chunks need no shared walking state.
  const std::optional<PhaseFast> fast = phase_table_for(p);
  chunked(a, len, default_chunk(len), parallel,
          [&](cd* s, uint64_t n, uint64_t base) { apply_phase_slice(p, fast, s, n, base); });
}

void apply_phase_inplace(const PhasePlan& p, cf* a, uint64_t len, bool parallel) {
  // No table form exists for single precision, so every chunk runs the plain walk.
  chunked(a, len, default_chunk(len), parallel,
          [&](cf* s, uint64_t n, uint64_t base) { apply_phase_run(p, s, n, base); });
}

}  // namespace zl::sv
