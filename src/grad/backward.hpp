// The backward sweep of adjoint differentiation, run over tiles: runs of
// consecutive gates whose qubits fit in kTileQubits bits form a group, and
// each tile of 2^kTileQubits amplitudes of psi and phi is visited once per
// group with all of the group's gates applied while it sits in cache.  One
// pass over the vectors then serves a dozen gates, and a parallel run needs
// one fork and join per group instead of one per gate.
#pragma once

#include <cstdint>
#include <span>

#include "grad/sweep.hpp"

namespace zl::grad {

// 2^13 amplitudes of psi, phi and a cache slot stay within a core's L2;
// runs of 2^6 amplitudes (1 KiB) keep the gathers and scatters streaming.
constexpr unsigned kTileQubits = 13;
constexpr unsigned kTileLowBits = 6;

// Milliseconds spent on the groups with differentiable gates (generator
// products interleaved with the inverse steps), on the other groups, and on
// psi by gates too wide for a tile (their phi side counts with `other`).
struct BackwardTimes {
  double with_products = 0, other = 0, wide_psi = 0;
};

// ops in circuit order, visited last first.  For gate k: when it is
// differentiable, grads[name] += Im <phi|G|psi_k> with psi_k its cache slot
// (cache != nullptr) or psi itself; then phi <- U_k^dagger phi and, without a
// cache, psi <- U_k^dagger psi.  The partial products are added in a fixed
// order of tile ranges, so the result does not depend on `parallel`.
BackwardTimes backward_sweep(std::span<const GateOp> ops, cd* psi, cd* phi, cd* cache, unsigned n, bool parallel,
                             std::span<double> grads);

}  // namespace zl::grad
