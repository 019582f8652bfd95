/*
 * Computes d Re<O>/d(name) by adjoint differentiation. collect_records picks the operations in
 * topological order and checks that every variable has a value. gate_ops binds them into GateOp
 * entries, giving each differentiable rotation a generator and a cache slot. adjoint_grad then
 * runs one forward sweep, applies the observable to get phi, and hands psi, phi and the cache (or
 * null) to backward_sweep, which adds into grads. In cache mode the forward sweep saves the state
 * after each differentiable gate into a thread_local buffer that is reused across calls.
 */
#include "grad/adjoint.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "core/aligned.hpp"
#include "core/env.hpp"
#include "core/error.hpp"
#include "core/format.hpp"
#include "core/parallel.hpp"
#include "grad/backward.hpp"
#include "sv/apply.hpp"
#include "sv/driver.hpp"
#include "sv/plan_build.hpp"
#include "sv/state.hpp"

namespace zl::grad {

namespace {

using ir::OpKind;

// Only measurements and barriers are skipped. Any other operation, even one without qubits,
// becomes a record and counts in the trace's gates total.
bool is_record(OpKind k) { return k != OpKind::Measure && k != OpKind::MeasureAll && k != OpKind::Barrier; }

// Generator Pauli of a rotation exp(-i theta G / 2) on its own number of qubits.
uint8_t generator_of(OpKind k, size_t n_qubits) {
  if (n_qubits == 1) {
    if (k == OpKind::Rx) return kPauliX;
    if (k == OpKind::Ry) return kPauliY;
    if (k == OpKind::Rz) return kPauliZ;
  } else if (n_qubits == 2) {
    if (k == OpKind::Rxx) return kPauliX;
    if (k == OpKind::Ryy) return kPauliY;
    if (k == OpKind::Rzz) return kPauliZ;
  }
  // 0 means no generator, so the gate gets no slot. A variable used only in such gates, as inside
  // CRx, keeps a gradient of 0.0.
  return 0;
}

Mat2 mat2(const core::Matrix& m) { return Mat2{{m(0, 0), m(0, 1), m(1, 0), m(1, 1)}}; }

// The records of the circuit in topological order and the sorted variable
// names of their parameters; MethodError when a name has no value.
std::vector<std::string> collect_records(const ir::QuantumDAG& dag, const ir::BindingMap& values,
                                         std::vector<const ir::QuantumOp*>& records) {
  std::vector<std::string> names;
  for (ir::NodeIndex idx : dag.topological_order()) {
    const ir::QuantumOp& op = dag.node(idx);
    if (!is_record(op.op_type.kind())) continue;
    records.push_back(&op);
    for (const ir::Parameter& p : op.op_type.parameters()) p.append_variable_names(names);
  }
  // Sort plus unique makes the names ascending and distinct, which the lower_bound in gate_ops
  // relies on. The missing list follows the same order.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string missing;
  for (const std::string& name : names) {
    if (values.contains(name)) continue;
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
  if (!missing.empty())
    throw core::MethodError(core::fmt(
        "no value provided for parameter(s): {}. Pass all parameter values via param_values= (the dag "
        "itself stays unbound)",
        missing));
  return names;
}

// Bound matrices, generators and cache slots of the records.  Operations
// without qubits are dropped (they act on nothing).
std::vector<GateOp> gate_ops(const std::vector<const ir::QuantumOp*>& records, const std::vector<std::string>& names,
                             const ir::BindingMap& values, uint64_t& n_diff) {
  std::vector<GateOp> ops;
  ops.reserve(records.size());
  n_diff = 0;
  for (const ir::QuantumOp* op : records) {
    if (op->qubits.empty()) continue;
    // The copy gets numeric matrices while the circuit op stays unbound. The unbound parameters
    // decide below whether the gate is differentiable.
    ir::QuantumOp bound = *op;
    bound.op_type = op->op_type.bind_params(values);
    const core::Matrix m = sv::checked_matrix(bound);
    const auto dim = Eigen::Index{1} << op->qubits.size();
    GateOp g;
    g.qubits.assign(op->qubits.begin(), op->qubits.end());
    g.shape = sv::gate_shape(*op);
    g.matrix = m.topLeftCorner(dim, dim);
    g.adjoint = g.matrix.adjoint();
    if (dim == 2) {
      g.m2 = mat2(g.matrix);
      g.adj2 = mat2(g.adjoint);
    }
    const auto params = op->op_type.parameters();
    const uint8_t gen = generator_of(op->op_type.kind(), op->qubits.size());
    // Only a bare variable as the first parameter gets a slot; a constant angle or any other
    // parameter kind is fixed. Slots are numbered consecutively in circuit order, so n_diff ends
    // as the count of cached states.
    if (gen != 0 && params[0].kind() == ir::Parameter::Kind::Variable) {
      g.gen = gen;
      g.slot = static_cast<int64_t>(n_diff++);
      // The name is always found, since collect_records gathered every variable name of these
      // records.
      const auto it = std::lower_bound(names.begin(), names.end(), params[0].as_variable().name);
      g.name = static_cast<size_t>(it - names.begin());
    }
    ops.push_back(std::move(g));
  }
  return ops;
}

std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// The thread's gradient cache, kept between calls and grown (never shrunk)
// to at least `len` amplitudes.
core::AlignedBuffer<cd>& gradient_cache(uint64_t len) {
  thread_local core::AlignedBuffer<cd> adj_cache_buf;
  // The buffer is never cleared: in cache mode the forward sweep writes every slot before the
  // backward sweep reads it.
  if (adj_cache_buf.size() < len) {
    adj_cache_buf = core::AlignedBuffer<cd>();  // release first: the two need not coexist
    adj_cache_buf = core::AlignedBuffer<cd>(len);
  }
  return adj_cache_buf;
}

}  // namespace

void apply_observable(const cd* psi, cd* phi, uint64_t len, std::span<const PauliTerm> terms, bool parallel) {
  // Diagonal terms become one real factor per amplitude: the terms on the
  // low bits only come from a table, those on the high bits only are
  // constant over each run of 2^low amplitudes, the others are summed.
  const unsigned low = std::min<unsigned>(static_cast<unsigned>(std::countr_zero(len)), 12);
  const uint64_t run = uint64_t{1} << low, low_mask = run - 1;
  std::vector<double> table(run, 0.0);
  std::vector<std::pair<uint64_t, double>> high, mixed;
  std::vector<std::pair<PauliMasks, double>> flips;
  for (const PauliTerm& t : terms) {
    const double r = t.coeff.real();
    if (r == 0) continue;
    const PauliMasks m = pauli_masks(t.paulis);
    // A diagonal term has only a sign mask, and its Z qubits decide whether the table, high or
    // mixed holds it. The empty string has sign 0, so its coefficient is added to every table
    // entry.
    if (!m.diagonal()) {
      flips.emplace_back(m, r);
    } else if ((m.sign & ~low_mask) == 0) {
      // The sign is the parity of the Z bits set in lo. For sign 0b11, lo = 1 gets -r and lo = 3
      // gets +r.
      for (uint64_t lo = 0; lo < run; ++lo) table[lo] += std::popcount(lo & m.sign) & 1 ? -r : r;
    } else if ((m.sign & low_mask) == 0) {
      high.emplace_back(m.sign, r);
    } else {
      mixed.emplace_back(m.sign, r);
    }
  }
  auto signed_sum = [](const std::vector<std::pair<uint64_t, double>>& ts, uint64_t i) {
    double d = 0;
    for (const auto& [sign, r] : ts) d += std::popcount(i & sign) & 1 ? -r : r;
    return d;
  };
  // Chunks are powers of two of at least 4096 amplitudes, so whole runs.
  core::for_chunks(len, term_chunk(len, parallel), parallel, [&](uint64_t start, uint64_t count) {
    for (uint64_t base = start; base < start + count; base += run) {
      const double c = signed_sum(high, base);
      for (uint64_t lo = 0; lo < run; ++lo) {
        const uint64_t i = base + lo;
        double d = table[lo] + c;
        if (!mixed.empty()) d += signed_sum(mixed, i);
        // This assigns phi[i], so it must come before the flip terms add to it.
        phi[i] = d * psi[i];
      }
    }
    // (P psi)[i] = phase(i ^ flip) psi[i ^ flip].
    for (const auto& [m, r] : flips) {
      // The factor is r times i raised to the number of Y entries; the sign mask then sets the
      // sign per amplitude.
      const cd scale = r * i_power(m.n_y);
      for (uint64_t i = start; i < start + count; ++i) {
        const uint64_t j = i ^ m.flip;
        phi[i] += (std::popcount(j & m.sign) & 1 ? -scale : scale) * psi[j];
      }
    }
  });
}

AdjointGradResult adjoint_grad(const ir::QuantumDAG& dag, std::span<const PauliTerm> terms,
                               const ir::BindingMap& values, uint64_t cache_limit) {
  const bool trace = core::env::present("ZL_ADJ_TRACE");
  Stopwatch watch;
  const uint64_t n = dag.n_qubits();
  // Support is checked first, so a bad observable raises ValueError before any MethodError for
  // missing values and before the state is allocated.
  for (const PauliTerm& t : terms) check_pauli_support(t.paulis, n);
  std::vector<const ir::QuantumOp*> records;
  AdjointGradResult result;
  result.names = collect_records(dag, values, records);
  result.grads.assign(result.names.size(), 0.0);
  uint64_t n_diff = 0;
  const std::vector<GateOp> ops = gate_ops(records, result.names, values, n_diff);

  core::AlignedBuffer<cd> psi = sv::zero_state<cd>(static_cast<unsigned>(n));  // checks the capacity
  const uint64_t len = uint64_t{1} << n;
  const bool parallel = sv::parallel_mode(static_cast<unsigned>(n));
  uint64_t cache_bytes = 0;
  // Cache bytes are n_diff × 2^n × sizeof(cd). For example, n = 20 with 16-byte amplitudes needs
  // 16 MiB per slot, so 32 slots exactly reach the 512 MiB default and still cache, while 33
  // recompute. An overflow also selects recompute.
  const bool recompute = __builtin_mul_overflow(n_diff, len * sizeof(cd), &cache_bytes) || cache_bytes > cache_limit;
  // A null cache tells backward_sweep to rebuild the states by undoing gates.
  cd* cache = recompute ? nullptr : gradient_cache(n_diff * len).data();
  core::AlignedBuffer<cd> phi(len);
  const double t_setup = watch.lap();

  if (recompute) {
    // Only the final state is needed: the simulation plan (fused blocks,
    // permutations) gets there in fewer passes than gate by gate.
    sv::execute_plan(sv::build_sim_plan(dag.bind(values)), psi, len, parallel);
  } else {
    for (const GateOp& g : ops) {
      apply_gate(psi.data(), len, g, g.qubits, false, parallel);
      // Slot k holds the state right after the k-th differentiable gate, which is the state the
      // backward sweep pairs with that gate's generator.
      if (g.slot >= 0) copy_slice_par(cache + static_cast<uint64_t>(g.slot) * len, psi.data(), len, parallel);
    }
  }
  const double t_fwd = watch.lap();

  apply_observable(psi.data(), phi.data(), len, terms, parallel);
  const double t_phi = watch.lap();

  // The sweep walks the gates last first, undoing each on phi and adding each product into
  // result.grads at the gate's name index.
  const BackwardTimes bw = backward_sweep(ops, psi.data(), phi.data(), cache, static_cast<unsigned>(n), parallel,
                                         result.grads);

  if (trace) {
    // dot, bw_psi and bw_phi report the backward sweep's with_products, wide_psi and other times.
    const std::string line = core::fmt(
        "ZL_ADJ_TRACE n={} dim={} gates={} params={} variant={} setup={}ms fwd={}ms phi={}ms ip[prep=0.0 "
        "pauli=0.0 dot={}]ms bw_psi={}ms bw_phi={}ms\n",
        n, len, records.size(), result.names.size(), recompute ? "recompute" : "cache", one_decimal(t_setup),
        one_decimal(t_fwd), one_decimal(t_phi), one_decimal(bw.with_products),
        one_decimal(bw.wide_psi), one_decimal(bw.other));
    std::fputs(line.c_str(), stderr);
  }
  return result;
}

std::vector<double> simulate_pauli_expval_batch(const ir::QuantumDAG& dag,
                                                std::span<const std::vector<uint8_t>> strings) {
  // Every string is checked before simulate runs, so a bad string costs no simulation.
  for (const auto& s : strings) check_pauli_support(s, dag.n_qubits());
  const core::AlignedBuffer<cd> state = sv::simulate(dag);
  const uint64_t len = state.size();
  std::vector<double> out;
  out.reserve(strings.size());
  for (const auto& s : strings) out.push_back(pauli_dot(state.data(), state.data(), len, pauli_masks(s)).real());
  return out;
}

}  // namespace zl::grad
