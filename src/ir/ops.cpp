/*
 * Implements the angle parameters of circuit operations and the metadata of OpType. A Parameter
 * holds a constant, a named variable or a boxed ParameterExpr tree. evaluate, try_evaluate, bind
 * and the variable-name collectors recurse through that tree, left operand before right. OpType
 * reads each kind's qubit count, angle count and three names from one table indexed by the OpKind
 * value, so the table's order must follow the enum. parse_gate maps lower-cased names and aliases
 * to kinds and trims the angle list to the kind's count.
 */
#include "ir/ops.hpp"

#include <array>
#include <cmath>

#include "core/error.hpp"
#include "core/format.hpp"
#include "core/text_case.hpp"

namespace zl::ir {

// ---------------------------------------------------------------- Parameter

Parameter::Parameter(const Parameter&) = default;
// These are defined here, where ParameterExpr is a complete type, because copying or destroying
// the Box<ParameterExpr> alternative needs the full type.
Parameter::Parameter(Parameter&&) noexcept = default;
Parameter& Parameter::operator=(const Parameter&) = default;
Parameter& Parameter::operator=(Parameter&&) noexcept = default;
Parameter::~Parameter() = default;

Parameter Parameter::variable(std::string name, uint64_t id) {
  Parameter p;
  p.v_ = Variable{std::move(name), id};
  return p;
}

Parameter Parameter::expr(ParameterExpr e) {
  Parameter p;
  // Index 2 is the Box alternative, matching Kind::Expr, since kind() is the variant index.
  p.v_.emplace<2>(std::move(e));
  return p;
}

namespace {
// Because it never returns, the Variable case in evaluate needs no return and never runs into the
// Expr case.
[[noreturn]] void unbound(const std::string& name) {
  core::fatal(core::fmt("Cannot evaluate unbound variable '{}'. Call dag.bind() first.", name));
}

// Text in double quotes with the escapes a debug listing shows.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}
}  // namespace

// Gives nothing as soon as any variable remains anywhere in the tree.
std::optional<double> Parameter::try_evaluate() const {
  switch (kind()) {
    case Kind::Const: return const_value();
    case Kind::Variable: return std::nullopt;
    case Kind::Expr: return as_expr().try_evaluate();
  }
  return std::nullopt;
}

double Parameter::evaluate() const {
  switch (kind()) {
    case Kind::Const: return const_value();
    case Kind::Variable: unbound(as_variable().name);
    case Kind::Expr: return as_expr().evaluate();
  }
  return 0.0;
}

// Variables are matched by name alone, and names missing from the map stay variables. A bound
// expression that fully evaluates collapses to a Const: Add(t, 1) with t = 2 becomes Const(3.0),
// while a partly bound tree stays an Expr.
Parameter Parameter::bind(const BindingMap& values) const {
  switch (kind()) {
    case Kind::Const:
      return *this;
    case Kind::Variable: {
      auto it = values.find(as_variable().name);
      return it == values.end() ? *this : Parameter(it->second);
    }
    case Kind::Expr: {
      ParameterExpr bound = as_expr().bind(values);
      if (auto v = bound.try_evaluate()) return Parameter(*v);
      return Parameter::expr(std::move(bound));
    }
  }
  return *this;
}

// Walks depth first, left to right, and keeps duplicates: Mul(t, t) gives ["t", "t"].
void Parameter::append_variable_names(std::vector<std::string>& out) const {
  if (kind() == Kind::Variable) out.push_back(as_variable().name);
  if (kind() == Kind::Expr) as_expr().append_variable_names(out);
}

std::vector<std::string> Parameter::variable_names() const {
  std::vector<std::string> out;
  append_variable_names(out);
  return out;
}

std::string Parameter::debug() const {
  switch (kind()) {
    case Kind::Const: return core::fmt("Const({})", core::debug_number(const_value()));
    case Kind::Variable:
      return core::fmt("Variable { name: {}, id: {} }", quoted(as_variable().name), as_variable().id);
    case Kind::Expr: return core::fmt("Expr({})", as_expr().debug());
  }
  return {};
}

// Kinds must match first, so Const(1.0) never equals an Expr that evaluates to 1.0. Variables
// compare both name and id.
bool operator==(const Parameter& a, const Parameter& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Parameter::Kind::Const: return a.const_value() == b.const_value();
    case Parameter::Kind::Variable: return a.as_variable() == b.as_variable();
    case Parameter::Kind::Expr: return a.as_expr() == b.as_expr();
  }
  return false;
}

