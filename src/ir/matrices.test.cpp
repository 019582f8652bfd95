/*
 * Tests the gate matrices that OpType produces, the kronecker index rule, and the circuit unitary
 * that QuantumDAG::to_unitary builds from them. Gate entries are checked bit for bit against
 * hand-built matrices: rows builds a matrix from row lists and expect_bits compares raw bit
 * patterns. Circuit unitaries are checked against embed, a brute-force 2^n x 2^n form of each gate
 * taken straight from the qubit index convention and multiplied gate after gate. apply_on_qubits
 * is also run serially and in parallel and the two results are compared. Error tests pin the exact
 * FatalError text for unbound variables, gates without a matrix, size mismatches and oversized
 * registers.
 */
#include "ir/matrices.hpp"

#include <gtest/gtest.h>

#include <Eigen/QR>
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <numeric>
#include <random>

#include "core/error.hpp"
#include "core/error_testing.hpp"
#include "ir/dag.hpp"
#include "ir/ops.hpp"

namespace zl::ir {
namespace {

using core::cd;
using core::Matrix;

// Compares raw bit patterns rather than values, so 0.0 and -0.0 differ, and a NaN matches only a
// NaN with identical bits.
bool same_bits(cd a, cd b) {
  return std::bit_cast<uint64_t>(a.real()) == std::bit_cast<uint64_t>(b.real()) &&
         std::bit_cast<uint64_t>(a.imag()) == std::bit_cast<uint64_t>(b.imag());
}

// Precondition: at least one row, and every row as long as the first, because the column count is
// read from the first row only.
Matrix rows(std::initializer_list<std::initializer_list<cd>> rs) {
  Matrix m(static_cast<Eigen::Index>(rs.size()), static_cast<Eigen::Index>(rs.begin()->size()));
  Eigen::Index r = 0;
  for (const auto& row : rs) {
    Eigen::Index c = 0;
    for (cd v : row) m(r, c++) = v;
    ++r;
  }
  return m;
}

// Entries compared bit for bit, signed zeros included.
void expect_bits(const Matrix& got, const Matrix& want, const std::string& label) {
  // ASSERT rather than EXPECT ends the check here, so the element loop never indexes past a
  // smaller matrix.
  ASSERT_EQ(got.rows(), want.rows()) << label;
  ASSERT_EQ(got.cols(), want.cols()) << label;
  for (Eigen::Index r = 0; r < got.rows(); ++r)
    for (Eigen::Index c = 0; c < got.cols(); ++c)
      EXPECT_TRUE(same_bits(got(r, c), want(r, c)))
          << label << " (" << r << "," << c << "): " << got(r, c) << " vs " << want(r, c);
}

// Unit phase cos x + i·sin x from std::cos and std::sin; the expected phase entries below are
// built with it.
cd e(double x) { return {std::cos(x), std::sin(x)}; }

TEST(GateMatrices, FixedEntriesBitForBit) {
  // nh and m1 carry -0.0 imaginary parts, so the cases require negated entries to keep the
  // negative zero that negating a complex number gives.
  const double h = 0.7071067811865475;
  const cd i(0.0, 1.0), mi(0.0, -1.0), nh(-h, -0.0), m1(-1.0, -0.0);
  // Rotation cases use the half angle: th = 0.7 gives c = cos(0.35) and s = sin(0.35).
  const double th = 0.7, c = std::cos(th * 0.5), s = std::sin(th * 0.5);
  const cd mis(0.0, -s), ps(0.0, s), ns(-s, -0.0);
  struct Case { OpType op; Matrix want; };
  // Two-qubit expectations use the local index most-significant-first, so for CNOT the first qubit
  // is the top bit and rows 2 and 3 swap. P(pi) expects sin(pi) as its imaginary part, not 0.
  // Measure and Reset expect the 2x2 identity, and Barrier and Custom expect the 1x1 identity,
  // because to_matrix gives the identity of size 2^n_qubits() to kinds without a matrix.
  const Case cases[] = {
      {OpKind::H, rows({{h, h}, {h, nh}})},
      {OpKind::X, rows({{0, 1}, {1, 0}})},
      {OpKind::Y, rows({{0, mi}, {i, 0}})},
      {OpKind::Z, rows({{1, 0}, {0, m1}})},
      {OpKind::S, rows({{1, 0}, {0, i}})},
      {OpKind::Sdg, rows({{1, 0}, {0, mi}})},
      {OpKind::T, rows({{1, 0}, {0, cd(0.7071067811865476, 0.7071067811865475)}})},
      {OpKind::Tdg, rows({{1, 0}, {0, cd(0.7071067811865476, -0.7071067811865475)}})},
      {OpKind::SX, rows({{cd(0.5, 0.5), cd(0.5, -0.5)}, {cd(0.5, -0.5), cd(0.5, 0.5)}})},
      {OpKind::SXdg, rows({{cd(0.5, -0.5), cd(0.5, 0.5)}, {cd(0.5, 0.5), cd(0.5, -0.5)}})},
      {OpKind::Id, rows({{1, 0}, {0, 1}})},
      {OpType(OpKind::Rx, {th}), rows({{c, mis}, {mis, c}})},
      {OpType(OpKind::Ry, {th}), rows({{c, ns}, {s, c}})},
      {OpType(OpKind::Rz, {th}), rows({{e(-th * 0.5), 0}, {0, e(th * 0.5)}})},
      {OpType(OpKind::R1, {th}), rows({{1, 0}, {0, e(th)}})},
      {OpType(OpKind::P, {std::numbers::pi}), rows({{1, 0}, {0, cd(-1.0, std::sin(std::numbers::pi))}})},
      {OpKind::CNOT, rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}})},
      {OpKind::CZ, rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, m1}})},
      {OpKind::CY, rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, mi}, {0, 0, i, 0}})},
      {OpKind::SWAP, rows({{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}})},
      {OpKind::ISWAP, rows({{1, 0, 0, 0}, {0, 0, i, 0}, {0, i, 0, 0}, {0, 0, 0, 1}})},
      {OpKind::ECR,
       rows({{0, 0, h, cd(0, h)}, {0, 0, cd(0, h), h}, {h, cd(0, -h), 0, 0}, {cd(0, -h), h, 0, 0}})},
      {OpType(OpKind::Rzz, {th}),
       rows({{e(-th * 0.5), 0, 0, 0}, {0, e(th * 0.5), 0, 0},
             {0, 0, e(th * 0.5), 0}, {0, 0, 0, e(-th * 0.5)}})},
      {OpType(OpKind::Rxx, {th}), rows({{c, 0, 0, mis}, {0, c, mis, 0}, {0, mis, c, 0}, {mis, 0, 0, c}})},
      {OpType(OpKind::Ryy, {th}), rows({{c, 0, 0, ps}, {0, c, mis, 0}, {0, mis, c, 0}, {ps, 0, 0, c}})},
      {OpType(OpKind::CRx, {th}), rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, c, mis}, {0, 0, mis, c}})},
      {OpType(OpKind::CRz, {th}),
       rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, e(-th * 0.5), 0}, {0, 0, 0, e(th * 0.5)}})},
      {OpType(OpKind::CP, {th}), rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, e(th)}})},
      {OpType::unitary(rows({{1, 2}, {3, cd(4, 5)}})), rows({{1, 2}, {3, cd(4, 5)}})},
      {OpKind::Measure, rows({{1, 0}, {0, 1}})},
      {OpKind::Reset, rows({{1, 0}, {0, 1}})},
      {OpKind::Barrier, rows({{1}})},
      {OpType::custom("g", {1.0}), rows({{1}})},
  };
  // debug() labels each failure with the op it came from.
  for (const auto& c : cases) expect_bits(c.op.to_matrix(), c.want, c.op.debug());

  // Both matrices are built from the identity with the first qubit as the top bit: CCX swaps rows
  // 6 and 7 (110, 111), and CSWAP swaps rows 5 and 6 (101, 110), which exchanges the two targets
  // when the control is set.
  Matrix ccx = Matrix::Identity(8, 8), cswap = Matrix::Identity(8, 8);
  ccx.row(6).swap(ccx.row(7));
  cswap.row(5).swap(cswap.row(6));
  expect_bits(OpType(OpKind::CCX).to_matrix(), ccx, "CCX");
  expect_bits(OpType(OpKind::CSWAP).to_matrix(), cswap, "CSWAP");
}

