/*
 * Checks the code constructors at three levels: exact stabilizer lists for the smallest sizes,
 * structural rules for larger sizes, and agreement between the QECCode summaries and the codes
 * they describe. The helpers `check`, `expect_checks_commute` and `expect_well_formed` build
 * expected checks and test every X check against every Z check, every ancilla number and every
 * support. The last test covers the error type and message for each rejected size, including sizes
 * whose qubit numbers overflow.
 */
#include "qec/codes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/error.hpp"
#include "core/error_testing.hpp"

namespace zl::qec {
namespace {

// Pauli order follows `qubits`, and it matters: Stabilizer equality compares the `paulis` vectors
// element by element.
Stabilizer check(Pauli p, std::vector<uint64_t> qubits, uint64_t ancilla) {
  Stabilizer s{{}, ancilla};
  for (uint64_t q : qubits) s.paulis.push_back({q, p});
  return s;
}

// X and Z checks of a stabilizer code must commute: even overlap.
void expect_checks_commute(const std::vector<Stabilizer>& stabilizers, const std::string& label) {
  for (const auto& x : stabilizers) {
    // A check's kind is read from its first Pauli; `expect_well_formed` separately confirms every
    // Pauli in a check agrees with it.
    if (x.paulis.front().pauli != Pauli::X) continue;
    for (const auto& z : stabilizers) {
      if (z.paulis.front().pauli != Pauli::Z) continue;
      // Counts shared qubits: for example X{0,1,3,4} and Z{1,2,4,5} share 1 and 4, so the overlap
      // is 2 and they commute.
      size_t overlap = 0;
      for (const auto& a : x.paulis)
        for (const auto& b : z.paulis) overlap += a.qubit == b.qubit;
      EXPECT_EQ(overlap % 2, 0u) << label << ": ancillas " << x.ancilla << " and " << z.ancilla;
    }
  }
}

// Ancillas follow the data qubits in list order; checks of one kind have
// distinct supports within the data qubits.
void expect_well_formed(const std::vector<Stabilizer>& stabilizers, uint64_t n_data, const std::string& label) {
  // Keyed by kind and sorted qubits, so an X and a Z check may share a support (as all three
  // Steane pairs do), but two checks of one kind may not.
  std::set<std::pair<Pauli, std::vector<uint64_t>>> supports;
  for (size_t i = 0; i < stabilizers.size(); ++i) {
    const auto& s = stabilizers[i];
    // The i-th check's ancilla is n_data + i: for surface(3) that is 9, 10, … 14.
    EXPECT_EQ(s.ancilla, n_data + i) << label;
    std::vector<uint64_t> support;
    for (const auto& p : s.paulis) {
      EXPECT_LT(p.qubit, n_data) << label;
      EXPECT_EQ(p.pauli, s.paulis.front().pauli) << label;
      support.push_back(p.qubit);
    }
    // After sorting, a qubit listed twice within one check shows up as two equal neighbours.
    std::sort(support.begin(), support.end());
    EXPECT_TRUE(std::adjacent_find(support.begin(), support.end()) == support.end()) << label;
    EXPECT_TRUE(supports.insert({s.paulis.front().pauli, support}).second) << label << ": repeated support at ancilla " << s.ancilla;
  }
}

// For d = 3 the expected list holds both X bulk checks first, then the two Z bulk checks, then the
// top {0,1} and bottom {7,8} boundary checks: 4 + 2 = 6 = d(d-1) ancillas, numbered 9 to 14.
TEST(Codes, SurfaceThreeLayout) {
  const SurfaceCode code(3);
  EXPECT_EQ(code.n_data, 9u);
  EXPECT_EQ(code.n_ancilla, 6u);
  EXPECT_EQ(code.distance, 3u);
  const std::vector<Stabilizer> want = {
      check(Pauli::X, {0, 1, 3, 4}, 9),  check(Pauli::X, {4, 5, 7, 8}, 10), check(Pauli::Z, {1, 2, 4, 5}, 11),
      check(Pauli::Z, {3, 4, 6, 7}, 12), check(Pauli::Z, {0, 1}, 13),       check(Pauli::Z, {7, 8}, 14),
  };
  EXPECT_EQ(code.stabilizers, want);
}

TEST(Codes, RepetitionAndSteaneLayout) {
  const RepetitionCode rep(4);
  EXPECT_EQ(rep.n_data, 4u);
  // Three checks Z_i Z_{i+1}, with ancillas 4, 5, 6 following the four data qubits.
  EXPECT_EQ(rep.stabilizers, (std::vector<Stabilizer>{check(Pauli::Z, {0, 1}, 4), check(Pauli::Z, {1, 2}, 5),
                                                      check(Pauli::Z, {2, 3}, 6)}));

  const SteaneCode steane;
  ASSERT_EQ(steane.stabilizers.size(), 6u);
  // Index 1 is the second X check (ancilla 7 + 1); index 5 is the third Z check (ancilla 7 + 5 =
  // 12).
  EXPECT_EQ(steane.stabilizers[1], check(Pauli::X, {0, 1, 4, 5}, 8));
  EXPECT_EQ(steane.stabilizers[5], check(Pauli::Z, {0, 2, 4, 6}, 12));
  // Each qubit's membership across the three supports is a distinct non-zero word.
  std::set<unsigned> words;
  for (uint64_t q = 0; q < 7; ++q) {
    unsigned w = 0;
    for (size_t s = 0; s < 3; ++s)
      for (const auto& p : steane.stabilizers[s].paulis) w |= (p.qubit == q) << s;
    EXPECT_NE(w, 0u);
    words.insert(w);
  }
  // Seven distinct non-zero 3-bit words use up every value 1 to 7.
  EXPECT_EQ(words.size(), 7u);
  expect_checks_commute(steane.stabilizers, "steane");
  expect_well_formed(steane.stabilizers, 7, "steane");
}

TEST(Codes, SurfaceCodesAreValidStabilizerCodes) {
  for (uint64_t d : {3, 5, 7, 9, 11}) {
    const SurfaceCode code(d);
    const std::string label = "surface(" + std::to_string(d) + ")";
    EXPECT_EQ(code.n_data, d * d) << label;
    // (d-1)^2 bulk checks plus 2 * (d-1)/2 boundary checks give d(d-1): for d = 5 that is 16 + 4 =
    // 20.
    EXPECT_EQ(code.n_ancilla, d * (d - 1)) << label;
    EXPECT_EQ(code.stabilizers.size(), code.n_ancilla) << label;
    expect_checks_commute(code.stabilizers, label);
    expect_well_formed(code.stabilizers, code.n_data, label);
  }
  for (uint64_t n : {3, 4, 9}) {
    const RepetitionCode code(n);
    EXPECT_EQ(code.stabilizers.size(), n - 1);
    expect_well_formed(code.stabilizers, n, "repetition");
  }
}

TEST(Codes, SummariesMatchTheBuiltCodes) {
  // For repetition(5) the expected distance equals n, and for steane it is 3, with 6 ancillas.
  struct Case { QECCode code; const char* type; uint64_t data, ancilla, distance; const char* repr; };
  const Case cases[] = {
      {QECCode::surface(3), "surface", 9, 6, 3, "QECCode(type='surface', n_data=9, n_ancilla=6, distance=3)"},
      {QECCode::surface(5), "surface", 25, 20, 5, "QECCode(type='surface', n_data=25, n_ancilla=20, distance=5)"},
      {QECCode::repetition(5), "repetition", 5, 4, 5,
       "QECCode(type='repetition', n_data=5, n_ancilla=4, distance=5)"},
      {QECCode::steane(), "steane", 7, 6, 3, "QECCode(type='steane', n_data=7, n_ancilla=6, distance=3)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.code.code_type(), c.type);
    EXPECT_EQ(c.code.n_data(), c.data) << c.repr;
    EXPECT_EQ(c.code.n_ancilla(), c.ancilla) << c.repr;
    EXPECT_EQ(c.code.distance(), c.distance) << c.repr;
    EXPECT_EQ(c.code.total_qubits(), c.data + c.ancilla) << c.repr;
    EXPECT_EQ(c.code.repr(), c.repr);
  }
  // Extends the check to sizes absent from the table, such as d = 13, without a hand-written
  // expectation.
  for (uint64_t d : {3, 7, 13}) EXPECT_EQ(QECCode::surface(d).n_ancilla(), SurfaceCode(d).stabilizers.size());
  for (uint64_t n : {3, 8}) EXPECT_EQ(QECCode::repetition(n).n_ancilla(), RepetitionCode(n).stabilizers.size());
  EXPECT_EQ(QECCode::steane().n_ancilla(), SteaneCode().stabilizers.size());
}

TEST(Codes, InvalidSizes) {
  auto fatal_message = [](auto&& make) { return core::message_of<core::FatalError>(make); };
  // Every size below 3 gives one message; for the surface code, even sizes share the message with
  // sizes below 3.
  for (uint64_t n : {0, 1, 2}) {
    EXPECT_EQ(fatal_message([&] { RepetitionCode{n}; }), "Repetition code needs n >= 3");
    EXPECT_EQ(fatal_message([&] { QECCode::repetition(n); }), "Repetition code needs n >= 3");
  }
  for (uint64_t d : {0, 1, 2, 4, 10}) {
    EXPECT_EQ(fatal_message([&] { SurfaceCode{d}; }), "Distance must be odd >= 3");
    EXPECT_EQ(fatal_message([&] { QECCode::surface(d); }), "Distance must be odd >= 3");
  }
  // d^2 overflows, or the qubit numbers do, or the check list cannot be addressed.
  const uint64_t huge_odd[] = {(uint64_t{1} << 32) + 1, (uint64_t{1} << 31) + 1, UINT64_MAX};
  for (uint64_t d : huge_odd) {
    EXPECT_THROW(SurfaceCode{d}, core::ValueError) << d;
    EXPECT_THROW(QECCode::surface(d), core::ValueError) << d;
  }
  EXPECT_THROW(RepetitionCode{UINT64_MAX}, core::ValueError);
  // QECCode::repetition must reject an oversize n with the same error type as the constructor,
  // even though it never builds the list.
  EXPECT_THROW(QECCode::repetition(uint64_t{1} << 63), core::ValueError);
}

}  // namespace
}  // namespace zl::qec
