/*
 * Tests for the QASM reader and writer: the angle reader eval_param, statement splitting, bracket
 * indices, the handling of declarations and register sizes, and the 3.0 writer's numbers, comments
 * and failures. Expected angles are compared exactly, so each case relies on the reader producing
 * the same double as the arithmetic written beside it.
 */
#include "ir/qasm.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "core/error_testing.hpp"

namespace zl::ir {
namespace {

constexpr double kPi = 3.141592653589793;

// Signs bind to operands, so pi*-1 is -pi. 1e400 overflows to infinity and 1e-400 underflows to 0
// through strtod.
TEST(Qasm, ParameterArithmetic) {
  struct Case { const char* text; double want; };
  const Case cases[] = {
      {"-pi/2+1", 1 - kPi / 2},    {"pi*-1", -kPi},          {"1e-3*pi", 0.001 * kPi},
      {"1/2", 0.5},                {"(pi/2)", kPi / 2},      {"2*pi", 6.283185307179586},
      {"pi/0", 0.0},               {"1e-3", 0.001},          {"pi/2/2", kPi / 4},
      {"1-2-3", -4.0},             {"2*3+4*5", 26.0},        {"2*(3+4)", 14.0},
      {"-(pi/2)", -kPi / 2},       {"--1", 1.0},             {"+1.5E+2", 150.0},
      {" PI / 4 ", kPi / 4},       {".5", 0.5},              {"3.", 3.0},
      {"1e400", std::numeric_limits<double>::infinity()},    {"1e-400", 0.0},
      {"2*pi/3-pi", 2 * kPi / 3 - kPi},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_param(c.text), c.want) << c.text;
}

TEST(Qasm, UnreadableParametersAreZero) {
  // Each text fails to read as a whole and falls back to 0.0. "inf" and "nan" are not numbers
  // here, "2pi" and "pi2" run into letters, and "1 2" leaves text unread.
  for (const char* text : {"", "()", "theta", "1+", "2pi", "pi2", "1.5.2", "1e", "(1", "1)", "2**3", "1 2",
                           "inf", "nan", "sin(pi)"})
    EXPECT_EQ(eval_param(text), 0.0) << text;
  // Nesting past the reader's depth gives 0.0 instead of exhausting the stack.
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_EQ(eval_param(deep), 0.0);
  // Sixty levels stay under the 64-level limit. Signs fold in a loop, so 100001 of them just give
  // -1.
  EXPECT_EQ(eval_param(std::string(60, '(') + "1" + std::string(60, ')')), 1.0);
  EXPECT_EQ(eval_param(std::string(100001, '-') + "1"), -1.0);
}

TEST(Qasm, StatementSplitting) {
  auto split = [](std::string_view s) { return split_qasm2_line(s); };
  // The name is lower-cased, each comma-separated angle is evaluated, and the operands are
  // trimmed.
  auto st = split("U3(pi/2, 0 ,pi) q[0]");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->name, "u3");
  EXPECT_EQ(st->params, (std::vector<double>{kPi / 2, 0.0, kPi}));
  EXPECT_EQ(st->operands, "q[0]");
  st = split("rx() q[1]");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->params, std::vector<double>{0.0});
  // A no-break space separates the name from its operands like an ordinary space.
  st = split("CX\u00A0q[0],q[1]");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->name, "cx");
  EXPECT_EQ(st->operands, "q[0],q[1]");
  EXPECT_FALSE(split("rx(0.5 q[0]"));
  EXPECT_FALSE(split("x) q("));
  EXPECT_FALSE(split("barrier"));
}

