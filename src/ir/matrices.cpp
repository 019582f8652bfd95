/*
 * Builds the matrices of gate kinds and multiplies a circuit's gate matrices into one unitary.
 * write_matrix evaluates up to three angles first, then fills `out` for each kind from helpers for
 * dense rows, diagonals, permutations and the U block; to_matrix and to_unitary_matrix wrap it.
 * apply_on_qubits left-multiplies a full matrix by a gate matrix on chosen qubits, column by
 * column and optionally in parallel chunks. QuantumDAG::to_unitary walks the DAG in topological
 * order, forms and size-checks every gate matrix, and only then allocates the 2^n identity and
 * applies the gates in that order.
 */
#include "ir/matrices.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "core/bits.hpp"
#include "core/error.hpp"
#include "core/format.hpp"
#include "core/parallel.hpp"
#include "ir/dag.hpp"
#include "ir/ops.hpp"

namespace zl::ir {

using core::cd;
using core::Matrix;

namespace {

cd phase(double x) { return {std::cos(x), std::sin(x)}; }

// Negating a real entry also negates its zero imaginary part.
cd neg(double x) { return {-x, -0.0}; }

// Complex product written out, so the rounding does not depend on how the
// library handles infinities.
cd mul(cd a, cd b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// rows must hold dim × dim entries in row-major order.
void fill_rows(Matrix& out, Eigen::Index dim, std::initializer_list<cd> rows) {
  out.resize(dim, dim);
  auto it = rows.begin();
  for (Eigen::Index r = 0; r < dim; ++r)
    for (Eigen::Index c = 0; c < dim; ++c) out(r, c) = *it++;
}

void fill_diag(Matrix& out, std::initializer_list<cd> diag) {
  const auto dim = static_cast<Eigen::Index>(diag.size());
  out.setZero(dim, dim);
  Eigen::Index i = 0;
  for (cd d : diag) {
    out(i, i) = d;
    ++i;
  }
}

// Identity with the rows of a and b exchanged.
void fill_permutation(Matrix& out, Eigen::Index dim, Eigen::Index a, Eigen::Index b) {
  out.setIdentity(dim, dim);
  out.row(a).swap(out.row(b));
}

// Rows of U(θ, φ, λ) placed at (at, at): [c, −e(λ)·s]; [e(φ)·s, e(φ+λ)·c].
void put_u(Matrix& out, Eigen::Index at, double theta, double phi, double lambda) {
  const double c = std::cos(theta * 0.5);
  const double s = std::sin(theta * 0.5);
  out(at, at) = {c, 0.0};
  out(at, at + 1) = -mul(phase(lambda), {s, 0.0});
  out(at + 1, at) = mul(phase(phi), {s, 0.0});
  out(at + 1, at + 1) = mul(phase(phi + lambda), {c, 0.0});
}

}  // namespace

bool OpType::has_matrix() const {
  switch (kind_) {
    case OpKind::Measure:
    case OpKind::MeasureAll:
    case OpKind::Barrier:
    case OpKind::Reset:
    case OpKind::Input:
    case OpKind::Output:
    case OpKind::Custom:
      return false;
    default:
      return true;
  }
}

void OpType::write_matrix(Matrix& out) const {
  // Angles first: an unbound variable must leave `out` as it was.
  double a[3] = {0.0, 0.0, 0.0};
  // Custom kinds evaluate no parameters. Only the first three parameters are read; any further
  // ones are ignored.
  if (kind_ != OpKind::Custom)
    for (size_t i = 0; i < params_.size() && i < 3; ++i) a[i] = params_[i].evaluate();
  const double h = kHalfSqrt2;
  // Kinds without angles get c = 1 and s = 0, so the shared values below are harmless for them.
  const bool angled = angle_count(kind_) > 0;
  const double c = angled ? std::cos(a[0] * 0.5) : 1.0;
  const double s = angled ? std::sin(a[0] * 0.5) : 0.0;
  // −i·sin(θ/2), shared by Rx, Rxx, Ryy and CRx.
  const cd minus_is(0.0, -s);
  switch (kind_) {
    // H's lower-right entry becomes (−h, −0.0) through neg.
    case OpKind::H: return fill_rows(out, 2, {h, h, h, neg(h)});
    case OpKind::X: return fill_rows(out, 2, {0.0, 1.0, 1.0, 0.0});
    case OpKind::Y: return fill_rows(out, 2, {0.0, cd(0.0, -1.0), cd(0.0, 1.0), 0.0});
    case OpKind::Z: return fill_diag(out, {1.0, neg(1.0)});
    case OpKind::S: return fill_diag(out, {1.0, cd(0.0, 1.0)});
    case OpKind::Sdg: return fill_diag(out, {1.0, cd(0.0, -1.0)});
    case OpKind::T: return fill_diag(out, {1.0, cd(0.7071067811865476, 0.7071067811865475)});
    case OpKind::Tdg: return fill_diag(out, {1.0, cd(0.7071067811865476, -0.7071067811865475)});
    case OpKind::SX: return fill_rows(out, 2, {cd(0.5, 0.5), cd(0.5, -0.5), cd(0.5, -0.5), cd(0.5, 0.5)});
    case OpKind::SXdg: return fill_rows(out, 2, {cd(0.5, -0.5), cd(0.5, 0.5), cd(0.5, 0.5), cd(0.5, -0.5)});
    case OpKind::Id: return fill_diag(out, {1.0, 1.0});
    case OpKind::Rx: return fill_rows(out, 2, {c, minus_is, minus_is, c});
    case OpKind::Ry: return fill_rows(out, 2, {c, neg(s), s, c});
    case OpKind::Rz: return fill_diag(out, {phase(-a[0] * 0.5), phase(a[0] * 0.5)});
    case OpKind::R1:
    case OpKind::P: return fill_diag(out, {1.0, phase(a[0])});
    case OpKind::U:
      out.resize(2, 2);
      return put_u(out, 0, a[0], a[1], a[2]);
    // Swapping rows 2 and 3 (binary 10 and 11) flips the low bit when the top local bit is set. In
    // apply_on_qubits that top bit is the first listed qubit.
    case OpKind::CNOT: return fill_permutation(out, 4, 2, 3);
    case OpKind::CZ: return fill_diag(out, {1.0, 1.0, 1.0, neg(1.0)});
    case OpKind::CY:
      out.setIdentity(4, 4);
      out(2, 2) = out(3, 3) = 0.0;
      out(2, 3) = cd(0.0, -1.0);
      out(3, 2) = cd(0.0, 1.0);
      return;
    case OpKind::SWAP: return fill_permutation(out, 4, 1, 2);
    case OpKind::ISWAP:
      out.setZero(4, 4);
      out(0, 0) = out(3, 3) = 1.0;
      out(1, 2) = out(2, 1) = cd(0.0, 1.0);
      return;
    case OpKind::ECR: {
      const cd ih(0.0, h), mih(0.0, -h);
      return fill_rows(out, 4, {0.0, 0.0, h, ih, 0.0, 0.0, ih, h, h, mih, 0.0, 0.0, mih, h, 0.0, 0.0});
    }
    case OpKind::Rzz: {
      const cd lo = phase(-a[0] * 0.5), hi = phase(a[0] * 0.5);
      return fill_diag(out, {lo, hi, hi, lo});
    }
    case OpKind::Rxx:
      return fill_rows(out, 4, {c, 0.0, 0.0, minus_is, 0.0, c, minus_is, 0.0,
                                0.0, minus_is, c, 0.0, minus_is, 0.0, 0.0, c});
    case OpKind::Ryy: {
      const cd is(0.0, s);
      return fill_rows(out, 4, {c, 0.0, 0.0, is, 0.0, c, minus_is, 0.0,
                                0.0, minus_is, c, 0.0, is, 0.0, 0.0, c});
    }
    case OpKind::CRx:
      out.setIdentity(4, 4);
      out(2, 2) = out(3, 3) = c;
      out(2, 3) = out(3, 2) = minus_is;
      return;
    case OpKind::CRz: return fill_diag(out, {1.0, 1.0, phase(-a[0] * 0.5), phase(a[0] * 0.5)});
    case OpKind::CP: return fill_diag(out, {1.0, 1.0, 1.0, phase(a[0])});
    case OpKind::Cu:
      out.setIdentity(4, 4);
      // Putting U at (2, 2) makes it act only on the block where the first qubit is 1.
      return put_u(out, 2, a[0], a[1], a[2]);
    // CCX swaps rows 6 and 7 (110, 111). CSWAP swaps rows 5 and 6 (101, 110), exchanging the last
    // two qubits when the first is set.
    case OpKind::CCX: return fill_permutation(out, 8, 6, 7);
    case OpKind::CSWAP: return fill_permutation(out, 8, 5, 6);
    case OpKind::Unitary: out = *matrix_; return;
    default: {
      // No matrix: the identity on the kind's qubit count.
      const auto dim = Eigen::Index{1} << n_qubits();
      out.setIdentity(dim, dim);
      return;
    }
  }
}

Matrix OpType::to_matrix() const {
  Matrix m;
  write_matrix(m);
  return m;
}

std::optional<std::vector<std::vector<cd>>> OpType::to_unitary_matrix() const {
  // Kinds without a matrix give nullopt rather than the identity that write_matrix would fill.
  if (!has_matrix()) return std::nullopt;
  const Matrix m = to_matrix();
  std::vector<std::vector<cd>> rows(static_cast<size_t>(m.rows()));
  for (Eigen::Index r = 0; r < m.rows(); ++r) {
    rows[r].reserve(static_cast<size_t>(m.cols()));
    for (Eigen::Index c = 0; c < m.cols(); ++c) rows[r].push_back(m(r, c));
  }
  return rows;
}

Matrix kronecker(const Matrix& a, const Matrix& b) {
  // Block (i, j) of the result is a(i, j)·b. Example: a 2x2 a and a 2x2 b give a 4x4 whose rows
  // 2–3, columns 0–1 hold a(1, 0)·b.
  Matrix out(a.rows() * b.rows(), a.cols() * b.cols());
  for (Eigen::Index j = 0; j < a.cols(); ++j)
    for (Eigen::Index i = 0; i < a.rows(); ++i)
      out.block(i * b.rows(), j * b.cols(), b.rows(), b.cols()) = a(i, j) * b;
  return out;
}

void apply_on_qubits(Matrix& u, std::span<const uint64_t> qubits, const Matrix& m, bool parallel) {
  const size_t k = qubits.size();
  const size_t dim = size_t{1} << k;
  const auto rows = static_cast<uint64_t>(u.rows());
  // Requires a square 2^k matrix for k qubits and a target at least that large. Example: two
  // qubits need a 4x4 m.
  core::check(m.rows() == static_cast<Eigen::Index>(dim) && m.cols() == m.rows() && dim <= rows,
              "Gate matrix does not match its qubits");
  // Global offset of each local basis state; q0 is the top local bit.
  const std::vector<uint64_t> reversed(qubits.rbegin(), qubits.rend());
  const std::vector<uint64_t> offset = core::group_offsets(std::span<const uint64_t>(reversed));
  // Indices with every gate qubit clear.
  std::vector<uint64_t> positions(qubits.begin(), qubits.end());
  std::sort(positions.begin(), positions.end());
  // Each group of 2^k entries that share the non-gate bits has one base. Example: 8 rows and k = 1
  // give 4 bases.
  std::vector<uint64_t> bases(rows >> k);
  for (uint64_t g = 0; g < bases.size(); ++g) bases[g] = core::insert_zero_bits(g, std::span<const uint64_t>(positions));
  // The row-major copy lets the inner loop read each gate row contiguously.
  std::vector<cd> row_major(dim * dim);
  for (size_t r = 0; r < dim; ++r)
    for (size_t c = 0; c < dim; ++c)
      row_major[r * dim + c] = m(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c));