// ------------------------------------------------------------ ParameterExpr

double ParameterExpr::combine(double a, double b) const {
  // One-operand kinds ignore b. Division by zero follows IEEE arithmetic and gives inf or NaN
  // instead of an error.
  switch (kind_) {
    case ExprKind::Add: return a + b;
    case ExprKind::Sub: return a - b;
    case ExprKind::Mul: return a * b;
    case ExprKind::Div: return a / b;
    case ExprKind::Neg: return -a;
    case ExprKind::Sin: return std::sin(a);
    case ExprKind::Cos: return std::cos(a);
    case ExprKind::Exp: return std::exp(a);
  }
  return 0.0;
}

double ParameterExpr::evaluate() const {
  // Left operand first, so the error names the leftmost unbound variable.
  const double a = a_.evaluate();
  // One-operand kinds pass 0.0 and never evaluate b_.
  return combine(a, is_binary() ? b_.evaluate() : 0.0);
}

// Stops at the first unbound operand without looking at the right side.
std::optional<double> ParameterExpr::try_evaluate() const {
  auto a = a_.try_evaluate();
  if (!a) return std::nullopt;
  if (!is_binary()) return combine(*a, 0.0);
  auto b = b_.try_evaluate();
  if (!b) return std::nullopt;
  return combine(*a, *b);
}

ParameterExpr ParameterExpr::bind(const BindingMap& values) const {
  // One-operand kinds get a fresh Const(0.0) as b_, keeping that member's invariant.
  return {kind_, a_.bind(values), is_binary() ? b_.bind(values) : Parameter()};
}

void ParameterExpr::append_variable_names(std::vector<std::string>& out) const {
  a_.append_variable_names(out);
  if (is_binary()) b_.append_variable_names(out);
}

std::vector<std::string> ParameterExpr::variable_names() const {
  std::vector<std::string> out;
  append_variable_names(out);
  return out;
}

std::string ParameterExpr::debug() const {
  // The names are indexed by the ExprKind value, so their order must follow the enum.
  static constexpr const char* kNames[] = {"Add", "Sub", "Mul", "Div", "Neg", "Sin", "Cos", "Exp"};
  std::string out = kNames[static_cast<size_t>(kind_)];
  out += '(';
  out += a_.debug();
  if (is_binary()) {
    out += ", ";
    out += b_.debug();
  }
  return out += ')';
}

bool operator==(const ParameterExpr& a, const ParameterExpr& b) {
  // One-operand expressions ignore b_.
  if (a.kind_ != b.kind_ || !(a.a_ == b.a_)) return false;
  return !a.is_binary() || a.b_ == b.b_;
}

// ------------------------------------------------------------------- OpType