// Each expected U entry is written out as the complex product of a phase with (s + 0i) or (c +
// 0i), including the zero-imaginary terms, so that the signs of zero in the result are fixed. For
// example, u01 = -(e^{iλ}·s).
TEST(GateMatrices, UAndCuFromPhaseProducts) {
  const double th = 1.1, ph = -0.4, la = 2.3;
  const double c = std::cos(th * 0.5), s = std::sin(th * 0.5);
  const cd el = e(la), ep = e(ph), epl = e(ph + la);
  const cd u01(-(el.real() * s - el.imag() * 0.0), -(el.real() * 0.0 + el.imag() * s));
  const cd u10(ep.real() * s - ep.imag() * 0.0, ep.real() * 0.0 + ep.imag() * s);
  const cd u11(epl.real() * c - epl.imag() * 0.0, epl.real() * 0.0 + epl.imag() * c);
  expect_bits(OpType(OpKind::U, {th, ph, la}).to_matrix(), rows({{c, u01}, {u10, u11}}), "U");
  expect_bits(OpType(OpKind::Cu, {th, ph, la}).to_matrix(),
              rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, c, u01}, {0, 0, u10, u11}}), "Cu");
  // With φ = λ = 0, U is Ry, down to the signed zeros.
  expect_bits(OpType(OpKind::U, {th, 0.0, 0.0}).to_matrix(), OpType(OpKind::Ry, {th}).to_matrix(), "U=Ry");
}

