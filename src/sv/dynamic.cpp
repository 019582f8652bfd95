// Dynamic circuits: every shot replays the circuit with collapse at each
// measurement and reset and classical feed-forward.
#include <cmath>
#include <cstring>

#include "core/error.hpp"
#include "core/format.hpp"
#include "core/rng.hpp"
#include "sv/apply.hpp"
#include "sv/driver.hpp"
#include "sv/plan_build.hpp"
#include "sv/state.hpp"

namespace zl::sv {

namespace {

// Unitary steps apply a matrix built once before the shots; Measure, MeasureAll and Reset each
// take draws from the shot's random stream.
enum class StepKind { Unitary, Measure, MeasureAll, Reset };

// One executable operation, flattened from the DAG once so every shot replays the same list
// without rebuilding matrices or shapes.
struct Step {
  StepKind kind;
  // Points into the dag, which must outlive the step list; read for the condition and the
  // classical bits.
  const ir::QuantumOp* op;
  core::Matrix matrix;  // Unitary steps only
  std::vector<unsigned> qubits;
  GateShape shape = GateShape::Matrix;
};

// Walks the DAG in topological order, skipping Input, Output and Barrier nodes; a Measure or Reset
// with no qubit is a fatal error here, before any shot runs.
std::vector<Step> steps_of(const ir::QuantumDAG& dag) {
  using ir::OpKind;
  std::vector<Step> steps;
  for (ir::NodeIndex idx : dag.topological_order()) {
    const ir::QuantumOp& op = dag.node(idx);
    const OpKind kind = op.op_type.kind();
    if (kind == OpKind::Input || kind == OpKind::Output || kind == OpKind::Barrier) continue;
    Step s{StepKind::Unitary, &op, {}, {op.qubits.begin(), op.qubits.end()}};
    if (kind == OpKind::Measure) {
      s.kind = StepKind::Measure;
    } else if (kind == OpKind::MeasureAll) {
      s.kind = StepKind::MeasureAll;
    } else if (kind == OpKind::Reset) {
      s.kind = StepKind::Reset;
    } else {
      // A gate with no qubits is dropped before checked_matrix is called on it.
      if (op.qubits.empty()) continue;
      s.matrix = checked_matrix(op);
      s.shape = gate_shape(op);
    }
    if ((s.kind == StepKind::Measure || s.kind == StepKind::Reset) && s.qubits.empty())
      core::fatal(core::fmt("{} without a qubit", op.op_type.name()));
    steps.push_back(std::move(s));
  }
  return steps;
}

// Measures qubit q: one draw, collapse, renormalise.  Returns the outcome.
unsigned measure(cd* a, uint64_t len, unsigned q, core::ChaChaRng& rng) {
  const uint64_t bit = uint64_t{1} << q;
  double p0 = 0.0;
  for (uint64_t i = 0; i < len; ++i)
    if (!(i & bit)) p0 += std::norm(a[i]);
  // Outcome 0 when the draw falls below p0; for example p0 = 0.25 and a draw of 0.6 give outcome 1
  // and scale 1/sqrt(0.75).
  const unsigned outcome = rng.uniform() < p0 ? 0 : 1;
  const double scale = 1.0 / std::sqrt(outcome == 0 ? p0 : 1.0 - p0);
  for (uint64_t i = 0; i < len; ++i) {
    // Zeroes each amplitude whose qubit bit disagrees with the outcome and rescales the rest, so
    // the survivors again sum to one.
    if (((i & bit) != 0) != (outcome == 1)) {
      a[i] = 0.0;
    } else {
      a[i] *= scale;
    }
  }
  return outcome;
}

// Both condition reads and measurement writes go through here, so an out-of-range classical bit is
// fatal instead of an out-of-bounds access.
uint64_t& reg_bit(std::vector<uint64_t>& reg, uint64_t bit) {
  if (bit >= reg.size()) core::fatal(core::fmt("Classical bit {} out of range", bit));
  return reg[bit];
}

// One final draw from the shot's state, as in shot sampling.
uint64_t final_draw(const cd* a, uint64_t len, core::ChaChaRng& rng) {
  // The total is taken rather than assumed to be 1, and the draw is scaled by it, so rounding
  // drift after many steps does not bias the draw.
  double total = 0.0;
  for (uint64_t i = 0; i < len; ++i) total += a[i].imag() * a[i].imag() + a[i].real() * a[i].real();
  const double u = rng.uniform() * total;
  double acc = 0.0;
  for (uint64_t i = 0; i < len; ++i) {
    const double next = acc + (a[i].imag() * a[i].imag() + a[i].real() * a[i].real());
    // For probabilities 0.5 and 0.5 with u = 0.7: index 0 gives next = 0.5, which is not above u;
    // index 1 gives 1.0, so index 1 is returned.
    if (next > u) return i;
    acc = next;
  }
  // Reached only if rounding leaves u at or above the last running sum.
  return len - 1;
}

}  // namespace

std::unordered_map<uint64_t, uint64_t> simulate_dynamic(const ir::QuantumDAG& dag, uint64_t shots,
                                                        uint64_t seed) {
  // Capacity is checked before 1 << n is formed.
  check_capacity(dag.n_qubits());
  const unsigned n = static_cast<unsigned>(dag.n_qubits());
  const std::vector<Step> steps = steps_of(dag);
  std::unordered_map<uint64_t, uint64_t> counts;
  // With zero shots the map is empty, but steps_of has already run, so malformed measures and
  // resets still raise fatal errors.
  if (shots == 0) return counts;
  const uint64_t len = uint64_t{1} << n;
  const bool parallel = parallel_mode(n);
  // One state buffer and one classical register serve all shots; both are cleared at the top of
  // each shot.
  core::AlignedBuffer<cd> state(len);
  std::vector<uint64_t> reg(dag.n_cbits());
  core::ChaChaRng rng(seed);
  for (uint64_t shot = 0; shot < shots; ++shot) {
    std::memset(static_cast<void*>(state.data()), 0, len * sizeof(cd));
    state[0] = 1.0;
    std::fill(reg.begin(), reg.end(), 0);
    cd* a = state.data();
    for (const Step& s : steps) {
      // MeasureAll ignores any condition; every other step is skipped when the condition bit
      // differs from the required value.
      if (s.kind != StepKind::MeasureAll && s.op->condition) {
        if (reg_bit(reg, s.op->condition->cbit) != s.op->condition->value) continue;
      }
      switch (s.kind) {
        case StepKind::Unitary:
          apply_matrix_inplace(a, len, s.shape, s.qubits, s.matrix, parallel);
          break;
        case StepKind::Measure: {
          // Writes to the first classical bit if there is one, otherwise to the classical bit
          // numbered like the measured qubit.
          const uint64_t target = s.op->classical_bits.empty() ? s.qubits[0] : s.op->classical_bits[0];
          uint64_t& slot = reg_bit(reg, target);
          slot = measure(a, len, s.qubits[0], rng);
          break;
        }
        case StepKind::MeasureAll:
          // Qubit q goes to classical bit q, so fewer classical bits than qubits is fatal.
          for (unsigned q = 0; q < n; ++q) {
            uint64_t& slot = reg_bit(reg, q);
            slot = measure(a, len, q, rng);
          }
          break;
        case StepKind::Reset:
          // Reset measures first and, on outcome 1, swaps the amplitude pairs across the qubit's
          // bit, leaving it in 0; the outcome is not recorded.
          if (measure(a, len, s.qubits[0], rng) == 1) inplace_swap_pairs(a, len, s.qubits[0], parallel);
          break;
      }
    }
    // The counted key is the basis index from one more draw on the final state, not the classical
    // register.
    ++counts[final_draw(a, len, rng)];
  }
  return counts;
}

}  // namespace zl::sv