namespace {

struct KindInfo {
  std::string_view kind_name;    // as spelled in code
  std::string_view name;         // canonical name()
  std::string_view record_name;  // gate-record name
  uint8_t n_qubits;
  uint8_t n_angles;
};

// Indexed by the OpKind value, so entries must stay in enum order and number kOpKindCount. Custom
// has an empty canonical name because name_view substitutes custom_name_. Zero qubit counts for
// Custom and Unitary are replaced by other means: Unitary derives its count from its matrix in
// n_qubits.
constexpr std::array<KindInfo, kOpKindCount> kKinds = {{
    {"H", "H", "h", 1, 0},
    {"X", "X", "x", 1, 0},
    {"Y", "Y", "y", 1, 0},
    {"Z", "Z", "z", 1, 0},
    {"S", "S", "s", 1, 0},
    {"Sdg", "Sdg", "sdg", 1, 0},
    {"T", "T", "t", 1, 0},
    {"Tdg", "Tdg", "tdg", 1, 0},
    {"SX", "SX", "sx", 1, 0},
    {"SXdg", "SXdg", "sxdg", 1, 0},
    {"Id", "Id", "id", 1, 0},
    {"Rx", "Rx", "rx", 1, 1},
    {"Ry", "Ry", "ry", 1, 1},
    {"Rz", "Rz", "rz", 1, 1},
    {"R1", "R1", "r1", 1, 1},
    {"U", "U", "u", 1, 3},
    {"P", "P", "p", 1, 1},
    {"CNOT", "CNOT", "cx", 2, 0},
    {"CZ", "CZ", "cz", 2, 0},
    {"CY", "CY", "cy", 2, 0},
    {"SWAP", "SWAP", "swap", 2, 0},
    {"ISWAP", "iSWAP", "iswap", 2, 0},
    {"ECR", "ECR", "ecr", 2, 0},
    {"Rzz", "Rzz", "rzz", 2, 1},
    {"Rxx", "Rxx", "rxx", 2, 1},
    {"Ryy", "Ryy", "ryy", 2, 1},
    {"CRx", "CRx", "crx", 2, 1},
    {"CRz", "CRz", "crz", 2, 1},
    {"CP", "CP", "cp", 2, 1},
    {"Cu", "Cu", "cu", 2, 3},
    {"CCX", "CCX", "ccx", 3, 0},
    {"CSWAP", "CSWAP", "cswap", 3, 0},
    {"Measure", "Measure", "measure", 1, 0},
    {"MeasureAll", "MeasureAll", "unknown", 0, 0},
    // Barriers and boundaries never appear in gate records.
    {"Barrier", "Barrier", "unknown", 0, 0},
    {"Reset", "Reset", "reset", 1, 0},
    {"Input", "Input", "unknown", 0, 0},
    {"Output", "Output", "unknown", 0, 0},
    {"Custom", "", "unknown", 0, 0},
    {"Unitary", "UNITARY", "unknown", 0, 0},
}};

// Reads the table by the enum's underlying value, with no range check.
const KindInfo& info(OpKind k) { return kKinds[static_cast<size_t>(k)]; }

}  // namespace

std::string_view kind_name(OpKind kind) { return info(kind).kind_name; }
size_t angle_count(OpKind kind) { return info(kind).n_angles; }

// Angle kinds start with angle_count Const(0.0) entries. Rejecting Unitary here leaves
// OpType::unitary as the only way to make one.
OpType::OpType(OpKind kind) : kind_(kind), params_(info(kind).n_angles) {
  if (kind == OpKind::Unitary) core::fatal("A Unitary operation needs its matrix");
}

// Custom keeps the whole list. Other kinds overwrite only the slots they have: Rx given {0.3, 0.2,
// 0.1} keeps 0.3, and U given {1.0} ends up with {1.0, 0.0, 0.0}.
OpType::OpType(OpKind kind, std::vector<Parameter> params) : OpType(kind) {
  if (kind == OpKind::Custom) {
    params_ = std::move(params);
    return;
  }
  for (size_t i = 0; i < params_.size() && i < params.size(); ++i) params_[i] = std::move(params[i]);
}

OpType OpType::custom(std::string name, std::vector<Parameter> params) {
  OpType op(OpKind::Custom, std::move(params));
  op.custom_name_ = std::move(name);
  return op;
}

OpType OpType::unitary(core::Matrix matrix) {
  // Builds as Id, which has no angles, to get past the constructor's Unitary check, then switches
  // the kind. Copies of the OpType share the one immutable matrix.
  OpType op(OpKind::Id);
  op.kind_ = OpKind::Unitary;
  op.matrix_ = std::make_shared<const core::Matrix>(std::move(matrix));
  return op;
}

std::string_view OpType::name_view() const {
  return kind_ == OpKind::Custom ? std::string_view(custom_name_) : info(kind_).name;
}

std::string_view OpType::record_name() const { return info(kind_).record_name; }

uint64_t OpType::n_qubits() const {
  if (kind_ != OpKind::Unitary) return info(kind_).n_qubits;
  const auto rows = matrix_->rows();
  // Truncated towards zero: a 6-row matrix counts as 2 qubits.
  return rows <= 0 ? 0 : static_cast<uint64_t>(std::log2(static_cast<double>(rows)));
}

OpType OpType::bind_params(const BindingMap& values) const {
  // The copy shares the Unitary matrix. Only the parameters are rebound.
  OpType out = *this;
  for (Parameter& p : out.params_) p = p.bind(values);
  return out;
}

