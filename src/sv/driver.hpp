// Statevector runs: circuit -> plan -> buffer, sampling, dynamic circuits.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/aligned.hpp"
#include "ir/dag.hpp"
#include "sv/plan.hpp"

namespace zl::sv {

// Final state in engine order (qubit q = bit q), 2^n amplitudes.  More than
// 59 qubits is the fatal capacity error; a refused allocation bad_alloc.
core::AlignedBuffer<cd> simulate(const ir::QuantumDAG& dag);

// Same, qubit 0 as the most significant bit.
core::AlignedBuffer<cd> simulate_msb(const ir::QuantumDAG& dag);

enum class GateShape;
// How direct application routes the operation (by kind for CNOT, CCX, CSWAP).
GateShape gate_shape(const ir::QuantumOp& op);

// Executes a plan on a prepared state of length len (a power of two), in
// either precision.
template <typename C>
void execute_plan(const SimPlan& plan, core::AlignedBuffer<C>& state, uint64_t len, bool parallel);

// The [zl-plan], [zl-fold] and [zl-trace] lines.
std::string plan_dump(const SimPlan& plan, unsigned n);

// Basis-index counts of `shots` draws from |amplitude|^2 (not renormalised).
// The state buffer is reused for the cumulative sums and is lost.
std::unordered_map<uint64_t, uint64_t> sample_counts(core::AlignedBuffer<cd>&& state, uint64_t shots,
                                                     uint64_t seed);

// Per-shot trajectories with collapse at measurements and resets and
// classically conditioned operations; counts of final basis indices.
std::unordered_map<uint64_t, uint64_t> simulate_dynamic(const ir::QuantumDAG& dag, uint64_t shots,
                                                        uint64_t seed);

// "0"/"1" text of the n low bits of x, bit n-1 first.
std::string bitstring(uint64_t x, unsigned n);

}  // namespace zl::sv