TEST(GateMatrices, ExpressionsEvaluateAndVariablesStop) {
  // 2.0 · 0.25 is exactly 0.5, so the bound expression must reproduce Rx(0.5) bit for bit.
  const OpType bound(OpKind::Rx, {Parameter::expr(ParameterExpr::mul(2.0, 0.25))});
  expect_bits(bound.to_matrix(), OpType(OpKind::Rx, {0.5}).to_matrix(), "Rx(2*0.25)");

  // Both phi and lam are unbound; the message must name phi, the first in parameter order.
  const OpType open(OpKind::Cu, {0.1, Parameter::variable("phi"), Parameter::variable("lam")});
  // A 3x3 buffer cannot hold a 4x4 Cu result, so the equality below shows that a failed write
  // keeps both the size and the contents.
  Matrix keep = Matrix::Constant(3, 3, cd(7.0, 0.0));
  EXPECT_EQ(core::message_of<core::FatalError>([&] { open.write_matrix(keep); }),
            "Cannot evaluate unbound variable 'phi'. Call dag.bind() first.");
  EXPECT_EQ(keep, Matrix::Constant(3, 3, cd(7.0, 0.0)));
  EXPECT_THROW(open.to_unitary_matrix(), core::FatalError);
}

TEST(GateMatrices, RowListsAndWriteReuse) {
  // Measure and a custom op have no matrix, so no row list is returned.
  EXPECT_EQ(OpType(OpKind::Measure).to_unitary_matrix(), std::nullopt);
  EXPECT_EQ(OpType::custom("g", {}).to_unitary_matrix(), std::nullopt);
  Matrix stored(2, 2);
  // The comma initializer fills row by row: [[1, 2i], [3, 4]].
  stored << 1.0, cd(0, 2), 3.0, 4.0;
  const auto listed = OpType::unitary(stored).to_unitary_matrix();
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<std::vector<cd>>{{1.0, cd(0, 2)}, {3.0, 4.0}}));

  // Writing every kind into one buffer gives what to_matrix gives.
  Matrix buffer;
  // Visits every OpKind by its value. Unitary cannot be built from the kind alone, so it uses
  // `stored`. Every other kind gets three angles, of which kinds with fewer angles keep only the
  // leading ones. One buffer is reused across 1x1, 2x2, 4x4 and 8x8 results.
  for (size_t k = 0; k < kOpKindCount; ++k) {
    const auto kind = static_cast<OpKind>(k);
    const OpType op = kind == OpKind::Unitary ? OpType::unitary(stored) : OpType(kind, {0.3, 0.2, 0.1});
    op.write_matrix(buffer);
    EXPECT_EQ(buffer, op.to_matrix()) << op.debug();
    // `stored` is not unitary, and kinds without a matrix only give an identity, so both are left
    // out of the unitarity check.
    if (op.has_matrix() && kind != OpKind::Unitary) {
      const Matrix m = op.to_matrix();
      EXPECT_TRUE((m.adjoint() * m).isApprox(Matrix::Identity(m.rows(), m.cols()), 1e-14)) << op.debug();
    }
  }
}

// A 2x3 matrix times a 3x2 matrix gives a 6x6 result, and entry (3i + r, 2j + l) must equal a(i,
// j)·b(r, l).
TEST(Kronecker, IndexRule) {
  Matrix a(2, 3), b(3, 2);
  a << 1, 2, 3, 4, 5, 6;
  b << cd(0, 1), 2, 3, 4, 5, cd(6, 6);
  const Matrix k = kronecker(a, b);
  ASSERT_EQ(k.rows(), 6);
  ASSERT_EQ(k.cols(), 6);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      for (int r = 0; r < 3; ++r)
        for (int l = 0; l < 2; ++l) EXPECT_EQ(k(3 * i + r, 2 * j + l), a(i, j) * b(r, l));
}

