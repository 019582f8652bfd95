/*
 * Runs the shared simulation plan on complex64 amplitudes and supplies the single-precision kernel
 * for fused blocks. For each block, its double-precision factors and diagonal stage tables are
 * narrowed to float once per call. The groups of amplitudes spanned by the block are then either
 * updated in place in batches by the AVX2 run kernel, or gathered one group at a time into a local
 * buffer, transformed and scattered back. simulate_f32 checks capacity, builds the plan, starts
 * from a zero state and hands it to execute_plan.
 */
#include "sv/f32.hpp"

#include "core/cpu.hpp"
#include "core/env.hpp"
#include "core/error.hpp"
#include "core/parallel.hpp"
#include "sv/apply.hpp"
#include "sv/driver.hpp"
#include "sv/fused_avx2.hpp"
#include "sv/plan_build.hpp"
#include "sv/state.hpp"

namespace zl::sv {

bool f32_enabled() {
  // A function-local static reads the environment on the first call only; later changes to ZL_F32
  // are ignored.
  static const bool on = core::env::equals("ZL_F32", "1");
  return on;
}

namespace {

cf narrow(cd z) { return {static_cast<float>(z.real()), static_cast<float>(z.imag())}; }

Mat2f narrow(const Mat2& m) { return {{narrow(m.m[0]), narrow(m.m[1]), narrow(m.m[2]), narrow(m.m[3])}}; }

}  // namespace

std::vector<cf> build_stage_factors32(uint64_t dim, std::span<const DiagStage> stages) {
  if (stages.empty()) return {};
  // The four entries past dim repeat the table from its start; for dim = 4 they copy t[0..3].
  std::vector<cf> t(dim + 4);
  for (uint64_t b = 0; b < dim; ++b) {
    cf f(1.0f, 0.0f);
    // Each stage indexes its table by 2 * bit a + bit c of the local index; b with bit a set and
    // bit c clear picks table[2].
    for (const auto& st : stages) f *= narrow(st.table[2 * ((b >> st.a) & 1) + ((b >> st.c) & 1)]);
    t[b] = f;
  }
  for (uint64_t i = 0; i < 4; ++i) t[dim + i] = t[i % dim];
  return t;
}

void apply_fused_f32(cf* s, uint64_t len, const FusedInst& f, bool parallel) {
  const unsigned k = f.k;
  // Blocks of fewer than two or more than kMaxFused qubits are fatal; a state shorter than one
  // block is left unchanged.
  if (k < 2 || k > kMaxFused) core::fatal("apply_fused_f32: fused block size out of range");
  const uint64_t dim = uint64_t{1} << k;
  if (len < dim) return;
  const std::span<const unsigned> qubits(f.qubit_slots.data(), k);
  const std::vector<uint64_t> offset = group_offsets(qubits);
  std::vector<Mat2f> factors;
  for (const Mat2& m : f.factors) factors.push_back(narrow(m));
  const std::vector<cf> pre = build_stage_factors32(dim, f.pre_stages);
  const std::vector<cf> post = build_stage_factors32(dim, f.post_stages);
  const int64_t groups = static_cast<int64_t>(len / dim);
  // With four or more consecutive groups (lowest block qubit >= 2) the
  // groups are updated in place, a batch of runs at a time.
  const uint64_t t = std::min<uint64_t>(uint64_t{1} << std::min(qubits[0], 30u), std::max<uint64_t>(4096 >> k, 4));
  // The batch path needs SIMD, a lowest block qubit of at least 2 and at least t groups; otherwise
  // each group is handled separately.
  if (core::simd_enabled() && qubits[0] >= 2 && static_cast<uint64_t>(groups) >= t) {
    // groups and t are both powers of two with t <= groups, so the batches cover every group
    // exactly.
    core::for_each_index(groups / static_cast<int64_t>(t), parallel, [&](int64_t bi) {
      cf* p[1024];
      const uint64_t base = insert_zero_bits(static_cast<uint64_t>(bi) * t, qubits);
      for (uint64_t i = 0; i < dim; ++i) p[i] = s + base + offset[i];
      avx2::update_runs(p, k, t, factors.data(), pre.empty() ? nullptr : pre.data(),
                        post.empty() ? nullptr : post.data());
    });
    return;
  }
  core::for_each_index(groups, parallel, [&](int64_t g) {
    // Raw storage: a cf[1024] would be zero-filled for every group.
    alignas(64) unsigned char raw[1024 * sizeof(cf)];
    cf* w = reinterpret_cast<cf*>(raw);
    const uint64_t base = insert_zero_bits(static_cast<uint64_t>(g), qubits);
    for (uint64_t i = 0; i < dim; ++i) w[i] = s[base + offset[i]];
    if (!pre.empty()) pattern_scale_periodic(w, dim, 0, pre.data(), dim);
    // Pass j applies factor j to local index pairs at stride 2^j, one pass per block qubit.
    for (unsigned j = 0; j < k; ++j) pair_pass(w, dim, uint64_t{1} << j, factors[j]);
    if (!post.empty()) pattern_scale_periodic(w, dim, 0, post.data(), dim);
    for (uint64_t i = 0; i < dim; ++i) s[base + offset[i]] = w[i];
  });
}

core::AlignedBuffer<cf> simulate_f32(const ir::QuantumDAG& dag) {
  check_capacity(dag.n_qubits());
  const unsigned n = static_cast<unsigned>(dag.n_qubits());
  const SimPlan plan = build_sim_plan(dag);
  core::AlignedBuffer<cf> state = zero_state<cf>(n);
  execute_plan(plan, state, uint64_t{1} << n, parallel_mode(n));
  return state;
}

}  // namespace zl::sv
