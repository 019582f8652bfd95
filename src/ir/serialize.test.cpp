/*
 * Exercises the JSON format from end to end: round trips through to_json and from_json, the
 * printed number forms, records given as arrays, the reader's messages and their positions, the
 * nesting limit, skipped keys, and how to_dag rebuilds ops from records.
 */
#include "ir/serialize.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "core/error_testing.hpp"

namespace zl::ir {
namespace {

// Returns the message of the ValueError that from_json throws for text.
std::string read_error(std::string_view text) {
  return core::message_of<core::ValueError>([&] { SerializedCircuit::from_json(text); });
}

TEST(Serialize, TextRoundTripKeepsEveryField) {
  SerializedCircuit c;
  c.n_qubits = 3;
  c.n_cbits = 1;
  // Covers quote, backslash and control escapes, non-ASCII text, extreme doubles including the
  // smallest subnormal, and an op name of no known kind, all of which must come back unchanged.
  c.instructions = {
      {"Rx", {2}, {}, {0.1, 1e-300, -0.0, 123456789.25, 5e-324}, {"", "th\"eta\\\n\x01", "", "\u00e9\u4e2d", ""}},
      {"Measure", {1}, {0}, {}, {}},
      {"my gate", {}, {}, {}, {}},
  };
  c.metadata = {"bell\t", std::nullopt, 255};
  c.parameters = {"a", ""};
  const SerializedCircuit back = SerializedCircuit::from_json(c.to_json());
  EXPECT_EQ(back, c);
  // EXPECT_EQ treats -0.0 as equal to 0.0, so the sign of the third param is checked separately.
  EXPECT_TRUE(std::signbit(back.instructions[0].params[2]));
}

TEST(Serialize, ShortestNumbersAndNonFiniteAsNull) {
  SerializedCircuit c;
  c.instructions = {{"P", {0}, {}, {0.1, 2.0, std::nan(""), -std::numeric_limits<double>::infinity()}, {}}};
  const std::string text = c.to_json();
  // Params sit four levels deep, behind eight spaces. 2.0 keeps its decimal point, and both NaN
  // and negative infinity are printed as null.
  EXPECT_NE(text.find("        0.1,\n        2.0,\n        null,\n        null\n"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(read_error(text), "invalid type: null, expected f64 at line 14 column 12");
}

TEST(Serialize, RecordsAsArrays) {
  // Each array gives its fields in table order. The second op supplies param_names as its fifth
  // element, and the circuit leaves out metadata and parameters.
  const auto c = SerializedCircuit::from_json(R"([2, 0, [["CNOT", [0, 1], [], []], ["Rx", [1], [], [0.5], ["t"]]]])");
  ASSERT_EQ(c.instructions.size(), 2u);
  EXPECT_EQ(c.instructions[1], (SerializedOp{"Rx", {1}, {}, {0.5}, {"t"}}));
  EXPECT_EQ(c.metadata, SerializedMetadata{});
  EXPECT_EQ(SerializedCircuit::from_json(R"([1, 0, [], ["m", null, 7]])").metadata,
            (SerializedMetadata{"m", std::nullopt, 7}));
  // Count 2 is short of the four elements that the required params field needs; the column points
  // just after the op's closing bracket.
  EXPECT_EQ(read_error(R"([1, 0, [["H", [0]]]])"),
            "invalid length 2, expected struct SerializedOp with 5 elements at line 1 column 18");
  // Six elements exceed the five fields of an op.
  EXPECT_EQ(read_error(R"([1, 0, [["H", [0], [], [], [], 7]]])"),
            "invalid length 6, expected struct SerializedOp with 5 elements at line 1 column 33");
  EXPECT_EQ(read_error("[1]"), "invalid length 1, expected struct SerializedCircuit with 5 elements at line 1 column 3");
}

TEST(Serialize, ReadingErrorsNameLineAndColumn) {
  struct Case { const char* text; const char* message; };
  // Columns point just after the offending token: after the closing brace for a missing field, and
  // after the repeated key for a duplicate. After a number, the position steps back from the
  // character the parser read ahead.
  const Case cases[] = {
      {"{\n  \"n_qubits\": 1,\n  \"n_cbits\": 0\n}", "missing field `instructions` at line 4 column 1"},
      {R"({"n_qubits": 1, "n_cbits": 0, "gates": [], "instructions": []})", "duplicate field `instructions` at line 1 column 57"},
      {R"({"n_qubits": 1, "n_cbits": 0, "instructions": [{"name": "H", "op_type": "X"}]})",
       "duplicate field `op_type` at line 1 column 70"},
      {R"({"n_qubits": 1.0})", "invalid type: floating point `1.0`, expected usize at line 1 column 16"},
      {R"({"n_qubits": "2"})", "invalid type: string \"2\", expected usize at line 1 column 16"},
      {R"({"n_qubits": 18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected usize at line 1 column 33"},
      {R"({"n_qubits": 1, "n_cbits": 0, "instructions": {}})", "invalid type: map, expected a sequence at line 1 column 47"},
      {R"({"n_qubits": 1, "n_cbits": 0, "instructions": [], "metadata": null})",
       "invalid type: null, expected struct SerializedMetadata at line 1 column 66"},
      {R"({"n_qubits": 1, "n_cbits": 0, "instructions": [{"op_type": 5}]})",
       "invalid type: integer `5`, expected a string at line 1 column 60"},
      {R"({"n_qubits": 1, "n_cbits": 0, "instructions": [{"op_type": "H", "qubits": [0], "params": [1e999]}]})",
       "number overflow parsing '1e999' at line 1 column 95"},
      {"true", "invalid type: boolean `true`, expected struct SerializedCircuit at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
  // The parser's own syntax errors carry its position too.
  EXPECT_EQ(read_error(""),
            "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
            "expected '[', '{', or a literal");
  EXPECT_EQ(read_error(R"({"n_qubits": 1, "n_cbits": 0, "gates": []} x)"),
            "parse error at line 1, column 44: syntax error while parsing value - invalid literal; "
            "last read: '\"gates\": []} x'; expected end of input");
  // The token is cut to the quote and 59 letters, then "...".
  const std::string long_token = "[\"" + std::string(100, 'a') + "\x01\"]";
  EXPECT_EQ(read_error(long_token), "parse error at line 1, column 103: syntax error while parsing value - invalid "
                                    "string: control character U+0001 (SOH) must be escaped to \\u0001; last read: "
                                    "'\"" + std::string(59, 'a') + "...'");
  // 0xff is not valid UTF-8; only part of the message is compared.
  EXPECT_NE(read_error("{\"a\": \"\xff\"}").find("ill-formed UTF-8"), std::string::npos);
}

TEST(Serialize, NestingIsBoundedAndUnknownKeysAreSkipped) {
  // The unknown "extra" key is skipped along with all its nesting, and "gates" stands for
  // "instructions".
  const std::string skipped = R"({"extra": {"deep": [[[{"x": null}]]], "n": 1}, "n_qubits": 1, "n_cbits": 0, "gates": []})";
  EXPECT_EQ(SerializedCircuit::from_json(skipped).n_qubits, 1u);
  // Brackets that are never closed: 6 characters of prefix plus 128 brackets reach the depth limit
  // at column 134.
  const std::string deep = "{\"x\": " + std::string(1000000, '[');
  EXPECT_EQ(read_error(deep), "recursion limit exceeded at line 1 column 134");
}

TEST(Serialize, ToDagFollowsTheRecords) {
  const auto c = SerializedCircuit::from_json(R"({"n_qubits": 2, "n_cbits": 2, "instructions": [
      {"op_type": "U", "qubits": [0], "params": [0.5], "param_names": ["", "phi"]},
      {"op_type": "CNOT", "qubits": [1, 0], "classical_bits": [1, 0], "params": []},
      {"op_type": "UNITARY", "qubits": [0], "params": []},
      {"op_type": "h", "qubits": [0], "params": []}],
    "metadata": {"name": "n", "target_backend": "b", "optimization_level": 3}})");
  // UNITARY and h are skipped, and the CNOT record with two classical bits becomes two measures,
  // which leaves three nodes.
  const QuantumDAG d = c.to_dag();
  ASSERT_EQ(d.gate_count(), 3u);
  const auto order = d.topological_order();
  // The missing third U angle becomes 0.0, and the named second angle becomes a variable.
  EXPECT_EQ(d.node(order[0]).op_type, OpType(OpKind::U, {0.5, Parameter::variable("phi"), 0.0}));
  for (size_t i : {1, 2}) {
    EXPECT_TRUE(d.node(order[i]).op_type.is(OpKind::Measure));
    EXPECT_EQ(d.node(order[i]).qubits[0], 1u);
  }
  EXPECT_EQ(d.node(order[1]).classical_bits[0], 1u);
  EXPECT_EQ(d.metadata(), (CircuitMetadata{"n", "b", 3}));
  // The circuit's parameter names come from the phi variable added by the U record.
  EXPECT_EQ(d.parameter_names(), std::vector<std::string>{"phi"});

  // A record with classical bits but no qubit stops to_dag with a FatalError.
  const auto empty_measure = SerializedCircuit::from_json(
      R"({"n_qubits": 1, "n_cbits": 1, "instructions": [{"op_type": "Measure", "qubits": [], "classical_bits": [0], "params": []}]})");
  EXPECT_EQ(core::message_of<core::FatalError>([&] { empty_measure.to_dag(); }),
            "index out of range: the Measure record measures into classical bits but has no qubit");
  // Reading accepts the largest 64-bit count; building the circuit then fails to allocate.
  const auto huge = SerializedCircuit::from_json(R"({"n_qubits": 1, "n_cbits": 18446744073709551615, "gates": []})");
  EXPECT_THROW(huge.to_dag(), std::bad_alloc);
}

}  // namespace
}  // namespace zl::ir
