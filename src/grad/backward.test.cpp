/*
 * Checks the tiled backward sweep through adjoint_grad on a 16-qubit circuit. Gradients from the
 * default call and from the call with a trailing 0 argument are compared with central finite
 * differences of the energy, and with each other. Repeated runs under one, two and three OpenMP
 * threads must then give bitwise-equal gradient vectors. The circuit mixes rotations, CNOT
 * ladders, CCX, CSWAP and dense unitaries on qubits far apart, so several tile groups and gates
 * wider than a tile are exercised.
 */
#include "grad/backward.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <Eigen/QR>

#include "grad/adjoint.hpp"
#include "sv/driver.hpp"
#include "sv/test_util.hpp"

namespace zl::grad {
namespace {

using ir::OpKind;
using ir::Parameter;

// The Householder Q factor of a random matrix is unitary, so each seed gives a fixed dense gate on
// k qubits.
core::Matrix random_unitary(unsigned k, uint32_t seed) {
  return Eigen::HouseholderQR<core::Matrix>(sv::testing::random_matrix(k, seed)).householderQ();
}

// 16 qubits: the backward sweep runs in several tile groups whose tiles are
// not contiguous, with two-qubit rotations across them, CCX and CSWAP inside
// tiles and unitaries too wide for a tile.
ir::QuantumDAG wide_circuit() {
  const unsigned n = 16;
  ir::QuantumDAG d(n, 0);
  const char* names[] = {"a", "b", "c"};
  const OpKind kinds[] = {OpKind::Ry, OpKind::Rz, OpKind::Rx};
  for (unsigned layer = 0; layer < 2; ++layer) {
    for (unsigned q = 0; q < n; ++q)
      d.add_op(ir::OpType(kinds[(q + layer) % 3], {Parameter::variable(names[(q + 2 * layer) % 3])}), {q});
    for (unsigned q = 0; q + 1 < n; ++q) d.add_op(OpKind::CNOT, {q, q + 1});
  }
  // Reusing c here and d on two gates makes each gradient a sum over several gates sharing one
  // name.
  d.add_op(ir::OpType(OpKind::Rzz, {Parameter::variable("c")}), {0, 15});
  d.add_op(OpKind::CCX, {15, 2, 9});
  d.add_op(ir::OpType(OpKind::Rxx, {Parameter::variable("d")}), {3, 12});
  d.add_op(ir::OpType::unitary(random_unitary(4, 5)), {0, 5, 13, 15});
  d.add_op(OpKind::CSWAP, {1, 14, 7});
  d.add_op(ir::OpType(OpKind::Ryy, {Parameter::variable("d")}), {14, 6});
  d.add_op(ir::OpType::unitary(random_unitary(3, 6)), {11, 4, 8});
  for (unsigned q = 0; q < n; q += 3) d.add_op(ir::OpType(OpKind::Ry, {Parameter::variable("a")}), {q});
  return d;
}

// One diagonal term, one X and Y term across qubits 3 and 15 (exercising flip masks), and a ZZ
// term.
std::vector<PauliTerm> wide_terms() {
  std::vector<uint8_t> z0(16, kPauliI), xy(16, kPauliI), zz(16, kPauliI);
  z0[0] = kPauliZ;
  xy[15] = kPauliX;
  xy[3] = kPauliY;
  zz[7] = zz[14] = kPauliZ;
  return {{z0, {1.0, 0.0}}, {xy, {-0.6, 0.0}}, {zz, {0.45, 0.0}}};
}

double energy(const ir::QuantumDAG& d, const std::vector<PauliTerm>& terms, const ir::BindingMap& values) {
  const auto state = sv::simulate(d.bind(values));
  return hamiltonian_expval(state.data(), state.size(), terms);
}

TEST(BackwardSweep, TiledSweepMatchesDifferencesInBothModes) {
  const ir::QuantumDAG d = wide_circuit();
  const auto terms = wide_terms();
  const ir::BindingMap values = {{"a", 0.35}, {"b", -1.2}, {"c", 0.9}, {"d", 2.1}};
  const AdjointGradResult cached = adjoint_grad(d, terms, values);
  const AdjointGradResult recomputed = adjoint_grad(d, terms, values, 0);
  ASSERT_EQ(cached.names, (std::vector<std::string>{"a", "b", "c", "d"}));
  for (size_t i = 0; i < cached.names.size(); ++i) {
    ir::BindingMap plus = values, minus = values;
    // The central-difference error is of order h^2, far below the 1e-6 tolerance; the two sweep
    // modes must agree to 1e-10.
    const double h = 1e-5;
    plus[cached.names[i]] += h;
    minus[cached.names[i]] -= h;
    const double want = (energy(d, terms, plus) - energy(d, terms, minus)) / (2 * h);
    EXPECT_NEAR(cached.grads[i], want, 1e-6) << cached.names[i];
    EXPECT_NEAR(recomputed.grads[i], cached.grads[i], 1e-10) << cached.names[i];
  }
}

TEST(BackwardSweep, ResultDoesNotDependOnTheWorkerCount) {
  const ir::QuantumDAG d = wide_circuit();
  const auto terms = wide_terms();
  const ir::BindingMap values = {{"a", 0.35}, {"b", -1.2}, {"c", 0.9}, {"d", 2.1}};
  // The global thread count is restored afterwards so later tests run with the old setting.
  const int before = omp_get_max_threads();
  std::vector<std::vector<double>> runs;
  for (int threads : {1, 2, 3}) {
    omp_set_num_threads(threads);
    runs.push_back(adjoint_grad(d, terms, values).grads);
    runs.push_back(adjoint_grad(d, terms, values, 0).grads);
  }
  omp_set_num_threads(before);
  // runs alternates the two modes, so r % 2 picks the one-thread run of the same mode; EXPECT_EQ
  // on vectors demands bitwise equality.
  for (size_t r = 2; r < runs.size(); ++r) EXPECT_EQ(runs[r], runs[r % 2]);
}

}  // namespace
}  // namespace zl::grad