// ------------------------------------------------------------- to_unitary

// The gate as a full 2^n x 2^n matrix straight from the index convention:
// G(i, j) = M(local(i), local(j)) when i and j agree off the gate's qubits.
Matrix embed(const Matrix& m, const std::vector<uint64_t>& qs, int n) {
  // Precondition: n below 64, so the shift fits in a uint64_t.
  const uint64_t dim = uint64_t{1} << n;
  // `mask` has one bit set for each gate qubit.
  uint64_t mask = 0;
  for (uint64_t q : qs) mask |= uint64_t{1} << q;
  // Gathers the gate qubits' bits in list order, first qubit on top. With qs = {2, 0}, x = 4 gives
  // local 2 and x = 5 gives local 3.
  auto local = [&](uint64_t x) {
    uint64_t l = 0;
    for (uint64_t q : qs) l = 2 * l + ((x >> q) & 1);
    return static_cast<Eigen::Index>(l);
  };
  Matrix g = Matrix::Zero(dim, dim);
  for (uint64_t i = 0; i < dim; ++i)
    for (uint64_t j = 0; j < dim; ++j)
      if ((i & ~mask) == (j & ~mask)) g(i, j) = m(local(i), local(j));
  return g;
}

// Takes the Q factor of a QR decomposition of a complex Gaussian matrix, which is unitary.
// Multiplying by the identity turns the Householder sequence into a dense matrix.
Matrix random_unitary(int dim, std::mt19937_64& rng) {
  std::normal_distribution<double> normal;
  Matrix z(dim, dim);
  for (int r = 0; r < dim; ++r)
    for (int c = 0; c < dim; ++c) z(r, c) = cd(normal(rng), normal(rng));
  return Eigen::HouseholderQR<Matrix>(z).householderQ() * Matrix::Identity(dim, dim);
}

TEST(ToUnitary, SmallCircuitsFollowTheIndexConvention) {
  QuantumDAG one(1, 0);
  one.add_op(OpKind::X, {0});
  // Column j holds the image of basis state j, so X maps column 0 to row 1.
  EXPECT_EQ(one.to_unitary(), rows({{0, 1}, {1, 0}}));

  QuantumDAG two(2, 0);
  // Qubit 1 is the top bit of a two-qubit row index, so X there is kron(X, I), which sends state 0
  // to state 2.
  two.add_op(OpKind::X, {1});
  EXPECT_EQ(two.to_unitary(), kronecker(OpType(OpKind::X).to_matrix(), Matrix::Identity(2, 2)));
  EXPECT_EQ(two.to_unitary()(2, 0), cd(1.0));

  QuantumDAG cnot(2, 0);
  // The control, qubit 0, is bit 0 of the row index, so column 1 (control set) lands on row 3 and
  // column 2 stays put.
  cnot.add_op(OpKind::CNOT, {0, 1});
  const Matrix u = cnot.to_unitary();
  EXPECT_EQ(u(3, 1), cd(1.0));  // control qubit 0 set: 1 -> 3
  EXPECT_EQ(u(2, 2), cd(1.0));

  // A zero-qubit circuit has the 1x1 identity.
  EXPECT_EQ(QuantumDAG(0, 0).to_unitary(), rows({{1}}));
}

TEST(ToUnitary, NonUnitaryNodesAreIgnored) {
  // Both circuits start with H and end with the same conditioned CNOT. The nodes added only to
  // `noisy` must leave the unitary unchanged. Its custom op has no qubits, unlike the failing
  // custom op tested further down.
  QuantumDAG plain(2, 1), noisy(2, 1);
  for (QuantumDAG* d : {&plain, &noisy}) d->add_op(OpKind::H, {0});
  noisy.add_measure(0, 0);
  noisy.add_op(OpKind::Barrier, {0, 1});
  noisy.add_op(OpKind::Reset, {1});
  noisy.add_op(OpKind::Measure, {0, 1});  // no matrix, whatever its width
  noisy.add_op(OpType::custom("ghost", {}), std::span<const uint64_t>());
  for (QuantumDAG* d : {&plain, &noisy}) d->add_op_conditioned(OpKind::CNOT, {0, 1}, 0, 1);
  EXPECT_EQ(noisy.to_unitary(), plain.to_unitary());
}

