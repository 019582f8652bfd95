/*
 * Reads OpenQASM 2.0 text into a QuantumDAG and writes a QuantumDAG out as OpenQASM 3.0.
 * parse_qasm2 makes two passes over the trimmed lines. The first finds the last register
 * declaration and its size; the second hands each later statement to read_statement, which splits
 * it with split_qasm2_line, looks up the lower-cased name in kReaderTable, and adds a measure or
 * gate after mapping bracket indices to engine qubits. Angles are evaluated at read time by
 * ExprReader, whose only recursion is through parentheses. to_qasm3 writes a header and then one
 * qasm3_line per node in topological order.
 */
#include "ir/qasm.hpp"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>

#include "core/env.hpp"
#include "core/error.hpp"
#include "core/format.hpp"
#include "core/text_case.hpp"

namespace zl::ir {

namespace {

constexpr double kPi = 3.141592653589793;

// ASCII-only checks, so letters outside A to Z never count as part of a word.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Decimal text whose syntax has been checked; the C locale keeps the reading
// independent of the host program's LC_NUMERIC.
double read_decimal(std::string_view token) {
  // Created once on first use. If newlocale fails, plain strtod is used, and it follows the
  // current locale.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  // The parse functions need a terminated string, which a string_view does not guarantee.
  const std::string text(token);
  return c_locale ? strtod_l(text.c_str(), nullptr, c_locale) : std::strtod(text.c_str(), nullptr);
}

// Recursive descent over one parameter text.  Only parentheses recurse,
// and not deeper than kMaxDepth, so hostile nesting cannot exhaust the stack.
class ExprReader {
 public:
  explicit ExprReader(std::string_view text) : s_(text) {}

