/*
 * Runs a simulation plan on a state vector and samples from the result. simulate checks capacity,
 * builds a SimPlan from the DAG, prints plan_dump to stderr when ZL_PLAN_DUMP is set, and runs
 * execute_plan on a zero state in double precision. execute_plan walks the instruction variants in
 * order and sends each to its kernel, except that a stretch of two or more chunk-local
 * instructions goes to run_blocked, which applies the whole stretch to one 1 MiB chunk before
 * moving on. simulate_msb reorders the result by bit-reversed index, and sample_counts consumes a
 * state to draw shot counts.
 */
#include "sv/driver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "core/env.hpp"
#include "core/error.hpp"
#include "core/format.hpp"
#include "core/rng.hpp"
#include "sv/apply.hpp"
#include "sv/f32.hpp"
#include "sv/fused.hpp"
#include "sv/perm.hpp"
#include "sv/phase.hpp"
#include "sv/plan_build.hpp"
#include "sv/state.hpp"

namespace zl::sv {

// Only these three kinds route by kind; every other kind goes through the numeric shape tests
// whatever its matrix.
GateShape gate_shape(const ir::QuantumOp& op) {
  switch (op.op_type.kind()) {
    case ir::OpKind::CNOT: return GateShape::CNOT;
    case ir::OpKind::CCX: return GateShape::CCX;
    case ir::OpKind::CSWAP: return GateShape::CSWAP;
    default: return GateShape::Matrix;
  }
}

namespace {

// Cache blocking: consecutive instructions that only mix amplitudes within
// aligned chunks of 1 MiB (diagonals, and gates and fused blocks on qubits
// below the chunk's bits) run chunk by chunk, so the chunk stays in cache
// across them instead of each instruction streaming the whole state.  Every
// amplitude sees the same arithmetic in the same order.
template <typename C>
constexpr unsigned kBlockBits = std::is_same_v<C, cd> ? 16 : 17;

// A fused block of diagonal factors (layers of Rz-like gates) is diagonal:
// it runs chunk by chunk as diagonal passes whatever its qubits.
bool fused_is_diagonal(const FusedInst& f) {
  // Exact zero test on each factor's off-diagonal entries, with no tolerance.
  return std::all_of(f.factors.begin(), f.factors.end(),
                     [](const Mat2& m) { return m.m[1] == cd(0) && m.m[2] == cd(0); });
}

// Blocking stays on unless ZL_CACHE_BLOCK is exactly "0".
bool blocking_enabled() { return !core::env::equals("ZL_CACHE_BLOCK", "0"); }

template <typename C>
bool chunk_local(const SimInst& inst, const SimPlan& plan) {
  // A qubit below kBlockBits lies inside a chunk's offset bits, so every amplitude's partners stay
  // in the same chunk.
  auto low = [](unsigned q) { return q < kBlockBits<C>; };
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, GateInst>) {
          const auto& q = plan.ops[x.op_index].qubits;
          return std::all_of(q.begin(), q.end(), low);
        } else if constexpr (std::is_same_v<T, FusedInst>) {
          // Only the first k qubit slots are live.
          return fused_is_diagonal(x) || std::all_of(x.qubit_slots.begin(), x.qubit_slots.begin() + x.k, low);
        } else if constexpr (std::is_same_v<T, PermInst>) {
          // Permutations move amplitudes across the whole state, so they always end a blocked
          // stretch.
          return false;
        } else {
          // Diag1, Diag2 and phase instructions scale each amplitude by a factor of its global
          // index, so each chunk can run them on its own.
          return true;  // diagonal
        }
      },
      inst);
}

template <typename C>
C narrowed(cd z) {
  return C(static_cast<typename C::value_type>(z.real()), static_cast<typename C::value_type>(z.imag()));
}

template <typename C>
std::array<C, 4> narrowed(const std::array<cd, 4>& d) {
  return {narrowed<C>(d[0]), narrowed<C>(d[1]), narrowed<C>(d[2]), narrowed<C>(d[3])};
}

// A diagonal fused block on one chunk: its factors and stages as diagonal
// passes by global index.
template <typename C>
void fused_diag_passes(const FusedInst& f, C* c, uint64_t n, uint64_t base) {
  // Order is pre stages, then one diagonal factor per qubit from entries 0 and 3, then post
  // stages; every pass receives the chunk's global base.
  auto stages = [&](const std::vector<DiagStage>& list) {
    for (const auto& st : list)
      diag2_pass(c, n, base, f.qubit(st.a), f.qubit(st.c), narrowed<C>(st.table).data());
  };
  stages(f.pre_stages);
  for (unsigned j = 0; j < f.k; ++j)
    diag1_pass(c, n, base, f.qubit(j), narrowed<C>(f.factors[j].m[0]), narrowed<C>(f.factors[j].m[3]));
  stages(f.post_stages);
}

