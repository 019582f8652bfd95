// Phase-polynomial instructions: amplitude x times e^(i theta(x)), walked in
// Gray-code order so that each step changes theta by one qubit's term.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sv/plan.hpp"

namespace zl::sv {

// Table form: per qubit m with t_m <= 4 coupling partners, the step
// rotations for every value v of the partners' bits:
//   entry m*32 + v           = (cos phi, -sin phi)   (bit m becomes 0)
//   entry m*32 + 2^t_m + v   = (cos phi,  sin phi)   (bit m becomes 1)
// phi(m, v) = lin[m] + sum_{bit j of v} quad[m*n + p_j].
struct PhaseFast {
  std::vector<unsigned> nb_count;
  std::vector<std::array<unsigned, 4>> nb_pos;
  std::vector<double> sin_tab, cos_tab;
};

// theta(x) summed directly from the plan.
double phase_at(const PhasePlan& p, uint64_t x);

// Nothing when a qubit has more than four partners (or n >= 64).
std::optional<PhaseFast> build_phase_fast(const PhasePlan& p);

// One slice of length len (a power of two) starting at the aligned global
// index base.
void apply_phase_run(const PhasePlan& p, cd* a, uint64_t len, uint64_t base);
// Single precision: angles summed in double, each step rotation rounded to
// float and evaluated in float; anchors evaluated in double.
void apply_phase_run(const PhasePlan& p, cf* a, uint64_t len, uint64_t base);
void apply_phase_run_fast(const PhasePlan& p, const PhaseFast& f, cd* a, uint64_t len,
                          uint64_t base);

// The driver's choice of form: the table form unless ZL_PHASE_TABLE is "0",
// n >= 64 or a qubit has more than four partners.
std::optional<PhaseFast> phase_table_for(const PhasePlan& p);

// One slice in the chosen form.
inline void apply_phase_slice(const PhasePlan& p, const std::optional<PhaseFast>& fast, cd* a,
                              uint64_t len, uint64_t base) {
  if (fast) {
    apply_phase_run_fast(p, *fast, a, len, base);
  } else {
    apply_phase_run(p, a, len, base);
  }
}

// The whole buffer, chunked by the default chunk in parallel mode.
void apply_phase_inplace(const PhasePlan& p, cd* a, uint64_t len, bool parallel);
// Single precision: the plain walk only (angles summed in double, steps
// rotated in single precision, anchors every 256 steps in double).
void apply_phase_inplace(const PhasePlan& p, cf* a, uint64_t len, bool parallel);

}  // namespace zl::sv