  // Succeeds only when the whole text is consumed after trailing space: "1 2" reads 1 and stops
  // before 2, so it yields nothing.
  std::optional<double> read() {
    auto v = sum(0);
    skip_space();
    if (!v || at_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  // Limit on nested parentheses: 60 levels still read, while 100000 give nothing.
  static constexpr int kMaxDepth = 64;

  // unicode_space_at gives the length of a space at the position, 0 when there is none, which ends
  // the loop.
  void skip_space() {
    while (size_t n = core::unicode_space_at(s_, at_)) at_ += n;
  }
  // Skips space first, so any token may be preceded by any amount of space.
  bool eat(char c) {
    skip_space();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // A left-associative run of operands joined by the operators in `ops`.
  template <typename Combine>
  std::optional<double> chain(int depth, std::string_view ops, std::optional<double> (ExprReader::*operand)(int),
                              Combine combine) {
    // operand is product for a sum and signed_factor for a product, which gives * and / their
    // higher precedence.
    auto v = (this->*operand)(depth);
    // Folding as it goes makes 1-2-3 read as (1-2)-3 = -4 and pi/2/2 as pi/4.
    while (v) {
      skip_space();
      // Stops at the first character that is not one of this level's operators and leaves it for
      // the caller. A missing right operand, as in "1+", fails the whole chain.
      if (at_ >= s_.size() || ops.find(s_[at_]) == std::string_view::npos) break;
      const char op = s_[at_++];
      const auto r = (this->*operand)(depth);
      if (!r) return std::nullopt;
      *v = combine(*v, op, *r);
    }
    return v;
  }

  std::optional<double> sum(int depth) {
    return chain(depth, "+-", &ExprReader::product, [](double a, char op, double b) { return op == '+' ? a + b : a - b; });
  }

  std::optional<double> product(int depth) {
    // Tolerated: x/0 reads as 0.
    return chain(depth, "*/", &ExprReader::signed_factor,
                 [](double a, char op, double b) { return op == '*' ? a * b : b == 0.0 ? 0.0 : a / b; });
  }

  // Signs bind to their operand: pi*-1 is -pi, -pi/2+1 is 1 - pi/2.
  std::optional<double> signed_factor(int depth) {
    // Any run of signs is folded in a loop, not by recursion, each - flipping the result: "--1" is
    // 1, and 100001 minus signs give -1 without deepening the stack.
    bool negative = false;
    for (;;) {
      if (eat('-')) {
        negative = !negative;
      } else if (!eat('+')) {
        break;
      }
    }
    auto v = factor(depth);
    if (v && negative) *v = -*v;
    return v;
  }

  std::optional<double> factor(int depth) {
    // Only here does depth grow, and the limit is checked before the inner sum is read.
    if (eat('(')) {
      if (depth >= kMaxDepth) return std::nullopt;
      auto v = sum(depth + 1);
      if (!v || !eat(')')) return std::nullopt;
      return v;
    }
    skip_space();
    const std::string_view rest = s_.substr(at_);
    // Only all-lower or all-upper pi is a constant. A following letter, digit or underscore
    // rejects it, so "pi2" fails instead of reading pi.
    if (rest.starts_with("pi") || rest.starts_with("PI")) {
      if (rest.size() > 2 && is_word(rest[2])) return std::nullopt;
      at_ += 2;
      return kPi;
    }
    return number();
  }

  // digits [. digits] | . digits, then an optional exponent, as one token.
  std::optional<double> number() {
    // i scans ahead and at_ moves only on success.
    const size_t start = at_;
    size_t i = at_;
    size_t mantissa_digits = 0;
    while (i < s_.size() && is_digit(s_[i])) ++i, ++mantissa_digits;
    if (i < s_.size() && s_[i] == '.') {
      ++i;
      while (i < s_.size() && is_digit(s_[i])) ++i, ++mantissa_digits;
    }
    // A lone "." is not a number, while "3." and ".5" each pass with one mantissa digit.
    if (mantissa_digits == 0) return std::nullopt;
    if (i < s_.size() && (s_[i] == 'e' || s_[i] == 'E')) {
      size_t j = i + 1;
      if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
      const size_t digits_at = j;
      while (j < s_.size() && is_digit(s_[j])) ++j;
      // An e with no exponent digits, as in "1e", rejects the number instead of reading 1.
      if (j == digits_at) return std::nullopt;
      i = j;
    }
    if (i < s_.size() && is_word(s_[i])) return std::nullopt;  // 2pi, 1.5x
    at_ = i;
    // Overflow and underflow follow strtod: 1e400 reads as infinity and 1e-400 as 0.
    return read_decimal(s_.substr(start, i - start));
  }

  std::string_view s_;
  size_t at_ = 0;
};

struct ReaderEntry {
  std::string_view name;
  OpKind kind;
};

// Names after lower-casing; the angle counts come from the kinds.
constexpr ReaderEntry kReaderTable[] = {
    {"h", OpKind::H},         {"x", OpKind::X},         {"y", OpKind::Y},        {"z", OpKind::Z},
    {"s", OpKind::S},         {"t", OpKind::T},         {"sdg", OpKind::Sdg},    {"tdg", OpKind::Tdg},
    {"sx", OpKind::SX},       {"sxdg", OpKind::SXdg},   {"id", OpKind::Id},      {"rx", OpKind::Rx},
    {"ry", OpKind::Ry},       {"rz", OpKind::Rz},       {"r1", OpKind::R1},      {"p", OpKind::P},
    {"u1", OpKind::P},        {"u", OpKind::U},         {"u3", OpKind::U},       {"cx", OpKind::CNOT},
    {"cnot", OpKind::CNOT},   {"cz", OpKind::CZ},       {"cy", OpKind::CY},      {"swap", OpKind::SWAP},
    {"iswap", OpKind::ISWAP}, {"ecr", OpKind::ECR},     {"rzz", OpKind::Rzz},    {"rxx", OpKind::Rxx},
    {"ryy", OpKind::Ryy},     {"crx", OpKind::CRx},     {"crz", OpKind::CRz},    {"cp", OpKind::CP},
    {"cr1", OpKind::CP},      {"cphase", OpKind::CP},   {"cu", OpKind::Cu},      {"cu3", OpKind::Cu},
    {"ccx", OpKind::CCX},     {"toffoli", OpKind::CCX}, {"cswap", OpKind::CSWAP}, {"reset", OpKind::Reset},
    {"barrier", OpKind::Barrier}, {"measure", OpKind::Measure},
};

// Linear search. Several names share a kind: u1 is P, u3 is U, and cr1 and cphase are CP.
std::optional<OpKind> reader_kind(std::string_view name) {
  for (const auto& e : kReaderTable)
    if (e.name == name) return e.kind;
  return std::nullopt;
}

// Only qreg and qubit[ lines declare, so creg and bit lines never set the size.
bool is_declaration(std::string_view line) { return line.starts_with("qreg") || line.starts_with("qubit["); }

// Because these are checked first, a commented-out qreg is never taken as a declaration.
bool is_ignored(std::string_view line) {
  return line.empty() || line.starts_with("//") || line.starts_with("OPENQASM") || line.starts_with("include");
}

// Calls f(line) for each trimmed line of the text.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  size_t start = 0;
  // The <= also visits a final line without a newline, and the empty piece after a trailing
  // newline, which is_ignored then drops. Empty text yields one empty line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    f(core::trim_unicode(text.substr(start, end - start)));
    start = end + 1;
  }
}

// Register bit i of an n-qubit register is engine qubit n - 1 - i.
std::optional<uint64_t> engine_qubit(std::optional<uint64_t> index, uint64_t n) {
  // Out-of-range or unreadable indices give nothing. With n = 3, index 0 maps to qubit 2 and index
  // 2 to qubit 0.
  if (!index || *index >= n) return std::nullopt;
  return n - 1 - *index;
}

void read_measure(QuantumDAG& dag, std::string_view operands) {
  const uint64_t n = dag.n_qubits();
  // Without "->", arrow is npos, so the whole text is the qubit operand and no classical target is
  // read.
  const size_t arrow = operands.find("->");
  const auto qubit = engine_qubit(parse_first_bracket_index(operands.substr(0, arrow)), n);
  if (!qubit) return;
  std::optional<uint64_t> bit;
  // The classical index uses the qubit count as its range, since the reader sizes both registers
  // alike.
  if (arrow != std::string_view::npos) bit = engine_qubit(parse_first_bracket_index(operands.substr(arrow + 2)), n);
  // A missing or unreadable target measures into the bit with the qubit's own number.
  dag.add_measure(*qubit, bit.value_or(*qubit));
}

void read_gate(QuantumDAG& dag, OpKind kind, const Qasm2Statement& st) {
  const uint64_t n = dag.n_qubits();
  std::vector<uint64_t> qubits;
  const std::string_view ops = st.operands;
  // Every bracketed index is taken in order, whatever register name precedes it. An unreadable or
  // out-of-range index drops only that operand, and an unclosed bracket ends the scan.
  for (size_t open = ops.find('['); open != std::string_view::npos; open = ops.find('[', open)) {
    const size_t close = ops.find(']', open + 1);
    if (close == std::string_view::npos) break;
    if (auto q = engine_qubit(core::env::parse_unsigned(ops.substr(open + 1, close - open - 1), false), n))
      qubits.push_back(*q);
    open = close + 1;
  }
  // A statement with no usable qubit adds nothing.
  if (qubits.empty()) return;
  std::vector<Parameter> params(st.params.begin(), st.params.end());
  dag.add_op(OpType(kind, std::move(params)), qubits);
}

void read_statement(QuantumDAG& dag, std::string_view line) {
  while (line.ends_with(';')) line.remove_suffix(1);
  const auto st = split_qasm2_line(core::trim_unicode(line));
  if (!st) return;
  const auto kind = reader_kind(st->name);
  // Names outside the table, such as creg, are skipped without error.
  if (!kind) return;
  if (*kind == OpKind::Measure) {
    read_measure(dag, st->operands);
  } else {
    read_gate(dag, *kind, *st);
  }
}

// Angles: the shortest decimal text that reads back, never with an exponent
// and without ".0" after whole numbers.
std::string qasm_number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[400];
  // Fixed format with no precision gives the shortest text that reads back, with no exponent: 1e-7
  // becomes 0.0000001, 1e20 a 21-digit integer and -2.0 plain -2.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string operand(const QuantumOp& op, size_t i) {
  // Raises FatalError naming the op when it has fewer qubits than the written line needs, as with
  // a CNOT given one qubit.
  if (i >= op.qubits.size())
    core::fatal(core::fmt("index out of range: the operation {} has {} qubits, the line needs qubit {}",
                          op.op_type.debug(), op.qubits.size(), i));
  return core::fmt("q[{}]", op.qubits[i]);
}

std::string qasm3_line(const QuantumOp& op) {
  const OpType& t = op.op_type;
  // Writes only the first parameter, evaluated on the spot, so an unbound variable raises
  // FatalError.
  auto gate = [&](std::string_view name, size_t arity) {
    std::string line(name);
    if (!t.parameters().empty()) {
      line += '(';
      line += qasm_number(t.parameters()[0].evaluate());
      line += ')';
    }
    // Engine qubits print unchanged, so text read back through parse_qasm2 comes out with its
    // qubit order reversed.
    for (size_t i = 0; i < arity; ++i) {
      line += i ? ", " : " ";
      line += operand(op, i);
    }
    return line += ';';
  };
  switch (t.kind()) {
    case OpKind::H: return gate("h", 1);
    case OpKind::X: return gate("x", 1);
    case OpKind::Y: return gate("y", 1);
    case OpKind::Z: return gate("z", 1);
    case OpKind::S: return gate("s", 1);
    case OpKind::T: return gate("t", 1);
    case OpKind::Sdg: return gate("sdg", 1);
    case OpKind::Tdg: return gate("tdg", 1);
    case OpKind::SX: return gate("sx", 1);
    case OpKind::Rx: return gate("rx", 1);
    case OpKind::Ry: return gate("ry", 1);
    case OpKind::Rz: return gate("rz", 1);
    case OpKind::CNOT: return gate("cx", 2);
    case OpKind::CZ: return gate("cz", 2);
    case OpKind::SWAP: return gate("swap", 2);
    case OpKind::CCX: return gate("ccx", 3);
    case OpKind::Reset: return gate("reset", 1);
    // Barrier writes no operands, whatever qubits it spans.
    case OpKind::Barrier: return "barrier;";
    case OpKind::Measure:
      if (op.classical_bits.empty()) return gate("measure", 1);
      // With a classical target the 3.0 assignment form is used, naming only the first bit.
      return core::fmt("c[{}] = measure {};", op.classical_bits[0], operand(op, 0));
    // Kinds with no spelling here, U and CY among them, become a comment holding their debug text,
    // so each node still gets a line.
    default: return "// " + t.debug();
  }
}

}  // namespace

std::optional<Qasm2Statement> split_qasm2_line(std::string_view s) {
  Qasm2Statement st;
  // With parentheses, the name is everything before the first "(" and the operands everything
  // after the last ")", so nested parentheses in the angles stay inside.
  const size_t open = s.find('(');
  if (open != std::string_view::npos) {
    const size_t close = s.rfind(')');
    // A missing ")", or one before the "(", rejects the statement, as in "x) q(".
    if (close == std::string_view::npos || close < open) return std::nullopt;
    st.name = core::to_lower_unicode(core::trim_unicode(s.substr(0, open)));
    const std::string_view inside = s.substr(open + 1, close - open - 1);
    // Splits on every comma. An empty list still yields one entry, so "rx()" gives the single
    // angle 0.0. When no comma remains, the last piece runs to the end.
    for (size_t from = 0;;) {
      const size_t comma = inside.find(',', from);
      st.params.push_back(eval_param(core::trim_unicode(inside.substr(from, comma - from))));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    st.operands = core::trim_unicode(s.substr(close + 1));
    return st;
  }
  // Without parentheses, the name ends at the first Unicode space, so a no-break space separates
  // too. A bare word such as "barrier" is rejected.
  const size_t space = core::find_unicode_space(s);
  if (space == std::string_view::npos) return std::nullopt;
  st.name = core::to_lower_unicode(s.substr(0, space));
  st.operands = core::trim_unicode(s.substr(space));
  if (st.operands.empty()) return std::nullopt;
  return st;
}

// Any unreadable text becomes 0.0, so a symbolic angle such as theta reads as zero.
double eval_param(std::string_view text) { return ExprReader(text).read().value_or(0.0); }

std::optional<uint64_t> parse_bracket_size(std::string_view text) {
  const size_t open = text.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = text.find(']', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  // Inner space and a minus sign are refused, and values past UINT64_MAX give nothing.
  return core::env::parse_unsigned(text.substr(open + 1, close - open - 1), false);
}

std::optional<uint64_t> parse_first_bracket_index(std::string_view text) { return parse_bracket_size(text); }

QuantumDAG parse_qasm2(std::string_view text) {
  // A declaration discards everything read before it, so only the last one
  // and the statements after it can reach the result.  Reading just those
  // keeps the work linear in the text even when it declares many large
  // registers.
  std::optional<size_t> last_decl;
  std::optional<uint64_t> size;
  size_t line_no = 0;
  for_each_line(text, [&](std::string_view line) {
    // Each declaration overwrites the size, so an unreadable last one such as "qreg r;" leaves no
    // size even after a readable one.
    if (!is_ignored(line) && is_declaration(line)) {
      last_decl = line_no;
      size = parse_bracket_size(line);
    }
    ++line_no;
  });
  if (!size) throw core::ValueError("Could not parse QASM: no qubit declaration found");
  // Qubit and classical counts both take the register size. A size too large to allocate surfaces
  // as std::bad_alloc.
  QuantumDAG dag = QuantumDAG::checked_new(*size, *size);
  line_no = 0;
  for_each_line(text, [&](std::string_view line) {
    // Only lines after the last declaration are read, so earlier statements such as h big[0] are
    // skipped.
    if (line_no++ > *last_decl && !is_ignored(line)) read_statement(dag, line);
  });
  return dag;
}

std::string to_qasm3(const QuantumDAG& dag) {
  std::string out = core::fmt("OPENQASM 3.0;\nqubit[{}] q;\n", dag.n_qubits());
  // The bit line appears only when the DAG has classical bits.
  if (dag.n_cbits() != 0) out += core::fmt("bit[{}] c;\n", dag.n_cbits());
  out += '\n';
  for (NodeIndex n : dag.topological_order()) {
    out += qasm3_line(dag.node(n));
    out += '\n';
  }
  return out;
}

}  // namespace zl::ir