  auto run = [&](uint64_t first, uint64_t count) {
    // in belongs to each chunk, so parallel chunks share no scratch. Gathering the group into it
    // first means the writes into v never clobber inputs still needed.
    std::vector<cd> in(dim);
    for (uint64_t col = first; col < first + count; ++col) {
      // Relies on column-major storage, where column col starts at col × rows.
      cd* v = u.data() + col * rows;
      for (uint64_t base : bases) {
        for (size_t l = 0; l < dim; ++l) in[l] = v[base + offset[l]];
        for (size_t r = 0; r < dim; ++r) {
          const cd* mr = &row_major[r * dim];
          cd acc = 0.0;
          for (size_t l = 0; l < dim; ++l) acc += mr[l] * in[l];
          v[base + offset[r]] = acc;
        }
      }
    }
  };
  // Columns are independent, so for_chunks may split them across workers when parallel is set.
  core::for_chunks(static_cast<uint64_t>(u.cols()), 16, parallel, run);
}

core::Matrix QuantumDAG::to_unitary() const {
  const uint64_t n = n_qubits_;
  // 4^n complex entries of 16 bytes: 2^(2n+4) bytes must fit in size_t.
  if (n >= 30) core::fatal(core::fmt("Unitary of {} qubits is too large to allocate", n));
  const auto describe = [](NodeIndex node, const QuantumOp& op) {
    std::vector<uint64_t> qs(op.qubits.begin(), op.qubits.end());
    return core::fmt("node {} ({} on qubits {})", node, op.op_type.debug(), core::bracket_list(qs));
  };
  // Every matrix is formed and checked before the 4^n buffer is taken.
  std::vector<std::pair<NodeIndex, Matrix>> steps;
  for (NodeIndex node : topological_order()) {
    const QuantumOp& op = graph_[node];
    const OpType& kind = op.op_type;
    // Ops with no qubits add nothing to the unitary.
    if (op.qubits.empty()) continue;
    if (!kind.has_matrix()) {
      // Measurements and resets leave the matrix as if they were absent.
      if (kind.is(OpKind::Custom))
        core::fatal(core::fmt("Cannot form the circuit unitary: {} has no matrix", describe(node, op)));
      continue;
    }
    Matrix m = kind.to_matrix();
    // Example: a two-qubit op must give a 4x4 matrix, so a 2x2 Unitary placed on two qubits is
    // rejected here and not inside apply_on_qubits.
    const auto dim = Eigen::Index{1} << op.qubits.size();
    if (m.rows() != dim || m.cols() != dim)
      core::fatal(core::fmt("Cannot form the circuit unitary: {} has a {}x{} matrix, not {}x{}",
                            describe(node, op), m.rows(), m.cols(), dim, dim));
    steps.emplace_back(node, std::move(m));
  }
  const auto size = Eigen::Index{1} << n;
  Matrix u = Matrix::Identity(size, size);
  // Parallel only from 8 qubits up, which is at least 256 columns, and only with more than one
  // worker.
  const bool parallel = n >= 8 && core::worker_count() > 1;
  // Each step left-multiplies u, so the result is the last gate's matrix times … times the
  // first's.
  for (const auto& [node, m] : steps) apply_on_qubits(u, graph_[node].qubits, m, parallel);
  return u;
}

}  // namespace zl::ir