std::string OpType::debug() const {
  // Unitary shows only its size. Angle-free built-in kinds show a bare name. Custom always shows
  // its quoted name and a bracketed list, even an empty one: Custom("g", []).
  std::string out(info(kind_).kind_name);
  if (kind_ == OpKind::Unitary)
    return out + core::fmt("({}x{})", matrix_->rows(), matrix_->cols());
  const bool custom = kind_ == OpKind::Custom;
  if (!custom && params_.empty()) return out;
  out += '(';
  if (custom) {
    out += quoted(custom_name_);
    out += ", [";
  }
  for (size_t i = 0; i < params_.size(); ++i) {
    if (i) out += ", ";
    out += params_[i].debug();
  }
  return out += custom ? "])" : ")";
}

bool operator==(const OpType& a, const OpType& b) {
  // custom_name_ stays empty for non-custom kinds, so comparing it always is harmless. Unitary
  // matrices are compared by value, entry by entry with ==, so 0.0 matches -0.0 and any NaN entry
  // makes the ops unequal.
  if (a.kind_ != b.kind_ || a.params_ != b.params_ || a.custom_name_ != b.custom_name_) return false;
  if (a.kind_ != OpKind::Unitary) return true;
  const core::Matrix& x = *a.matrix_;
  const core::Matrix& y = *b.matrix_;
  if (x.rows() != y.rows() || x.cols() != y.cols()) return false;
  for (Eigen::Index j = 0; j < x.cols(); ++j)
    for (Eigen::Index i = 0; i < x.rows(); ++i)
      if (x(i, j).real() != y(i, j).real() || x(i, j).imag() != y(i, j).imag()) return false;
  return true;
}

// --------------------------------------------------------------- parse_gate

OpType parse_gate(std::string_view name, const std::vector<Parameter>& params) {
  // Besides the record names, the aliases cnot, cphase, cr1 and cu3 are accepted. MeasureAll,
  // Input, Output, Custom and Unitary have no spelling here, so they cannot be parsed.
  static constexpr struct { std::string_view text; OpKind kind; } kAccepted[] = {
      {"h", OpKind::H},         {"x", OpKind::X},         {"y", OpKind::Y},
      {"z", OpKind::Z},         {"s", OpKind::S},         {"sdg", OpKind::Sdg},
      {"t", OpKind::T},         {"tdg", OpKind::Tdg},     {"sx", OpKind::SX},
      {"sxdg", OpKind::SXdg},   {"id", OpKind::Id},       {"rx", OpKind::Rx},
      {"ry", OpKind::Ry},       {"rz", OpKind::Rz},       {"r1", OpKind::R1},
      {"u", OpKind::U},         {"p", OpKind::P},         {"cx", OpKind::CNOT},
      {"cnot", OpKind::CNOT},   {"cz", OpKind::CZ},       {"cy", OpKind::CY},
      {"swap", OpKind::SWAP},   {"iswap", OpKind::ISWAP}, {"ecr", OpKind::ECR},
      {"rzz", OpKind::Rzz},     {"rxx", OpKind::Rxx},     {"ryy", OpKind::Ryy},
      {"crx", OpKind::CRx},     {"crz", OpKind::CRz},     {"cp", OpKind::CP},
      {"cphase", OpKind::CP},   {"cr1", OpKind::CP},      {"cu", OpKind::Cu},
      {"cu3", OpKind::Cu},      {"ccx", OpKind::CCX},     {"cswap", OpKind::CSWAP},
      {"measure", OpKind::Measure}, {"barrier", OpKind::Barrier}, {"reset", OpKind::Reset},
  };
  const std::string lower = core::to_lower_unicode(name);
  for (const auto& a : kAccepted) {
    if (a.text != lower) continue;
    // Extra angles are dropped. Missing ones are left at Const(0.0) by the constructor.
    const size_t n = std::min(angle_count(a.kind), params.size());
    return OpType(a.kind, std::vector<Parameter>(params.begin(), params.begin() + static_cast<ptrdiff_t>(n)));
  }
  // Unknown names raise ValueError, unlike the FatalError used elsewhere, and the message quotes
  // the lower-cased name.
  throw core::ValueError(core::fmt(
      "Unknown gate: '{}'. Available: H, X, Y, Z, S, T, SX, CX, CZ, SWAP, Rx, Ry, Rz, CP, CRx, CRz, "
      "Rzz, Rxx, Ryy, etc.",
      lower));
}

}  // namespace zl::ir
