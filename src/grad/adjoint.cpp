#include "grad/adjoint.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>

#include "core/aligned.hpp"
#include "core/env.hpp"
#include "core/error.hpp"
#include "core/format.hpp"
#include "core/parallel.hpp"
#include "grad/sweep.hpp"
#include "sv/apply.hpp"
#include "sv/driver.hpp"
#include "sv/plan_build.hpp"
#include "sv/state.hpp"

namespace zl::grad {

namespace {

using ir::OpKind;

// One circuit operation as the sweeps see it.
struct GateOp {
  std::vector<unsigned> qubits;
  sv::GateShape shape = sv::GateShape::Matrix;
  core::Matrix matrix, adjoint;  // leading 2^k block of the bound matrix
  Mat2 m2{}, adj2{};             // the same for one qubit
  int64_t slot = -1;             // cache slot of a differentiable gate
  size_t name = 0;               // its parameter's position in the name list
  uint8_t gen = 0;               // generator: this Pauli on each of its qubits
};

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
  return 0;
}

sv::GateShape shape_of(OpKind k) {
  switch (k) {
    case OpKind::CNOT: return sv::GateShape::CNOT;
    case OpKind::CCX: return sv::GateShape::CCX;
    case OpKind::CSWAP: return sv::GateShape::CSWAP;
    default: return sv::GateShape::Matrix;
  }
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
    ir::QuantumOp bound = *op;
    bound.op_type = op->op_type.bind_params(values);
    const core::Matrix m = sv::checked_matrix(bound);
    const auto dim = Eigen::Index{1} << op->qubits.size();
    GateOp g;
    g.qubits.assign(op->qubits.begin(), op->qubits.end());
    g.shape = shape_of(op->op_type.kind());
    g.matrix = m.topLeftCorner(dim, dim);
    g.adjoint = g.matrix.adjoint();
    if (dim == 2) {
      g.m2 = mat2(g.matrix);
      g.adj2 = mat2(g.adjoint);
    }
    const auto params = op->op_type.parameters();
    const uint8_t gen = generator_of(op->op_type.kind(), op->qubits.size());
    if (gen != 0 && params[0].kind() == ir::Parameter::Kind::Variable) {
      g.gen = gen;
      g.slot = static_cast<int64_t>(n_diff++);
      const auto it = std::lower_bound(names.begin(), names.end(), params[0].as_variable().name);
      g.name = static_cast<size_t>(it - names.begin());
    }
    ops.push_back(std::move(g));
  }
  return ops;
}

bool small(cd z) { return std::abs(z) < sv::kShapeTol; }

// One-qubit matrices take the diagonal and exchange kernels where their
// shape allows, as direct application does; the rest the chunked pair pass.
void apply_1q(cd* s, uint64_t len, unsigned q, const Mat2& m, bool parallel) {
  if (small(m.m[1]) && small(m.m[2])) return sv::apply_diag1_inplace(s, len, q, m.m[0], m.m[3], parallel);
  if (small(m.m[0]) && small(m.m[3]) && small(m.m[1] - 1.0) && small(m.m[2] - 1.0))
    return sv::inplace_swap_pairs(s, len, q, parallel);
  apply_1q_inplace(s, len, q, m, parallel);
}

void apply_gate(cd* s, uint64_t len, const GateOp& g, bool adjoint, bool parallel) {
  if (g.qubits.size() == 1) return apply_1q(s, len, g.qubits[0], adjoint ? g.adj2 : g.m2, parallel);
  sv::apply_matrix_inplace(s, len, g.shape, g.qubits, adjoint ? g.adjoint : g.matrix, parallel);
}

// backward_pairs over the whole vector, chunked as gen_dot in parallel mode.
cd backward_1q(uint8_t code, cd* psi, bool update_psi, cd* phi, uint64_t len, unsigned q, const Mat2& m,
               bool parallel) {
  const uint64_t stride = uint64_t{1} << q;
  const uint64_t chunk = parallel ? pair_chunk(len, q, core::worker_count()) : len;
  if (chunk >= len) return backward_pairs(code, psi, update_psi, phi, stride, 0, len, m);
  const auto tasks = static_cast<int64_t>((len + chunk - 1) / chunk);
  return core::map_reduce(
      tasks, true, cd{},
      [&](int64_t t) {
        const uint64_t begin = static_cast<uint64_t>(t) * chunk;
        return backward_pairs(code, psi, update_psi, phi, stride, begin, std::min(len, begin + chunk), m);
      },
      [](cd x, cd y) { return x + y; });
}