TEST(ToUnitary, MatchesBruteForceOnRandomCircuits) {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> angle(-4.0, 4.0);
  for (int trial = 0; trial < 12; ++trial) {
    // Register sizes cycle through 3, 4 and 5 qubits.
    const int n = 3 + trial % 3;
    QuantumDAG dag(static_cast<uint64_t>(n), 0);
    Matrix want = Matrix::Identity(1 << n, 1 << n);
    for (int g = 0; g < 30; ++g) {
      const auto kind = static_cast<OpKind>(rng() % 32);  // every unitary kind before Measure
      const uint64_t width = OpType(kind).n_qubits();
      // Shuffles all qubits and keeps the first `width` of them, so each gate gets distinct qubits
      // in a random order.
      std::vector<uint64_t> qs(static_cast<size_t>(n));
      std::iota(qs.begin(), qs.end(), uint64_t{0});
      std::shuffle(qs.begin(), qs.end(), rng);
      qs.resize(width);
      const OpType op(kind, {angle(rng), angle(rng), angle(rng)});
      dag.add_op(op, qs);
      // Later gates multiply from the left, matching the order in which the circuit applies them.
      want = embed(op.to_matrix(), qs, n) * want;
    }
    // Dense unitaries on 3 and on all qubits, in scrambled order.
    for (int width : {3, n}) {
      std::vector<uint64_t> qs(static_cast<size_t>(n));
      std::iota(qs.begin(), qs.end(), uint64_t{0});
      std::shuffle(qs.begin(), qs.end(), rng);
      qs.resize(static_cast<size_t>(width));
      const Matrix m = random_unitary(1 << width, rng);
      dag.add_op(OpType::unitary(m), qs);
      want = embed(m, qs, n) * want;
    }
    const Matrix got = dag.to_unitary();
    // The comparison allows a rounding error of 1e-12 in the largest entry.
    EXPECT_LT((got - want).cwiseAbs().maxCoeff(), 1e-12) << "trial " << trial;
  }
}

TEST(ToUnitary, ParallelAndSerialColumnsAgree) {
  std::mt19937_64 rng(7);
  Matrix start = random_unitary(1 << 8, rng);
  const Matrix m = random_unitary(8, rng);
  // Unsorted qubits, so the test also exercises the most-significant-first local order.
  const std::vector<uint64_t> qs = {6, 1, 3};
  Matrix serial = start, parallel = start;
  apply_on_qubits(serial, qs, m, false);
  apply_on_qubits(parallel, qs, m, true);
  // Exact equality: the parallel and serial runs must give identical bits, not merely close
  // values.
  EXPECT_EQ(serial, parallel);
  EXPECT_LT((serial - embed(m, qs, 8) * start).cwiseAbs().maxCoeff(), 1e-12);
}

TEST(ToUnitary, FailuresNameTheNode) {
  auto message = [](const QuantumDAG& d) {
    return core::message_of<core::FatalError>([&] { d.to_unitary(); });
  };
  QuantumDAG custom(2, 0);
  custom.add_op(OpType::custom("oracle", {1.0}), {1, 0});
  EXPECT_EQ(message(custom),
            "Cannot form the circuit unitary: node 4 (Custom(\"oracle\", [Const(1.0)]) on qubits [1, 0]) "
            "has no matrix");

  QuantumDAG mismatch(3, 0);
  mismatch.add_op(OpKind::H, {0});
  // A 4x4 matrix on three qubits falls short of the 8x8 that three qubits need.
  mismatch.add_op(OpType::unitary(Matrix::Identity(4, 4)), {0, 1, 2});
  EXPECT_EQ(message(mismatch),
            "Cannot form the circuit unitary: node 7 (Unitary(4x4) on qubits [0, 1, 2]) "
            "has a 4x4 matrix, not 8x8");

  QuantumDAG wide(2, 0);
  wide.add_op(OpKind::H, {0, 1});  // the graph accepts any width
  EXPECT_EQ(message(wide),
            "Cannot form the circuit unitary: node 4 (H on qubits [0, 1]) has a 2x2 matrix, not 4x4");

  QuantumDAG unbound(1, 0);
  unbound.add_op(OpType(OpKind::Rz, {Parameter::variable("theta")}), {0});
  // The circuit reports the parameter's own unbound-variable message unchanged.
  EXPECT_EQ(message(unbound), "Cannot evaluate unbound variable 'theta'. Call dag.bind() first.");

  // These circuits have no gates, so the register size alone triggers the error.
  EXPECT_EQ(message(QuantumDAG(30, 0)), "Unitary of 30 qubits is too large to allocate");
  EXPECT_EQ(message(QuantumDAG(64, 0)), "Unitary of 64 qubits is too large to allocate");
}

}  // namespace
}  // namespace zl::ir