TEST(Qasm, BracketNumbers) {
  struct Case { const char* text; std::optional<uint64_t> want; };
  // The full uint64 range is accepted and one past it is not. Any sign other than a leading + is
  // refused, and so is inner space.
  const Case cases[] = {
      {"qreg q[5];", 5}, {"q[+3]", 3}, {"q[18446744073709551615]", UINT64_MAX}, {"q[18446744073709551616]", {}},
      {"q[-1]", {}},     {"q[+]", {}}, {"q[]", {}},  {"q[ 1]", {}}, {"q[1", {}}, {"q]1[", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_bracket_size(c.text), c.want) << c.text;
    EXPECT_EQ(parse_first_bracket_index(c.text), c.want) << c.text;
  }
}

TEST(Qasm, OnlyTheLastDeclarationCounts) {
  // The earlier register is never built, however large it claims to be.
  const QuantumDAG d = parse_qasm2("qreg big[4000000000];\nh big[0];\nqreg q[3];\nx q[0];\n");
  // With three qubits, register bit 0 becomes engine qubit 2.
  EXPECT_EQ(d.n_qubits(), 3u);
  EXPECT_EQ(d.to_gate_records(), (std::vector<GateRecord>{{"x", {2}, {}}}));
  // No declaration, an unreadable last declaration, a commented one, and a classical-only creg
  // each leave no qubit size.
  const char* refused[] = {"h q[0];", "qreg q[2];\nqreg r;\nh q[0];", "// qreg q[2];", "creg c[2];"};
  for (const char* text : refused)
    EXPECT_EQ(core::message_of<core::ValueError>([&] { parse_qasm2(text); }),
              "Could not parse QASM: no qubit declaration found")
        << text;
}

TEST(Qasm, RegisterSizesBeyondMemoryAreAllocationFailures) {
  // Sizes that parse but cannot be allocated raise std::bad_alloc.
  EXPECT_THROW(parse_qasm2("qreg q[18446744073709551615];"), std::bad_alloc);
  EXPECT_THROW(parse_qasm2("qubit[1000000000000] q;"), std::bad_alloc);
}

TEST(Qasm, WriterNumbersAndComments) {
  // 1e-7 and 1e20 print in full without exponents, whole numbers print without ".0", and the
  // constant expression folds to 0.5. U and CY become comments, and barrier loses its operands.
  QuantumDAG d(3, 0);
  d.add_op(OpType(OpKind::Rx, {1e-7}), {0});
  d.add_op(OpType(OpKind::Ry, {1e20}), {1});
  d.add_op(OpType(OpKind::Rz, {-2.0}), {2});
  d.add_op(OpType(OpKind::Rz, {Parameter::expr(ParameterExpr::mul(2.0, 0.25))}), {2});
  d.add_op(OpType(OpKind::U, {0.5, 0.0, 1.0}), {0});
  d.add_op(OpKind::CY, {0, 1});
  d.add_op(OpKind::Barrier, {0, 1});
  EXPECT_EQ(to_qasm3(d),
            "OPENQASM 3.0;\nqubit[3] q;\n\n"
            "rx(0.0000001) q[0];\nry(100000000000000000000) q[1];\nrz(-2) q[2];\nrz(0.5) q[2];\n"
            "// U(Const(0.5), Const(0.0), Const(1.0))\n// CY\nbarrier;\n");
}

TEST(Qasm, WriterFailures) {
  // Writing evaluates angles, so an unbound variable raises FatalError. A CNOT given one qubit
  // fails when the line needs its second.
  QuantumDAG unbound(1, 0);
  unbound.add_op(OpType(OpKind::Rz, {Parameter::variable("theta")}), {0});
  EXPECT_EQ(core::message_of<core::FatalError>([&] { to_qasm3(unbound); }),
            "Cannot evaluate unbound variable 'theta'. Call dag.bind() first.");
  QuantumDAG narrow(2, 0);
  narrow.add_op(OpKind::CNOT, {1});
  EXPECT_EQ(core::message_of<core::FatalError>([&] { to_qasm3(narrow); }),
            "index out of range: the operation CNOT has 1 qubits, the line needs qubit 1");
}

}  // namespace
}  // namespace zl::ir
