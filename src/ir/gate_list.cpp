/*
 * Builds and reads GateSequence, an append-only gate list kept in flat arrays. push and extend
 * check the 32-bit offset limit and reserve room before changing anything, so a failed append
 * leaves the sequence as it was. gate() slices one gate out of the arrays through its end offsets,
 * and iteration, to_gate_records and to_dag all read gates through it. Matrices from add_unitary
 * live in a side map keyed by gate index, which to_dag consults before the lower-cased name table.
 * from_qv_batch checks its input bounds and then lays out Quantum Volume layers.
 */
#include "ir/gate_list.hpp"

#include <algorithm>
#include <new>

#include "core/error.hpp"
#include "core/format.hpp"
#include "core/sysmem.hpp"
#include "core/text_case.hpp"

namespace zl::ir {

namespace {

// Room for `needed` elements with geometric growth, so that many small
// batches stay linear overall.
template <typename T>
void grow(std::vector<T>& v, uint64_t needed) {
  if (needed <= v.capacity()) return;
  if (needed > v.max_size()) throw std::bad_alloc();
  // Example: capacity 10 with needed 11 reserves 20, while needed 50 reserves 50; the doubling is
  // capped at max_size.
  v.reserve(std::max<size_t>(static_cast<size_t>(needed), std::min(v.max_size(), 2 * v.capacity())));
}

void check_capacity(uint64_t have, uint64_t adding, const char* what) {
  // The min keeps the subtraction from wrapping. Example: have = kMaxEntries - 1 and adding = 2
  // gives 2 > 1, which is fatal; adding = 1 passes.
  if (adding > GateSequence::kMaxEntries - std::min(have, GateSequence::kMaxEntries))
    core::fatal(core::fmt("GateSequence capacity exceeded: {} more {} on top of {} pass the limit of {} entries",
                          adding, what, have, GateSequence::kMaxEntries));
}

struct DagName {
  std::string_view name;
  OpKind kind;
};

// Lower-cased names; the angle counts come from the kinds.
constexpr DagName kDagNames[] = {
    {"h", OpKind::H},         {"x", OpKind::X},          {"y", OpKind::Y},         {"z", OpKind::Z},
    {"s", OpKind::S},         {"t", OpKind::T},          {"sdg", OpKind::Sdg},     {"tdg", OpKind::Tdg},
    {"sx", OpKind::SX},       {"sxdg", OpKind::SXdg},    {"id", OpKind::Id},       {"rx", OpKind::Rx},
    {"ry", OpKind::Ry},       {"rz", OpKind::Rz},        {"r1", OpKind::R1},       {"p", OpKind::P},
    {"phase", OpKind::P},     {"u", OpKind::U},          {"cx", OpKind::CNOT},     {"cnot", OpKind::CNOT},
    {"cz", OpKind::CZ},       {"cy", OpKind::CY},        {"swap", OpKind::SWAP},   {"iswap", OpKind::ISWAP},
    {"ecr", OpKind::ECR},     {"rzz", OpKind::Rzz},      {"rxx", OpKind::Rxx},     {"ryy", OpKind::Ryy},
    {"crx", OpKind::CRx},     {"crz", OpKind::CRz},      {"cp", OpKind::CP},       {"cu", OpKind::Cu},
    {"cu3", OpKind::Cu},      {"ccx", OpKind::CCX},      {"toffoli", OpKind::CCX}, {"cswap", OpKind::CSWAP},
    {"measure", OpKind::Measure}, {"reset", OpKind::Reset}, {"barrier", OpKind::Barrier},
    {"input", OpKind::Input}, {"output", OpKind::Output},
};

OpType dag_op(std::string_view name, std::span<const double> params) {
  std::vector<Parameter> ps(params.begin(), params.end());
  // Only the lookup uses the lower-cased name. An unknown name becomes a Custom op under its
  // original spelling, so "MY_GATE" stays "MY_GATE".
  const std::string lower = core::to_lower_unicode(name);
  for (const auto& e : kDagNames)
    if (e.name == lower) return OpType(e.kind, std::move(ps));
  return OpType::custom(std::string(name), std::move(ps));
}

}  // namespace

void GateSequence::reserve(uint64_t gates, uint64_t qubits, uint64_t params) {
  // More than kMaxEntries qubits or parameters can never be stored.
  qubits = std::min(qubits, kMaxEntries);
  params = std::min(params, kMaxEntries);
  constexpr uint64_t kPerGate = sizeof(std::string) + 2 * sizeof(uint32_t);
  // The bound keeps gates * kPerGate at or below half of UINT64_MAX. That leaves room for the
  // clamped qubit and parameter term, so bytes cannot wrap.
  if (gates > UINT64_MAX / 2 / kPerGate) throw std::bad_alloc();
  const uint64_t bytes = gates * kPerGate + (qubits + params) * sizeof(uint64_t);
  // The estimate is checked before any vector grows, so an impossible request fails as
  // std::bad_alloc without touching the sequence.
  if (bytes > core::available_memory_bytes()) throw std::bad_alloc();
  grow(names_, names_.size() + gates);
  grow(qubit_ends_, qubit_ends_.size() + gates);
  grow(param_ends_, param_ends_.size() + gates);
  grow(qubits_, qubits_.size() + qubits);
  grow(params_, params_.size() + params);
}

GateSequence GateSequence::with_capacity(uint64_t n_qubits, uint64_t n_cbits, uint64_t expected_gates) {
  GateSequence seq(n_qubits, n_cbits);
  if (expected_gates > UINT64_MAX / 2) throw std::bad_alloc();
  seq.reserve(expected_gates, 2 * expected_gates, expected_gates);
  return seq;
}

void GateSequence::push(std::string_view name, std::span<const uint64_t> qubits, std::span<const double> params) {
  // Because these fatal checks keep every array at kMaxEntries or fewer entries, the uint32_t
  // casts of the end offsets below cannot truncate.
  check_capacity(qubits_.size(), qubits.size(), "qubits");
  check_capacity(params_.size(), params.size(), "parameters");
  // Everything that can throw comes before the first change.
  std::string copy(name);
  grow(names_, names_.size() + 1);
  grow(qubit_ends_, qubit_ends_.size() + 1);
  grow(param_ends_, param_ends_.size() + 1);
  grow(qubits_, qubits_.size() + qubits.size());
  grow(params_, params_.size() + params.size());
  // After the grows, these inserts fit in reserved capacity, so either all five arrays gain the
  // gate or none does. Example: H on {0} then RZZ on {1, 2} gives qubit_ends_ {1, 3}.
  qubits_.insert(qubits_.end(), qubits.begin(), qubits.end());
  qubit_ends_.push_back(static_cast<uint32_t>(qubits_.size()));
  params_.insert(params_.end(), params.begin(), params.end());
  param_ends_.push_back(static_cast<uint32_t>(params_.size()));
  names_.push_back(std::move(copy));
}

void GateSequence::extend(std::span<const GateRecord> records) {
  uint64_t qubits = 0, params = 0;
  for (const GateRecord& r : records) {
    qubits += r.qubits.size();
    params += r.params.size();
  }
  // The whole batch is checked first, so a refused batch adds nothing.
  check_capacity(qubits_.size(), qubits, "qubits");
  check_capacity(params_.size(), params, "parameters");
  // Reserving the batch total makes the grows inside each push no-ops. A bad_alloc from here comes
  // before any record is added.
  reserve(records.size(), qubits, params);
  for (const GateRecord& r : records) push(r.name, r.qubits, r.params);
}

void GateSequence::add_unitary(std::span<const uint64_t> qubits, core::Matrix matrix) {
  // The new gate will get index names_.size(). Its matrix is stored there first and erased if push
  // throws, so the map keys only gates that exist. to_dag uses this entry instead of the "UNITARY"
  // name.
  const size_t index = names_.size();
  unitaries_.insert_or_assign(index, std::move(matrix));
  try {
    push("UNITARY", qubits, {});
  } catch (...) {
    unitaries_.erase(index);
    throw;
  }
}

GateSequence GateSequence::from_qv_batch(uint64_t n_qubits, uint64_t n_cbits, uint64_t depth,
                                         std::span<const uint64_t> perms, std::span<const double> angles) {
  const uint64_t h = n_qubits / 2;
  const uint64_t pairs = depth * h;  // depth * h <= angles.size() / 4 once checked below
  if (depth > 0 && h > 0) {
    uint64_t perms_needed = 0, angles_needed = 0;
    // The last layer reads perms up to (depth - 1) * n_qubits + 2h - 1, and the layers read 4 *
    // depth * h angles. Example: 5 qubits at depth 2 give h = 2, perms_needed 9 and angles_needed
    // 16. An overflow reports "more".
    const bool too_many = __builtin_mul_overflow(depth - 1, n_qubits, &perms_needed) ||
                          __builtin_add_overflow(perms_needed, 2 * h, &perms_needed) ||
                          __builtin_mul_overflow(depth, h, &angles_needed) ||
                          __builtin_mul_overflow(angles_needed, uint64_t{4}, &angles_needed);
    if (too_many || perms.size() < perms_needed)
      core::fatal(core::fmt("index out of range: perms has {} entries, a depth-{} circuit on {} qubits reads {}",
                            perms.size(), depth, n_qubits, too_many ? "more" : std::to_string(perms_needed)));
    if (angles.size() < angles_needed)
      core::fatal(core::fmt("index out of range: angles has {} entries, a depth-{} circuit on {} qubits reads {}",
                            angles.size(), depth, n_qubits, angles_needed));
    // Six qubit entries and four angles per pair.
    check_capacity(0, pairs * 6, "qubits");
  }
  // Five gates per pair. With fewer than two qubits or zero depth, nothing is checked or read and
  // no gates are added.
  GateSequence seq = with_capacity(n_qubits, n_cbits, depth > 0 && h > 0 ? pairs * 5 : 0);
  for (uint64_t d = 0; d < depth && h > 0; ++d) {
    for (uint64_t i = 0; i < h; ++i) {
      const uint64_t a[] = {perms[d * n_qubits + 2 * i]};
      const uint64_t b[] = {perms[d * n_qubits + 2 * i + 1]};
      const uint64_t ab[] = {a[0], b[0]};
      const double* theta = angles.data() + 4 * (d * h + i);
      seq.push("RY", a, {theta, 1});
      seq.push("RY", b, {theta + 1, 1});
      seq.push("CNOT", ab, {});
      seq.push("RY", a, {theta + 2, 1});
      seq.push("RY", b, {theta + 3, 1});
    }
  }
  return seq;
}

GateView GateSequence::gate(size_t i) const {
  // Gate i runs from the previous gate's end to its own, and i must be below gate_count().
  // Example: qubit_ends_ {1, 3, 3, 4} gives gate 2 the empty range [3, 3).
  const uint32_t q0 = i == 0 ? 0 : qubit_ends_[i - 1];
  const uint32_t p0 = i == 0 ? 0 : param_ends_[i - 1];
  return {names_[i], std::span<const uint64_t>(qubits_).subspan(q0, qubit_ends_[i] - q0),
          std::span<const double>(params_).subspan(p0, param_ends_[i] - p0)};
}

std::vector<GateRecord> GateSequence::to_gate_records() const {
  std::vector<GateRecord> out;
  out.reserve(names_.size());
  for (const GateView g : *this)
    out.push_back({std::string(g.name), {g.qubits.begin(), g.qubits.end()}, {g.params.begin(), g.params.end()}});
  return out;
}

QuantumDAG GateSequence::to_dag() const {
  QuantumDAG dag(n_qubits_, n_cbits_);
  for (size_t i = 0; i < names_.size(); ++i) {
    const GateView g = gate(i);
    const auto unitary = unitaries_.find(i);
    // Qubit indices are only validated when the DAG adds the op, so a bad qubit fails here and not
    // at push.
    dag.add_op(unitary != unitaries_.end() ? OpType::unitary(unitary->second) : dag_op(g.name, g.params), g.qubits);
  }
  return dag;
}

}  // namespace zl::ir