// Per-instruction state that is built once per execution: phase tables
// (double lane) and the fused-kernel knobs.
struct Prepared {
  // Knobs are read from the environment once per Prepared, i.e. once per blocked stretch rather
  // than per chunk.
  FusedKnobs knobs = FusedKnobs::from_env();
  std::vector<std::optional<PhaseFast>> tables;
};

// Instructions [first, last) on each chunk in turn.
template <typename C>
void run_blocked(const SimPlan& plan, size_t first, size_t last, C* s, uint64_t len, bool parallel) {
  Prepared prep;
  prep.tables.resize(last - first);
  // Phase tables are built only for double precision, once before the chunk loop; single precision
  // runs the phase plan directly on each chunk.
  if constexpr (std::is_same_v<C, cd>)
    for (size_t i = first; i < last; ++i)
      if (const auto* ph = std::get_if<PhaseInst>(&plan.insts[i])) prep.tables[i - first] = phase_table_for(ph->plan);
  const uint64_t chunk = uint64_t{1} << kBlockBits<C>;
  // Chunks are spread across workers; within a chunk instructions run serially in plan order, so
  // every kernel below gets parallel = false.
  core::for_chunks(len, chunk, parallel, [&](uint64_t start, uint64_t n) {
    C* c = s + start;
    for (size_t i = first; i < last; ++i) {
      std::visit(
          [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, GateInst>) {
              const PlanOp& op = plan.ops[x.op_index];
              // Treats the chunk as a whole state of n amplitudes, valid because every qubit of
              // the gate lies below kBlockBits.
              apply_matrix_inplace(c, n, op.shape, op.qubits, op.matrix, false);
            } else if constexpr (std::is_same_v<T, Diag1Inst>) {
              // Diagonal passes receive start so their qubit bits are read from global indices.
              diag1_pass(c, n, start, x.qubit, narrowed<C>(x.d0), narrowed<C>(x.d1));
            } else if constexpr (std::is_same_v<T, Diag2Inst>) {
              diag2_pass(c, n, start, x.q0, x.q1, narrowed<C>(x.diag).data());
            } else if constexpr (std::is_same_v<T, PhaseInst>) {
              if constexpr (std::is_same_v<C, cd>) {
                apply_phase_slice(x.plan, prep.tables[i - first], c, n, start);
              } else {
                apply_phase_run(x.plan, c, n, start);
              }
            } else if constexpr (std::is_same_v<T, FusedInst>) {
              // A diagonal fused block may involve high qubits, so it runs as passes by global
              // index instead of through the fused kernel.
              if (fused_is_diagonal(x)) {
                fused_diag_passes(x, c, n, start);
              } else if constexpr (std::is_same_v<C, cd>) {
                apply_fused_qubits_inplace(c, n, x, false, prep.knobs);
              } else {
                apply_fused_f32(c, n, x, false);
              }
            }
          },
          plan.insts[i]);
    }
  });
}

}  // namespace

template <typename C>
void execute_plan(const SimPlan& plan, core::AlignedBuffer<C>& state, uint64_t len, bool parallel) {
  // Permutation scratch, empty until a permutation instruction uses it.
  core::AlignedBuffer<C> scratch;
  // Blocking applies only when the state is larger than one chunk.
  const bool blocking = len > (uint64_t{1} << kBlockBits<C>) && blocking_enabled();
  size_t i = 0;
  while (i < plan.insts.size()) {
    if (blocking) {
      size_t end = i;
      while (end < plan.insts.size() && chunk_local<C>(plan.insts[end], plan)) ++end;
      // A stretch of one would only add chunk overhead, so that single instruction falls through
      // to the whole-state path.
      if (end - i >= 2) {
        run_blocked(plan, i, end, state.data(), len, parallel);
        i = end;
        continue;
      }
    }
    // Fetched afresh for each instruction rather than held, since the permutation branch receives
    // the buffer object itself together with scratch.
    C* s = state.data();
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, GateInst>) {
            const PlanOp& op = plan.ops[x.op_index];
            apply_matrix_inplace(s, len, op.shape, op.qubits, op.matrix, parallel);
          } else if constexpr (std::is_same_v<T, Diag1Inst>) {
            apply_diag1_inplace(s, len, x.qubit, narrowed<C>(x.d0), narrowed<C>(x.d1), parallel);
          } else if constexpr (std::is_same_v<T, Diag2Inst>) {
            apply_diag2_inplace(s, len, x.q0, x.q1, narrowed<C>(x.diag).data(), parallel);
          } else if constexpr (std::is_same_v<T, PhaseInst>) {
            apply_phase_inplace(x.plan, s, len, parallel);
          } else if constexpr (std::is_same_v<T, FusedInst>) {
            if constexpr (std::is_same_v<C, cd>) {
              apply_fused_qubits_inplace(s, len, x, parallel);
            } else {
              apply_fused_f32(s, len, x, parallel);
            }
          } else {
            apply_perm_inplace(x, state, scratch, len, parallel);
          }
        },
        plan.insts[i]);
    ++i;
  }
  // Scratch is handed back only if a permutation filled it.
  if (!scratch.empty()) give_back_perm_scratch(std::move(scratch));
}

