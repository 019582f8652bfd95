// Plan rewriting passes, run in this order by build_sim_plan: one-qubit
// gates into lone two-qubit gates (on the operations), then layer fusion,
// CNOT-run permutations, diagonal folding, diagonal clustering (on the
// instructions).  Each writes a new list with the same unitary.
#pragma once

#include <vector>

#include "sv/plan.hpp"

namespace zl::sv {

// Step 2b, on the merged operations: one-qubit gates next to a two-qubit
// gate that is not diagonal are multiplied into its matrix (they share its
// wires), so a layer of pairs costs one dense pass per pair instead of a
// fused layer plus a pass per gate.  CNOTs within two places of another
// CNOT keep their shape: runs become permutations, CX-D-CX diagonals.
std::vector<PlanOp> absorb_1q_into_2q(std::vector<PlanOp> ops, unsigned n);

// One-qubit layers (one-qubit Gates and Diag1s on distinct qubits) become
// Fused blocks of at most k qubits.
std::vector<SimInst> fuse_1q_blocks(const std::vector<SimInst>& in, const std::vector<PlanOp>& ops,
                                    unsigned k);

// Runs of at least four consecutive CNOT Gates become Perm instructions
// (identity runs vanish).
std::vector<SimInst> merge_cnot_runs(const std::vector<SimInst>& in, const std::vector<PlanOp>& ops,
                                     unsigned n);

// Diag2s move into neighbouring Fused blocks as stages.
std::vector<SimInst> fold_diags_into_fused(const std::vector<SimInst>& in);

// Clusters of at least min_run commuting unit-modulus diagonals become one
// Phase instruction.
std::vector<SimInst> cluster_commuting_diags(const std::vector<SimInst>& in,
                                             const std::vector<PlanOp>& ops, unsigned n,
                                             unsigned min_run);

// The permutation of a CNOT sequence on n qubits (exposed for tests).
PermInst perm_from_cnots(const std::vector<std::pair<unsigned, unsigned>>& cnots, unsigned n);

}  // namespace zl::sv
