// The single-precision lane: the same plan as the double-precision driver,
// run on complex64 amplitudes.
#pragma once

#include <span>
#include <vector>

#include "core/aligned.hpp"
#include "ir/dag.hpp"
#include "sv/plan.hpp"

namespace zl::sv {

// ZL_F32 == "1": simulate() runs this lane.  Read once.
bool f32_enabled();

// Final state in engine order as complex64.
core::AlignedBuffer<cf> simulate_f32(const ir::QuantumDAG& dag);

// Stage factor table in single precision (four padding entries).
std::vector<cf> build_stage_factors32(uint64_t dim, std::span<const DiagStage> stages);

// One kernel shape for every block size: per group.
void apply_fused_f32(cf* s, uint64_t len, const FusedInst& f, bool parallel);

}  // namespace zl::sv