template void execute_plan(const SimPlan&, core::AlignedBuffer<cd>&, uint64_t, bool);
template void execute_plan(const SimPlan&, core::AlignedBuffer<cf>&, uint64_t, bool);

// Builds the text summary: counts per kind, the k of each fused block, the touched count of each
// permutation, and a short trace.
std::string plan_dump(const SimPlan& plan, unsigned n) {
  size_t gate = 0, d1 = 0, d2 = 0, phase = 0, sides = 0, stages = 0;
  std::vector<unsigned> fused, perm;
  std::string trace;
  for (const SimInst& inst : plan.insts) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, GateInst>) {
            ++gate;
            const PlanOp& op = plan.ops[x.op_index];
            trace += core::fmt("G({},{}) ", op.op->op_type.debug(), core::bracket_list(op.qubits));
          } else if constexpr (std::is_same_v<T, Diag1Inst>) {
            ++d1;
            trace += core::fmt("D1({}) ", x.qubit);
          } else if constexpr (std::is_same_v<T, Diag2Inst>) {
            ++d2;
            trace += core::fmt("D2({},{}) ", x.q0, x.q1);
          } else if constexpr (std::is_same_v<T, PhaseInst>) {
            ++phase;
            trace += "PR ";
          } else if constexpr (std::is_same_v<T, FusedInst>) {
            fused.push_back(x.k);
            // sides counts each nonempty pre or post stage list, 0 to 2 per fused block; stages
            // sums their lengths.
            sides += !x.pre_stages.empty() + !x.post_stages.empty();
            stages += x.pre_stages.size() + x.post_stages.size();
            trace += core::fmt("F{} ", unsigned{x.k});
          } else {
            perm.push_back(static_cast<unsigned>(x.touched.size()));
            trace += core::fmt("P{} ", x.touched.size());
          }
        },
        inst);
  }
  std::string out = core::fmt("[zl-plan] n={} total={} gate={} diag1={} diag2={} phase={} fused={} {} perm={} {}\n",
                              n, plan.insts.size(), gate, d1, d2, phase, fused.size(),
                              core::bracket_list(fused), perm.size(), core::bracket_list(perm));
  if (stages > 0) out += core::fmt("[zl-fold] sides={} stages={}\n", sides, stages);
  // The trace is included only for plans of at most 200 instructions and cut to 4000 characters.
  if (plan.insts.size() <= 200) {
    if (trace.size() > 4000) trace.resize(4000);
    out += "[zl-trace] " + trace + "\n";
  }
  return out;
}

core::AlignedBuffer<cd> simulate(const ir::QuantumDAG& dag) {
  // Capacity is checked before n is narrowed to unsigned and before any allocation.
  check_capacity(dag.n_qubits());
  const unsigned n = static_cast<unsigned>(dag.n_qubits());
  const SimPlan plan = build_sim_plan(dag);
  // Presence of the variable, whatever its value, turns on the dump.
  if (core::env::present("ZL_PLAN_DUMP")) {
    const std::string dump = plan_dump(plan, n);
    std::fputs(dump.c_str(), stderr);
  }
  core::AlignedBuffer<cd> state = zero_state<cd>(n);
  execute_plan(plan, state, uint64_t{1} << n, parallel_mode(n));
  return state;
}

core::AlignedBuffer<cd> simulate_msb(const ir::QuantumDAG& dag) {
  const unsigned n = static_cast<unsigned>(dag.n_qubits());
  core::AlignedBuffer<cd> in = simulate(dag);
  const uint64_t len = uint64_t{1} << n;
  core::AlignedBuffer<cd> out(len);
  // Reverses the low n bits: swapping neighbouring bits, pairs and nibbles, then bytes, reverses
  // all 64, and shifting down by 64 - n keeps the top n. For n = 3, index 1 becomes 4. n == 0 is
  // handled apart because a shift by 64 is undefined.
  auto reverse = [n](uint64_t x) {
    x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
    x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
    x = __builtin_bswap64(x);
    return n == 0 ? 0 : x >> (64 - n);
  };
  core::for_chunks(len, default_chunk(len), parallel_mode(n), [&](uint64_t start, uint64_t count) {
    // Reversal is a bijection, so each output slot is written by exactly one index and parallel
    // chunks never collide.
    for (uint64_t i = start; i < start + count; ++i) out[reverse(i)] = in[i];
  });
  return out;
}

