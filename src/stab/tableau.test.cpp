/*
 * Checks the tableau against two references and against its own contract. Gate updates and to_raw
 * are compared row by row with a plain row-major tableau, and pauli_expval is compared with a
 * state vector on every Pauli string for up to four qubits. Sizes around word boundaries exercise
 * the packed storage. Other tests pin down the size limit, the error kinds and messages, that a
 * rejected gate or a clone leaves the tableau as it was, and that from_gate_list stops at the
 * first bad entry.
 */
#include "stab/tableau.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/error_testing.hpp"
#include "core/rng.hpp"
#include "stab/reference.test.hpp"

namespace zl::stab {
namespace {

using testing::RandomGate;
using testing::RefStatevector;
using testing::RefTableau;

// Copies a buffer into a vector so EXPECT_EQ can compare and print it.
std::vector<uint8_t> bytes(const core::AlignedBuffer<uint8_t>& b) { return {b.begin(), b.end()}; }

void apply(StabilizerTableau& t, const RandomGate& g) {
  // Both a and b are always passed; one-qubit gates use only the first and ignore the rest.
  const std::vector<uint64_t> qubits{g.a, g.b};
  t.apply_gate(g.name, qubits);
}

void expect_same_rows(const StabilizerTableau& t, const RefTableau& ref) {
  // Every x, z and sign byte of the row view is compared with the reference's row-major arrays, so
  // a slip in the column layout or in a gate rule shows up with its row and qubit.
  const RawTableau raw = t.to_raw();
  ASSERT_EQ(raw.rows, 2 * ref.n);
  ASSERT_EQ(raw.cols, ref.n);
  for (size_t i = 0; i < 2 * ref.n; ++i) {
    for (size_t j = 0; j < ref.n; ++j) {
      ASSERT_EQ(raw.x[i * ref.n + j], ref.x[i][j]) << "x row " << i << " qubit " << j;
      ASSERT_EQ(raw.z[i * ref.n + j], ref.z[i][j]) << "z row " << i << " qubit " << j;
    }
    ASSERT_EQ(raw.r[i], ref.r[i]) << "sign of row " << i;
  }
}

TEST(StabilizerTableau, FreshTableauRowView) {
  StabilizerTableau t(2);
  const RawTableau raw = t.to_raw();
  EXPECT_EQ(raw.rows, 4u);
  EXPECT_EQ(raw.cols, 2u);
  // n = 2: rows 0 and 1 are the destabilizers X0 and X1, rows 2 and 3 the stabilizers Z0 and Z1,
  // two bytes per row.
  EXPECT_EQ(bytes(raw.x), (std::vector<uint8_t>{1, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(bytes(raw.z), (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(bytes(raw.r), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(t.repr(), "StabilizerTableau(n=2)");

  // Zero qubits: all three buffers are empty and the empty Pauli string has expectation 1.
  StabilizerTableau empty(0);
  const RawTableau none = empty.to_raw();
  EXPECT_EQ(none.rows, 0u);
  EXPECT_EQ(none.cols, 0u);
  EXPECT_TRUE(none.x.empty() && none.z.empty() && none.r.empty());
  EXPECT_EQ(empty.pauli_expval({}, {}), 1.0);
}

TEST(StabilizerTableau, SizeLimit) {
  EXPECT_EQ(StabilizerTableau(1024).n(), 1024u);
  // ~0 checks that the limit is applied to the full 64-bit value.
  for (uint64_t n : {uint64_t{1025}, ~uint64_t{0}})
    EXPECT_EQ(core::message_of<core::FatalError>([&] { StabilizerTableau t(n); }), "Tableau supports n ≤ 1024") << n;
  // from_gate_list fails in the constructor, before any gate runs.
  EXPECT_THROW(StabilizerTableau::from_gate_list(1025, {}), core::FatalError);
}

// The update rules against the physics: every gate name in random circuits,
// every Pauli string, compared with a state vector.
TEST(StabilizerTableau, ExpectationsMatchStatevector) {
  for (size_t n = 1; n <= 4; ++n) {
    for (uint64_t seed = 0; seed < 25; ++seed) {
      StabilizerTableau t(n);
      RefStatevector sv(n);
      for (const auto& g : testing::random_circuit(n, 12, 1000 * n + seed)) {
        apply(t, g);
        sv.apply(g.name, g.a, g.b);
      }
      // Each code encodes a Pauli string, with bit 2j as the X bit of qubit j and bit 2j+1 as its
      // Z bit. For n = 1, 1 is X, 2 is Z and 3 is Y; all 4^n strings are tried, which is 256 for n
      // = 4.
      for (size_t code = 0; code < (size_t{1} << (2 * n)); ++code) {
        std::vector<uint8_t> px, pz;
        for (size_t j = 0; j < n; ++j) {
          px.push_back((code >> (2 * j)) & 1);
          pz.push_back((code >> (2 * j + 1)) & 1);
        }
        ASSERT_NEAR(t.pauli_expval(px, pz), sv.expval(px, pz), 1e-9)
            << "n " << n << " seed " << seed << " pauli " << code;
      }
    }
  }
}

// Word boundaries and larger sizes against the plain row-major tableau.
TEST(StabilizerTableau, RowsAndExpectationsMatchReference) {
  // A vector holds 2n bits, so n = 32 fills exactly one word, 33 spills into a second, 64 fills
  // two, 65 needs three and 130 needs five.
  for (size_t n : {1, 2, 31, 32, 33, 63, 64, 65, 97, 130}) {
    StabilizerTableau t(n);
    RefTableau ref(n);
    for (const auto& g : testing::random_circuit(n, 6 * n + 10, n)) {
      apply(t, g);
      ref.apply(g.name, g.a, g.b);
    }
    expect_same_rows(t, ref);

    // Products of stabilizer rows give ±1; a flipped bit in them mostly 0.
    core::ChaChaRng rng(n + 7);
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<uint8_t> px(n), pz(n);
      // A stabilizer row enters the product only when rng.below(3) returns 0; XOR of the rows'
      // bits gives their product up to sign, an element of the stabilizer group.
      for (size_t i = n; i < 2 * n; ++i) {
        if (rng.below(3)) continue;
        for (size_t j = 0; j < n; ++j) {
          px[j] ^= ref.x[i][j];
          pz[j] ^= ref.z[i][j];
        }
      }
      // Every fourth trial flips one X bit, which can take the string out of the group; the
      // comparison is exact either way.
      if (trial % 4 == 3) px[rng.below(n)] ^= 1;
      if (trial % 8 == 7) px[0] |= 0xFE;  // only the low bit counts
      ASSERT_EQ(t.pauli_expval(px, pz), ref.expval(px, pz)) << "n " << n << " trial " << trial;
    }
  }
}

// One fixed check: the qubit count, the gates applied to |0…0⟩, the Pauli string and the exact
// expected value.
struct KnownState {
  const char* label;
  size_t n;
  std::vector<GateListEntry> gates;
  std::vector<uint8_t> px, pz;
  double expected;
};

TEST(StabilizerTableau, ExpectationsOnKnownStates) {
  const std::vector<GateListEntry> bell = {{"H", {0}}, {"CX", {0, 1}}};
  const std::vector<GateListEntry> ghz = {{"H", {0}}, {"CX", {0, 1}}, {"CNOT", {1, 2}}};
  // Bell and GHZ cases cover +1, -1 and 0 on entangled states; Bell YY is -1 because Y⊗Y =
  // -(X⊗X)(Z⊗Z) and both factors are +1 there.
  const std::vector<KnownState> cases = {
      {"fresh Z", 1, {}, {0}, {1}, 1.0},
      {"fresh X", 1, {}, {1}, {0}, 0.0},
      {"|+> X", 1, {{"H", {0}}}, {1}, {0}, 1.0},
      {"|+> Z", 1, {{"H", {0}}}, {0}, {1}, 0.0},
      {"|-> X", 1, {{"H", {0}}, {"Z", {0}}}, {1}, {0}, -1.0},
      {"HS gives Y", 1, {{"H", {0}}, {"S", {0}}}, {1}, {1}, 1.0},
      {"only low bits count", 1, {}, {2}, {3}, 1.0},
      {"X0: Z0", 2, {{"X", {0}}}, {0, 0}, {1, 0}, -1.0},
      {"X0: X0", 2, {{"X", {0}}}, {1, 0}, {0, 0}, 0.0},
      {"Bell ZZ", 2, bell, {0, 0}, {1, 1}, 1.0},
      {"Bell XX", 2, bell, {1, 1}, {0, 0}, 1.0},
      {"Bell YY", 2, bell, {1, 1}, {1, 1}, -1.0},
      {"Bell Z0", 2, bell, {0, 0}, {1, 0}, 0.0},
      {"GHZ XXX", 3, ghz, {1, 1, 1}, {0, 0, 0}, 1.0},
      {"GHZ Z0Z2", 3, ghz, {0, 0, 0}, {1, 0, 1}, 1.0},
      {"GHZ XYY", 3, ghz, {1, 1, 1}, {0, 1, 1}, -1.0},
      {"GHZ XXY", 3, ghz, {1, 1, 1}, {0, 0, 1}, 0.0},
  };
  for (const auto& c : cases) {
    const auto t = StabilizerTableau::from_gate_list(c.n, c.gates);
    EXPECT_EQ(t.pauli_expval(c.px, c.pz), c.expected) << c.label;
  }
}

TEST(StabilizerTableau, RejectedGatesLeaveTableauUnchanged) {
  StabilizerTableau t(3);
  t.apply_gate("H", std::vector<uint64_t>{0});
  t.apply_gate("CX", std::vector<uint64_t>{0, 2});
  // Every rejected call below must leave exactly these bytes.
  const auto before = t.to_raw();

  struct Case {
    std::string name;
    std::vector<uint64_t> qubits;
    const char* message;  // nullptr: only the exception type is checked
  };
  auto expect_value_error = [&](const Case& c) {
    EXPECT_EQ(core::message_of<core::ValueError>([&] { t.apply_gate(c.name, c.qubits); }), c.message) << c.name;
  };
  // Names are matched exactly, so wrong case, an unknown gate, an empty name and a trailing space
  // are all unsupported.
  const std::vector<Case> unsupported = {
      {"cx", {0, 1}, "Unsupported gate: cx"}, {"T", {0}, "Unsupported gate: T"},
      {"", {}, "Unsupported gate: "},         {"H ", {0}, "Unsupported gate: H "}};
  for (const auto& c : unsupported) expect_value_error(c);
  // Too few qubits is a FatalError, not a ValueError.
  const std::vector<Case> too_few = {{"H", {}, nullptr}, {"CX", {0}, nullptr}, {"SWAP", {}, nullptr}};
  for (const auto& c : too_few) EXPECT_THROW(t.apply_gate(c.name, c.qubits), core::FatalError) << c.name;
  // The first bad index in order is reported, so CY with {64, 0} names 64.
  const std::vector<Case> bad_index = {
      {"H", {3}, "Qubit 3 out of range (tableau has 3 qubits)"},
      {"CZ", {0, 7}, "Qubit 7 out of range (tableau has 3 qubits)"},
      {"CY", {64, 0}, "Qubit 64 out of range (tableau has 3 qubits)"},
      {"CX", {1, 1}, "Duplicate qubit index 1 in gate CX"},
      {"SWAP", {2, 2}, "Duplicate qubit index 2 in gate SWAP"}};
  for (const auto& c : bad_index) expect_value_error(c);
  EXPECT_THROW(t.h(3), core::ValueError);
  EXPECT_THROW(t.cnot(2, 2), core::ValueError);
  EXPECT_THROW(t.swap(0, 5), core::ValueError);

  // No-ops read no qubits, so any list is fine; extra qubits are ignored.
  for (const char* name : {"ID", "RESET", "BARRIER", "MEASURE"}) {
    t.apply_gate(name, std::vector<uint64_t>{});
    t.apply_gate(name, std::vector<uint64_t>{99, 99});
  }
  const auto after = t.to_raw();
  EXPECT_EQ(bytes(before.x), bytes(after.x));
  EXPECT_EQ(bytes(before.z), bytes(after.z));
  EXPECT_EQ(bytes(before.r), bytes(after.r));

  // Clones are independent: changing u and v must leave t's bytes as they were.
  StabilizerTableau u = t.clone();
  // Qubits past the first are ignored, so this must equal a direct h(1).
  u.apply_gate("H", std::vector<uint64_t>{1, 0, 99});
  StabilizerTableau v = t.clone();
  v.h(1);
  EXPECT_EQ(bytes(u.to_raw().x), bytes(v.to_raw().x));
  EXPECT_EQ(bytes(t.to_raw().x), bytes(before.x)) << "clone shares storage";
}

TEST(StabilizerTableau, GateListStopsAtFirstError) {
  // Only the first error surfaces: T is reported and Q is never reached.
  EXPECT_EQ(core::message_of<core::ValueError>(
                [] { StabilizerTableau::from_gate_list(1, {{"H", {0}}, {"T", {0}}, {"Q", {0}}}); }),
            "Unsupported gate: T");
  // Inside from_gate_list too, a short qubit list is fatal and an out-of-range index is a
  // ValueError.
  EXPECT_THROW(StabilizerTableau::from_gate_list(2, {{"H", {0}}, {"CX", {0}}}), core::FatalError);
  EXPECT_THROW(StabilizerTableau::from_gate_list(2, {{"H", {2}}}), core::ValueError);
}

TEST(StabilizerTableau, PauliLengthMustMatch) {
  StabilizerTableau t(2);
  const std::vector<uint8_t> one{1}, two{0, 1};
  // A wrong length in either span is fatal, even when the two spans agree with each other, as in
  // the zero-qubit case below.
  EXPECT_THROW(t.pauli_expval(one, two), core::FatalError);
  EXPECT_THROW(t.pauli_expval(two, one), core::FatalError);
  EXPECT_THROW(StabilizerTableau(0).pauli_expval(one, one), core::FatalError);
}

}  // namespace
}  // namespace zl::stab
