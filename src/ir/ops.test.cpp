/*
 * Unit tests for the symbolic angle type Parameter, the gate descriptor OpType and the name lookup
 * parse_gate. A Parameter is a tree of constants, named variables and ParameterExpr nodes. bind
 * substitutes values by name and folds every node whose operands all become constants, while
 * evaluate walks the tree and needs every variable bound. OpType pairs an OpKind, a custom name or
 * a unitary matrix with such parameters. The tests fix its debug text, its per-kind name, record
 * name and qubit count, its parameter binding and its exact structural equality.
 */
#include "ir/ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/error.hpp"
#include "core/error_testing.hpp"

namespace zl::ir {
namespace {

// Shorthand builders, so the expression trees in the cases below stay readable.
Parameter var(const char* name) { return Parameter::variable(name); }
Parameter expr(ParameterExpr e) { return Parameter::expr(std::move(e)); }

TEST(Parameter, BindingFoldsExpressionsStepByStep) {
  const Parameter sum = expr(ParameterExpr::add(var("a"), var("b")));
  // Binding only a folds that leaf to 1.0, but the add still holds b, so the result stays an
  // expression. Binding b next lets the whole add fold to the constant 3.
  const Parameter half = sum.bind({{"a", 1.0}});
  EXPECT_EQ(half, expr(ParameterExpr::add(1.0, var("b"))));
  EXPECT_EQ(half.bind({{"b", 2.0}}), Parameter(3.0));

  // Inner sub-expressions fold while the outer one stays symbolic.
  const Parameter nested = expr(ParameterExpr::mul(expr(ParameterExpr::sin(var("x"))), var("y")));
  EXPECT_EQ(nested.bind({{"x", 0.0}}), expr(ParameterExpr::mul(0.0, var("y"))));

  // An empty map, or a map without the tree's names, leaves the tree unchanged. Binding matches on
  // name alone, so the variable with id 7 still takes a's value.
  EXPECT_EQ(sum.bind({}), sum);
  EXPECT_EQ(var("a").bind({{"b", 1.0}}), var("a"));
  EXPECT_EQ(Parameter::variable("a", 7).bind({{"a", 4.0}}), Parameter(4.0));
  EXPECT_EQ(var("A").bind({{"a", 4.0}}), var("A"));  // names are case-sensitive
}

TEST(Parameter, EvaluationOrderAndArithmetic) {
  using E = ParameterExpr;
  // Each case is a fully constant tree, so evaluate and try_evaluate must agree, and the debug
  // text labels any failing case. Division by zero follows plain double arithmetic here, so 1/0
  // gives infinity.
  struct Case { Parameter p; double want; };
  const Case cases[] = {
      {expr(E::sub(5.0, 2.0)), 3.0},
      {expr(E::div(1.0, 0.0)), std::numeric_limits<double>::infinity()},
      {expr(E::neg(expr(E::mul(2.0, 3.0)))), -6.0},
      {expr(E::exp(0.0)), 1.0},
      {expr(E::cos(expr(E::sin(0.0)))), 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.p.evaluate(), c.want) << c.p.debug();
    EXPECT_EQ(c.p.try_evaluate(), c.want) << c.p.debug();
  }
  // With unbound variables, try_evaluate reports nothing instead of throwing. evaluate raises
  // FatalError naming the first unbound variable it meets, x in x - y.
  const Parameter unbound = expr(E::sub(var("x"), var("y")));
  EXPECT_EQ(unbound.try_evaluate(), std::nullopt);
  EXPECT_EQ(core::message_of<core::FatalError>([&] { unbound.evaluate(); }),
            "Cannot evaluate unbound variable 'x'. Call dag.bind() first.");
  // Leftmost, depth-first: y is found before z.
  const Parameter deep = expr(E::add(expr(E::neg(expr(E::mul(1.0, var("y"))))), var("z")));
  EXPECT_EQ(core::message_of<core::FatalError>([&] { deep.evaluate(); }),
            "Cannot evaluate unbound variable 'y'. Call dag.bind() first.");
}

// Names come out in left-to-right tree order with repeats kept. a*sin(a) lists a twice, (c+b)-a
// lists c, b, a, and a constant lists none.
TEST(Parameter, VariableNamesKeepRepeatsInOrder) {
  const Parameter p = expr(ParameterExpr::mul(var("a"), expr(ParameterExpr::sin(var("a")))));
  EXPECT_EQ(p.variable_names(), (std::vector<std::string>{"a", "a"}));
  const Parameter q = expr(ParameterExpr::sub(expr(ParameterExpr::add(var("c"), var("b"))), var("a")));
  EXPECT_EQ(q.variable_names(), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_TRUE(Parameter(1.0).variable_names().empty());
}

// Copying gives a separate tree: reassigning the original to 2.0 leaves the copy's a + 1 intact,
// and moving the copy carries the tree along.
TEST(Parameter, CopiesAreIndependentTrees) {
  Parameter original = expr(ParameterExpr::add(var("a"), 1.0));
  Parameter copy = original;
  original = Parameter(2.0);
  EXPECT_EQ(copy, expr(ParameterExpr::add(var("a"), 1.0)));
  Parameter moved = std::move(copy);
  EXPECT_EQ(moved.variable_names(), std::vector<std::string>{"a"});
}

// Equality compares constants with double ==, so NaN differs from itself while 0.0 equals -0.0.
// Variables also compare their ids, expression nodes compare their operation, and a constant never
// equals a variable.
TEST(Parameter, StructuralEquality) {
  const double nan = std::nan("");
  EXPECT_NE(Parameter(nan), Parameter(nan));
  EXPECT_EQ(Parameter(0.0), Parameter(-0.0));
  EXPECT_NE(Parameter::variable("a", 0), Parameter::variable("a", 1));
  EXPECT_NE(expr(ParameterExpr::add(1.0, 2.0)), expr(ParameterExpr::sub(1.0, 2.0)));
  EXPECT_NE(expr(ParameterExpr::sin(1.0)), expr(ParameterExpr::cos(1.0)));
  EXPECT_NE(Parameter(1.0), var("a"));
}

TEST(OpType, DebugText) {
  using E = ParameterExpr;
  // Constants print with at least one fractional digit (1.0, 1000000.0) and keep the sign of -0.0,
  // small values switch to exponent form (1e-7), and NaN prints as NaN. Names are escaped, so the
  // quote in a"b and the tab in my\tgate appear with backslashes. Custom gates list their
  // parameters in brackets, and a unitary shows only its dimensions.
  struct Case { OpType op; const char* text; };
  const Case cases[] = {
      {OpKind::CNOT, "CNOT"},
      {OpKind::ISWAP, "ISWAP"},
      {OpType(OpKind::Rzz, {expr(E::mul(2.0, var("t")))}),
       "Rzz(Expr(Mul(Const(2.0), Variable { name: \"t\", id: 0 })))"},
      {OpType(OpKind::U, {1.0, 0.5, -0.0}), "U(Const(1.0), Const(0.5), Const(-0.0))"},
      {OpType(OpKind::Rx, {1e6}), "Rx(Const(1000000.0))"},
      {OpType(OpKind::Rx, {1e-7}), "Rx(Const(1e-7))"},
      {OpType(OpKind::P, {std::nan("")}), "P(Const(NaN))"},
      {OpType(OpKind::CRz, {expr(E::neg(Parameter::variable("a\"b", 3)))}),
       "CRz(Expr(Neg(Variable { name: \"a\\\"b\", id: 3 })))"},
      {OpType::custom("my\tgate", {1.0, var("x")}),
       "Custom(\"my\\tgate\", [Const(1.0), Variable { name: \"x\", id: 0 }])"},
      {OpType::custom("g", {}), "Custom(\"g\", [])"},
      {OpType::unitary(core::Matrix::Identity(4, 4)), "Unitary(4x4)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.op.debug(), c.text);
}

TEST(OpType, KindTable) {
  // Spot checks of the per-kind table, one row per family.
  struct Case { OpType op; const char* name; const char* record; uint64_t qubits; size_t params; };
  // Kinds with no record spelling report "unknown", and MeasureAll, Barrier, Output and custom
  // gates report 0 qubits. A unitary's qubit count follows its matrix side: 8 gives 3, 6 is
  // expected to give 2, and an empty matrix gives 0.
  const Case cases[] = {
      {OpKind::H, "H", "h", 1, 0},
      {OpKind::SXdg, "SXdg", "sxdg", 1, 0},
      {OpKind::U, "U", "u", 1, 3},
      {OpKind::CNOT, "CNOT", "cx", 2, 0},
      {OpKind::ISWAP, "iSWAP", "iswap", 2, 0},
      {OpKind::CP, "CP", "cp", 2, 1},
      {OpKind::Cu, "Cu", "cu", 2, 3},
      {OpKind::CSWAP, "CSWAP", "cswap", 3, 0},
      {OpKind::Measure, "Measure", "measure", 1, 0},
      {OpKind::MeasureAll, "MeasureAll", "unknown", 0, 0},
      {OpKind::Barrier, "Barrier", "unknown", 0, 0},
      {OpKind::Reset, "Reset", "reset", 1, 0},
      {OpKind::Output, "Output", "unknown", 0, 0},
      {OpType::custom("mygate", {1.0, 2.0}), "mygate", "unknown", 0, 2},
      {OpType::unitary(core::Matrix::Identity(8, 8)), "UNITARY", "unknown", 3, 0},
      {OpType::unitary(core::Matrix::Identity(6, 6)), "UNITARY", "unknown", 2, 0},
      {OpType::unitary(core::Matrix(0, 0)), "UNITARY", "unknown", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.op.name(), c.name);
    EXPECT_EQ(c.op.record_name(), c.record) << c.name;
    EXPECT_EQ(c.op.n_qubits(), c.qubits) << c.name;
    EXPECT_EQ(c.op.parameters().size(), c.params) << c.name;
  }
}

// bind_params binds each parameter and folds it: theta becomes 0.5, and phi + 1 with phi = 1
// becomes 2.0. An empty map changes nothing.
TEST(OpType, BindParamsAndEquality) {
  const OpType u(OpKind::U, {var("theta"), expr(ParameterExpr::add(var("phi"), 1.0)), 0.0});
  const OpType bound = u.bind_params({{"theta", 0.5}, {"phi", 1.0}});
  EXPECT_EQ(bound, OpType(OpKind::U, {0.5, 2.0, 0.0}));
  EXPECT_EQ(u.bind_params({}), u);
  // Two ops with equal parameters still differ when their kinds differ, and custom ops compare
  // their names too.
  EXPECT_NE(bound, OpType(OpKind::Cu, {0.5, 2.0, 0.0}));

  const OpType custom = OpType::custom("g", {var("a"), 2.0});
  EXPECT_EQ(custom.bind_params({{"a", 1.0}}), OpType::custom("g", {1.0, 2.0}));
  EXPECT_NE(custom, OpType::custom("h", {var("a"), 2.0}));

  // A unitary has no parameters, so binding returns it unchanged. Its equality compares entries
  // exactly, so a 1e-300 imaginary part, a different size or a NaN entry each make two unitaries
  // unequal, the last even when both use the same matrix.
  core::Matrix m = core::Matrix::Identity(2, 2);
  const OpType a = OpType::unitary(m);
  EXPECT_EQ(a.bind_params({{"a", 1.0}}), a);
  m(0, 1) = core::cd(0.0, 1e-300);
  EXPECT_NE(a, OpType::unitary(m));
  EXPECT_NE(a, OpType::unitary(core::Matrix::Identity(4, 4)));
  m(0, 1) = std::nan("");
  EXPECT_NE(OpType::unitary(m), OpType::unitary(m));
}

TEST(ParseGate, NamesAndParameters) {
  struct Case { const char* name; std::vector<Parameter> params; OpType want; };
  const Case cases[] = {
      {"CNOT", {}, OpKind::CNOT},
      {"Cx", {}, OpKind::CNOT},
      {"cx", {}, OpKind::CNOT},
      {"CPhase", {0.5}, OpType(OpKind::CP, {0.5})},
      {"cr1", {0.25}, OpType(OpKind::CP, {0.25})},
      {"CU3", {1.0, 2.0, 3.0, 4.0}, OpType(OpKind::Cu, {1.0, 2.0, 3.0})},
      {"rx", {}, OpType(OpKind::Rx, {0.0})},
      {"u", {1.0}, OpType(OpKind::U, {1.0, 0.0, 0.0})},
      {"h", {1.0, 2.0}, OpKind::H},
      {"RZ", {var("theta")}, OpType(OpKind::Rz, {var("theta")})},
      {"iSWAP", {}, OpKind::ISWAP},
      {"MEASURE", {}, OpKind::Measure},
      {"barrier", {}, OpKind::Barrier},
      {"Reset", {}, OpKind::Reset},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_gate(c.name, c.params), c.want) << c.name;
}

// The error message quotes the name lower-cased, non-ASCII letters included (Σ to σ, Ä to ä), then
// a fixed list of sample gates. u3, u1, I, MeasureAll, UNITARY and input are all unknown to
// parse_gate, though the QASM reader's own table accepts u1 and u3.
TEST(ParseGate, UnknownNamesShowTheLowerCasedText) {
  const std::string tail =
      "'. Available: H, X, Y, Z, S, T, SX, CX, CZ, SWAP, Rx, Ry, Rz, CP, CRx, CRz, Rzz, Rxx, Ryy, etc.";
  struct Case { const char* name; std::string shown; };
  const Case cases[] = {
      {"Foo", "foo"}, {"u3", "u3"}, {"U1", "u1"}, {"I", "i"}, {"MeasureAll", "measureall"},
      {"UNITARY", "unitary"}, {"input", "input"}, {"", ""}, {"ΣΩΚΡΆΤΗΣ", "σωκράτης"},
      {"HÄ", "hä"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(core::message_of<core::ValueError>([&] { parse_gate(c.name, {}); }),
              "Unknown gate: '" + c.shown + tail);
}

}  // namespace
}  // namespace zl::ir