std::string bitstring(uint64_t x, unsigned n) {
  // Character k is bit n-1-k, most significant first: x = 5 with n = 4 gives "0101".
  std::string s(n, '0');
  for (unsigned k = 0; k < n; ++k)
    if ((x >> (n - 1 - k)) & 1) s[k] = '1';
  return s;
}

namespace {

// Cumulative sums c[0] = 0, c[i+1] = c[i] + |a_i|^2 written over the state
// itself: c[i+1] lands in bytes already read (amplitude i is read first).
double* cumulative_in_place(cd* a, uint64_t len) {
  // The doubles overlay the amplitude storage; c[i+1] sits at or before the imaginary part of
  // amplitude i, so no amplitude is overwritten before it is read.
  double* c = reinterpret_cast<double*>(a);
  double acc = 0.0;
  for (uint64_t i = 0; i < len; ++i) {
    // p is computed before any write in this step, since c[0] overlays the real part of a[0].
    const double p = a[i].imag() * a[i].imag() + a[i].real() * a[i].real();
    if (i == 0) c[0] = 0.0;
    acc += p;
    c[i + 1] = acc;
  }
  if (len == 0) c[0] = 0.0;
  // Example: probabilities 0.25, 0, 0.75 give c = 0, 0.25, 0.25, 1.0.
  return c;
}

// Largest i with c[i] <= u, clamped to len - 1, through a guide table of
// bucket starts so that each search covers a short range.
class Sampler {
 public:
  // c is borrowed, not copied; total is c[len], the sum of all probabilities, which need not be 1.
  Sampler(const double* c, uint64_t len) : c_(c), len_(len), total_(c[len]) {
    // At most 65536 buckets, fewer for small states.
    buckets_ = std::min<uint64_t>(uint64_t{1} << 16, len);
    guide_.resize(buckets_ + 1);
    uint64_t i = 0;
    // c is nondecreasing, so i only moves forward and the whole table costs one pass over c.
    for (uint64_t b = 0; b <= buckets_; ++b) {
      const double edge = total_ * static_cast<double>(b) / static_cast<double>(buckets_);
      while (i + 1 <= len_ && c_[i + 1] <= edge) ++i;
      guide_[b] = i;  // largest i with c[i] <= edge
    }
  }

  uint64_t draw(double u) const {
    // Bucket from the fraction of the total; a zero total sends every draw to bucket 0.
    uint64_t b = total_ > 0 ? static_cast<uint64_t>(u / total_ * static_cast<double>(buckets_)) : 0;
    if (b >= buckets_) b = buckets_ - 1;
    // The answer lies in [guide_[b'], guide_[b'+2]] for neighbouring buckets;
    // widen by one bucket each side against rounding of the bucket index.
    const uint64_t lo = guide_[b > 0 ? b - 1 : 0];
    const uint64_t hi = guide_[std::min(b + 2, buckets_)];
    const double* first = c_ + lo;
    const double* last = c_ + std::min(hi + 1, len_) + 1;
    // upper_bound finds the first c greater than u, and one step back gives the largest i with
    // c[i] <= u. A zero-probability index i has c[i+1] == c[i], so the later index wins. With c =
    // 0, 0.25, 0.25, 1.0 and u = 0.3, the first greater value is c[3], so index 2 is drawn.
    uint64_t i = static_cast<uint64_t>(std::upper_bound(first, last, u) - c_);
    i = i == 0 ? 0 : i - 1;
    // The clamp covers u reaching the total, where c[len] <= u would otherwise yield len.
    return std::min(i, len_ - 1);
  }

 private:
  // Points into the consumed state buffer, which the Sampler does not own.
  const double* c_;
  uint64_t len_;
  double total_;
  uint64_t buckets_;
  // buckets_ + 1 entries, one per bucket edge including both ends.
  std::vector<uint64_t> guide_;
};

}  // namespace

std::unordered_map<uint64_t, uint64_t> sample_counts(core::AlignedBuffer<cd>&& state, uint64_t shots,
                                                     uint64_t seed) {
  const uint64_t len = state.size();
  std::unordered_map<uint64_t, uint64_t> counts;
  // Zero shots return before the state is overwritten.
  if (shots == 0) return counts;
  // The state's storage becomes the cumulative table, so the amplitudes are lost; the caller gives
  // the buffer up by rvalue.
  const double* c = cumulative_in_place(state.data(), len);
  const Sampler sampler(c, len);
  core::ChaChaRng rng(seed);
  // The draw is scaled by the total, so an unnormalised state is still sampled in proportion to
  // its probabilities; counts are keyed by basis index.
  for (uint64_t s = 0; s < shots; ++s) ++counts[sampler.draw(rng.uniform() * c[len])];
  return counts;
}

}  // namespace zl::sv