// Generator masks of a two-qubit rotation: the Pauli on both qubits.
PauliMasks generator_masks(const GateOp& g) {
  std::vector<uint8_t> codes(std::max(g.qubits[0], g.qubits[1]) + 1, kPauliI);
  codes[g.qubits[0]] = codes[g.qubits[1]] = g.gen;
  return pauli_masks(codes);
}

class Stopwatch {
 public:
  // Milliseconds since the last call (or construction).
  double lap() {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    return ms;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// The thread's gradient cache, kept between calls and grown (never shrunk)
// to at least `len` amplitudes.
core::AlignedBuffer<cd>& gradient_cache(uint64_t len) {
  thread_local core::AlignedBuffer<cd> adj_cache_buf;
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
    if (!m.diagonal()) {
      flips.emplace_back(m, r);
    } else if ((m.sign & ~low_mask) == 0) {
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
        phi[i] = d * psi[i];
      }
    }
    // (P psi)[i] = phase(i ^ flip) psi[i ^ flip].
    for (const auto& [m, r] : flips) {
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
  const bool recompute = __builtin_mul_overflow(n_diff, len * sizeof(cd), &cache_bytes) || cache_bytes > cache_limit;
  cd* cache = recompute ? nullptr : gradient_cache(n_diff * len).data();
  core::AlignedBuffer<cd> phi(len);
  double t_setup = watch.lap();

  if (recompute) {
    // Only the final state is needed: the simulation plan (fused blocks,
    // permutations) gets there in fewer passes than gate by gate.
    sv::execute_plan(sv::build_sim_plan(dag.bind(values)), psi, len, parallel);
  } else {
    for (const GateOp& g : ops) {
      apply_gate(psi.data(), len, g, false, parallel);
      if (g.slot >= 0) copy_slice_par(cache + static_cast<uint64_t>(g.slot) * len, psi.data(), len, parallel);
    }
  }
  const double t_fwd = watch.lap();

  apply_observable(psi.data(), phi.data(), len, terms, parallel);
  const double t_phi = watch.lap();

  double t_dot = 0, t_psi = 0, t_phi_bw = 0;
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    const GateOp& g = *it;
    if (g.slot >= 0) {
      cd* psi_k = cache ? cache + static_cast<uint64_t>(g.slot) * len : psi.data();
      double& grad = result.grads[g.name];
      if (g.qubits.size() == 1) {
        // The generator product and the inverse step share one pass.
        grad += backward_1q(g.gen, psi_k, recompute, phi.data(), len, g.qubits[0], g.adj2, parallel).imag();
        t_dot += watch.lap();
        continue;
      }
      grad += pauli_dot_par(phi.data(), psi_k, len, generator_masks(g), parallel).imag();
      t_dot += watch.lap();
    }
    if (recompute && g.qubits.size() == 1) {
      backward_1q(0, psi.data(), true, phi.data(), len, g.qubits[0], g.adj2, parallel);
      t_phi_bw += watch.lap();
      continue;
    }
    apply_gate(phi.data(), len, g, true, parallel);
    t_phi_bw += watch.lap();
    if (recompute) {
      apply_gate(psi.data(), len, g, true, parallel);
      t_psi += watch.lap();
    }
  }

  if (trace) {
    const std::string line = core::fmt(
        "ZL_ADJ_TRACE n={} dim={} gates={} params={} variant={} setup={}ms fwd={}ms phi={}ms ip[prep={} "
        "pauli={} dot={}]ms bw_psi={}ms bw_phi={}ms\n",
        n, len, records.size(), result.names.size(), recompute ? "recompute" : "cache", one_decimal(t_setup),
        one_decimal(t_fwd), one_decimal(t_phi), one_decimal(0), one_decimal(0), one_decimal(t_dot),
        one_decimal(t_psi), one_decimal(t_phi_bw));
    std::fputs(line.c_str(), stderr);
  }
  return result;
}

std::vector<double> simulate_pauli_expval_batch(const ir::QuantumDAG& dag,
                                                std::span<const std::vector<uint8_t>> strings) {
  for (const auto& s : strings) check_pauli_support(s, dag.n_qubits());
  const core::AlignedBuffer<cd> state = sv::simulate(dag);
  const uint64_t len = state.size();
  std::vector<double> out;
  out.reserve(strings.size());
  for (const auto& s : strings) out.push_back(pauli_dot(state.data(), state.data(), len, pauli_masks(s)).real());
  return out;
}

}  // namespace zl::grad
