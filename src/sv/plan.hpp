// The simulation plan: a flat list of typed instructions run in order on
// one state buffer.
#pragma once

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "core/linalg.hpp"
#include "sv/apply.hpp"
#include "sv/passes.hpp"

namespace zl::ir {
class QuantumDAG;
struct QuantumOp;
}  // namespace zl::ir

namespace zl::sv {

// Direct application of ops[op_index].
struct GateInst {
  uint32_t op_index;
};

struct Diag1Inst {
  cd d0, d1;
  unsigned qubit;
};

struct Diag2Inst {
  std::array<cd, 4> diag;  // index 2*b(q0) + b(q1)
  unsigned q0, q1;
};

// theta(x) = global + sum_{x_j} lin[j] + sum_{j<k, x_j x_k} quad[j*n + k]
struct PhasePlan {
  std::vector<double> lin;
  std::vector<double> quad;  // n*n, symmetric, zero diagonal
  double global = 0.0;
  unsigned n = 0;
};

struct PhaseInst {
  PhasePlan plan;
};

// Diagonal factor on local bits a, c of a fused block:
// local index b is multiplied by table[2*bit(b, a) + bit(b, c)].
struct DiagStage {
  std::array<cd, 4> table;
  uint8_t a, c;
};

constexpr unsigned kMaxFused = 10;

// Tensor product of one 2x2 factor per qubit (factor j on local bit j,
// qubits ascending), with diagonal stages before and after.
struct FusedInst {
  std::array<unsigned, kMaxFused> qubit_slots{};
  uint8_t k = 0;
  std::vector<Mat2> factors;
  std::vector<DiagStage> pre_stages, post_stages;

  unsigned qubit(unsigned j) const { return qubit_slots[j]; }
  void push(unsigned q, const Mat2& m) {
    qubit_slots[k++] = q;
    factors.push_back(m);
  }
};

// x -> F(x), F linear over GF(2); F(e_j) = forward_cols[j].
struct PermInst {
  std::vector<uint64_t> forward_cols;
  std::vector<unsigned> touched;
  std::vector<uint64_t> gather_tables;  // 256 words per byte of the index, for F^-1
};

using SimInst = std::variant<GateInst, Diag1Inst, Diag2Inst, PhaseInst, FusedInst, PermInst>;

struct PlanOp {
  const ir::QuantumOp* op;  // points into the circuit, which outlives the plan
  core::Matrix matrix;
  std::vector<unsigned> qubits;
  bool is_cnot = false;
  GateShape shape = GateShape::Matrix;  // Matrix once one-qubit gates are multiplied in
};

struct SimPlan {
  std::vector<PlanOp> ops;
  std::vector<SimInst> insts;
};

}  // namespace zl::sv
