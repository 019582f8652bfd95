// Two-phase sampling of all qubits in the computational basis.  One pass
// over a private copy of the tableau turns each qubit into a plan entry:
// either a fresh random bit, or a constant plus the parity of earlier random
// bits.  Shots then only draw their random bits and evaluate the plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stab/tableau.hpp"

namespace zl::stab {

struct PlanEntry {
  bool random = false;
  bool constant = false;  // Determined: the outcome when no mask bit is set
  uint32_t index = 0;     // Random: its random-bit index; Determined: its mask slot
};

struct SamplePlan {
  size_t n = 0;
  uint32_t random_count = 0;  // R
  size_t mask_words = 0;      // ceil(R / 64)
  std::vector<PlanEntry> entries;  // one per qubit, in qubit order
  std::vector<uint64_t> masks;     // mask_words per Determined entry, over random-bit indices

  const uint64_t* mask(const PlanEntry& e) const { return masks.data() + e.index * mask_words; }
};

// Measures qubits 0 … n-1 in order on a copy; the tableau is not changed.
SamplePlan build_sample_plan(const ColumnView& tableau);

// Shot t uses the generator keyed from seed + t (mod 2^64) and takes one
// 32-bit word per Random entry, its top bit being the outcome.  Shots are
// spread over the worker pool; the counts do not depend on how.
SampleCounts run_sample_plan(const SamplePlan& plan, uint64_t shots, uint64_t seed);

}  // namespace zl::stab
