/*
 * Tests the adjoint gradient code against independent references. apply_observable is compared
 * with a term-by-term product of 2×2 Pauli matrices. adjoint_grad's cache and recompute modes are
 * compared with each other on one mixed circuit. The order and wording of its errors are checked,
 * and simulate_pauli_expval_batch is compared with expectations summed from the simulated state.
 */
#include "grad/adjoint.hpp"

#include <gtest/gtest.h>

#include <Eigen/QR>

#include <random>

#include "core/error.hpp"
#include "core/error_testing.hpp"
#include "sv/driver.hpp"
#include "sv/test_util.hpp"

namespace zl::grad {
namespace {

using ir::OpKind;
using ir::Parameter;
using sv::testing::expect_near;
using sv::testing::random_state;

// P psi, Pauli by Pauli through the plain reference application.
std::vector<cd> reference_pauli(std::vector<cd> v, const std::vector<uint8_t>& codes) {
  // Codes 1 to 3 pick X, Y and Z through m[code - 1]. Code 0 and any code above 3 leave v
  // unchanged, as do qubits past the end of codes.
  static const core::Matrix m[3] = {
      (core::Matrix(2, 2) << 0, 1, 1, 0).finished(),
      (core::Matrix(2, 2) << 0, cd(0, -1), cd(0, 1), 0).finished(),
      (core::Matrix(2, 2) << 1, 0, 0, -1).finished(),
  };
  for (unsigned q = 0; q < codes.size(); ++q)
    if (codes[q] >= 1 && codes[q] <= 3) v = sv::testing::reference_apply(v, {q}, m[codes[q] - 1]);
  return v;
}

TEST(Observable, MatchesTermByTermReference) {
  // 14 qubits: diagonal terms on low bits only, high bits only and both,
  // plus flipping terms.
  const unsigned n = 14;
  const auto psi = random_state(n, 7);
  auto code = [&](std::initializer_list<std::pair<unsigned, uint8_t>> entries) {
    std::vector<uint8_t> c(n, kPauliI);
    for (auto [q, p] : entries) c[q] = p;
    return c;
  };
  // With n = 14, apply_observable takes 12 low bits. These terms therefore reach its table (qubit
  // 0, qubits 3 and 11, the code-9 term's Z on qubit 2, the empty string), its high list (13; 12
  // and 13), its mixed list (1 with 12) and its flip list (any X or Y).
  const std::vector<PauliTerm> terms = {
      {code({{0, kPauliZ}}), {0.5, 0.0}},
      {code({{3, kPauliZ}, {11, kPauliZ}}), {-1.25, 0.3}},
      {code({{13, kPauliZ}}), {0.75, 0.0}},
      {code({{12, kPauliZ}, {13, kPauliZ}}), {2.0, 0.0}},
      {code({{1, kPauliZ}, {12, kPauliZ}}), {-0.4, 0.0}},
      {code({{2, kPauliX}, {13, kPauliY}, {5, kPauliZ}}), {0.9, -7.0}},
      {code({{0, kPauliY}}), {0.3, 0.0}},
      {{kPauliI, 9, kPauliZ}, {1.5, 0.0}},  // codes above 3 act as I
      {{}, {0.2, 0.0}},
  };
  std::vector<cd> want(psi.size(), 0.0);
  for (const PauliTerm& t : terms) {
    const auto p = reference_pauli(psi, t.paulis);
    // Only the real part of each coefficient counts, so the imaginary 0.3 and -7.0 must not change
    // phi.
    for (size_t i = 0; i < want.size(); ++i) want[i] += t.coeff.real() * p[i];
  }
  for (bool parallel : {false, true}) {
    std::vector<cd> phi(psi.size());
    apply_observable(psi.data(), phi.data(), psi.size(), terms, parallel);
    expect_near(phi, want, 1e-10);
  }
}

ir::QuantumDAG mixed_circuit(unsigned n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> angle(-3.0, 3.0);
  ir::QuantumDAG d(n, 0);
  auto var = [](const char* name) { return Parameter::variable(name); };
  for (unsigned q = 0; q < n; ++q) {
    // Odd qubits share a and even qubits share b, and c drives both Rxx and Rzz, so gradients must
    // sum over several gates. The Rz angles are constants and get no slot.
    d.add_op(ir::OpType(OpKind::Ry, {var(q % 2 ? "a" : "b")}), {q});
    d.add_op(ir::OpType(OpKind::Rz, {angle(gen)}), {q});
  }
  d.add_op(ir::OpType(OpKind::Rxx, {var("c")}), {0, 3});
  // CCX, CSWAP and the generic unitary give both sweeps three-qubit gates of fixed and arbitrary
  // shape.
  d.add_op(ir::OpKind::CCX, {2, 0, 4});
  d.add_op(ir::OpType(OpKind::Rx, {var("a")}), {1});
  // Recompute mode undoes gates with their adjoints, so the matrix must be unitary.
  const core::Matrix u = Eigen::HouseholderQR<core::Matrix>(sv::testing::random_matrix(3, seed)).householderQ();
  d.add_op(ir::OpType::unitary(u), {4, 1, 2});
  d.add_op(ir::OpType(OpKind::Ryy, {var("d")}), {2, 1});
  d.add_op(ir::OpKind::CSWAP, {1, 3, 0});
  d.add_op(ir::OpType(OpKind::Rzz, {var("c")}), {4, 0});
  d.add_op(ir::OpType(OpKind::CRx, {var("e")}), {3, 2});
  d.add_op(ir::OpType(OpKind::Rz, {var("b")}), {0});
  return d;
}

TEST(AdjointGrad, CacheAndRecomputeAgree) {
  const ir::QuantumDAG d = mixed_circuit(5, 3);
  const ir::BindingMap values = {{"a", 0.3}, {"b", -1.1}, {"c", 0.8}, {"d", 2.2}, {"e", 0.5}};
  const std::vector<PauliTerm> terms = {
      {{kPauliZ, kPauliI, kPauliX}, {0.7, 0.0}},
      {{kPauliI, kPauliY, kPauliI, kPauliZ}, {-0.4, 0.0}},
      {{kPauliI, kPauliI, kPauliI, kPauliI, kPauliZ}, {1.0, 0.0}},
  };
  const AdjointGradResult cached = adjoint_grad(d, terms, values);
  // A limit of 0 is below the nonzero cache size here, so this run takes recompute mode.
  const AdjointGradResult recomputed = adjoint_grad(d, terms, values, 0);
  // Names come back sorted, not in the order the circuit first uses them.
  ASSERT_EQ(cached.names, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  ASSERT_EQ(recomputed.names, cached.names);
  for (size_t i = 0; i < cached.grads.size(); ++i) EXPECT_NEAR(recomputed.grads[i], cached.grads[i], 1e-10);
  EXPECT_EQ(cached.grads[4], 0.0);  // only inside CRx
  EXPECT_NE(cached.grads[0], 0.0);
}

TEST(AdjointGrad, ChecksComeBeforeAnyWork) {
  ir::QuantumDAG d(2, 0);
  d.add_op(ir::OpType(OpKind::Ry, {Parameter::variable("b")}), {0});
  d.add_op(ir::OpType(OpKind::Rx, {Parameter::variable("a")}), {1});
  const std::vector<PauliTerm> z = {{{kPauliZ}, {1.0, 0.0}}};
  // Only c has a value, so a and b are both missing; b is used first, yet a is listed first.
  EXPECT_EQ(core::message_of<core::MethodError>([&] { adjoint_grad(d, z, {{"c", 1.0}}); }),
            "no value provided for parameter(s): a, b. Pass all parameter values via param_values= (the dag "
            "itself stays unbound)");
  const std::vector<PauliTerm> outside = {{{kPauliZ, kPauliI, kPauliY}, {1.0, 0.0}}};
  // With both names bound, the Y on qubit 2 of a 2-qubit state is what raises the error.
  EXPECT_EQ(core::message_of<core::ValueError>([&] { adjoint_grad(d, outside, {{"a", 1.0}, {"b", 1.0}}); }),
            "Pauli string acts on qubit 2 but the state has 2 qubits");
  // Z beyond the state acts as I.
  const std::vector<PauliTerm> z_far = {{{kPauliZ, kPauliI, kPauliI, kPauliZ}, {1.0, 0.0}}};
  // Exact equality is expected: the extra Z must not change any bit of the gradients.
  EXPECT_EQ(adjoint_grad(d, z_far, {{"a", 1.0}, {"b", 0.5}}).grads, adjoint_grad(d, z, {{"a", 1.0}, {"b", 0.5}}).grads);
}

TEST(PauliExpectation, BatchMatchesReference) {
  ir::QuantumDAG d = mixed_circuit(5, 9);
  const ir::QuantumDAG bound = d.bind({{"a", 0.3}, {"b", -1.1}, {"c", 0.8}, {"d", 2.2}, {"e", 0.5}});
  const auto state = sv::simulate(bound);
  const std::vector<cd> psi(state.begin(), state.end());
  const std::vector<std::vector<uint8_t>> strings = {{}, {kPauliX, kPauliY}, {kPauliZ, 0, kPauliY, kPauliX, kPauliZ}};
  const auto got = simulate_pauli_expval_batch(bound, strings);
  ASSERT_EQ(got.size(), strings.size());
  for (size_t k = 0; k < strings.size(); ++k) {
    const auto p = reference_pauli(psi, strings[k]);
    cd want = 0;
    for (size_t i = 0; i < psi.size(); ++i) want += std::conj(psi[i]) * p[i];
    EXPECT_NEAR(got[k], want.real(), 1e-12);
  }
}

}  // namespace
}  // namespace zl::grad
