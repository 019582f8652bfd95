// Lowering a circuit into a simulation plan, and the planning switches.
#pragma once

#include "ir/dag.hpp"
#include "sv/plan.hpp"

namespace zl::sv {

struct PlanSwitches {
  unsigned fuse_k;       // < 2: no fusion
  bool perm;             // CNOT-run permutations
  bool fold;             // diagonal folding
  unsigned merge_min_run;
  bool absorb = false;   // one-qubit gates into lone two-qubit gates

  // Read from the environment at every plan build, for n qubits.
  static PlanSwitches from_env(unsigned n);
};

// The operation's matrix, checked to cover its k attached qubits (at least
// 2^k x 2^k); FatalError naming the operation otherwise.
core::Matrix checked_matrix(const ir::QuantumOp& op);

// Steps: collect, merge one-qubit runs, absorb them into lone two-qubit
// gates, lower (sandwich rule, diagonals),
// then fusion, CNOT permutations, folding and clustering as switched.
SimPlan build_sim_plan(const ir::QuantumDAG& dag);
SimPlan build_sim_plan(const ir::QuantumDAG& dag, const PlanSwitches& sw);

}  // namespace zl::sv
