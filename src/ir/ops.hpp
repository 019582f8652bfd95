// Operation kinds of a circuit node and their angle parameters: numbers,
// named variables or expression trees, bound by name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/linalg.hpp"

namespace zl::ir {

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Parameter name -> value.  Looked up with string_view keys.
using BindingMap = std::unordered_map<std::string, double, NameHash, std::equal_to<>>;

class ParameterExpr;

namespace detail {
// Owning pointer with value semantics: copying copies the pointee.
template <typename T>
class Box {
 public:
  explicit Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  const T& operator*() const { return *p_; }

 private:
  std::unique_ptr<T> p_;
};
}  // namespace detail

struct Variable {
  std::string name;
  uint64_t id = 0;
  friend bool operator==(const Variable&, const Variable&) = default;
};

class Parameter {
 public:
  enum class Kind : uint8_t { Const, Variable, Expr };

  Parameter() : v_(0.0) {}
  Parameter(double value) : v_(value) {}  // NOLINT: numbers are parameters
  static Parameter variable(std::string name, uint64_t id = 0);
  static Parameter expr(ParameterExpr e);

  Parameter(const Parameter&);
  Parameter(Parameter&&) noexcept;
  Parameter& operator=(const Parameter&);
  Parameter& operator=(Parameter&&) noexcept;
  ~Parameter();

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_const() const { return kind() == Kind::Const; }
  // Precondition: the matching kind.
  double const_value() const { return std::get<0>(v_); }
  const Variable& as_variable() const { return std::get<1>(v_); }
  const ParameterExpr& as_expr() const { return *std::get<2>(v_); }

  std::optional<double> try_evaluate() const;
  // The number, or FatalError naming the first unbound variable.
  double evaluate() const;
  Parameter bind(const BindingMap& values) const;
  std::vector<std::string> variable_names() const;
  void append_variable_names(std::vector<std::string>& out) const;
  // Const(0.5), Variable { name: "t", id: 0 }, Expr(Add(...)).
  std::string debug() const;

  // Structural; Const by floating-point equality (NaN never equal).
  friend bool operator==(const Parameter& a, const Parameter& b);

 private:
  std::variant<double, Variable, detail::Box<ParameterExpr>> v_;
};

enum class ExprKind : uint8_t { Add, Sub, Mul, Div, Neg, Sin, Cos, Exp };

class ParameterExpr {
 public:
  static ParameterExpr add(Parameter a, Parameter b) { return {ExprKind::Add, std::move(a), std::move(b)}; }
  static ParameterExpr sub(Parameter a, Parameter b) { return {ExprKind::Sub, std::move(a), std::move(b)}; }
  static ParameterExpr mul(Parameter a, Parameter b) { return {ExprKind::Mul, std::move(a), std::move(b)}; }
  static ParameterExpr div(Parameter a, Parameter b) { return {ExprKind::Div, std::move(a), std::move(b)}; }
  static ParameterExpr neg(Parameter a) { return {ExprKind::Neg, std::move(a), {}}; }
  static ParameterExpr sin(Parameter a) { return {ExprKind::Sin, std::move(a), {}}; }
  static ParameterExpr cos(Parameter a) { return {ExprKind::Cos, std::move(a), {}}; }
  static ParameterExpr exp(Parameter a) { return {ExprKind::Exp, std::move(a), {}}; }

  ExprKind kind() const { return kind_; }
  bool is_binary() const { return kind_ <= ExprKind::Div; }
  const Parameter& lhs() const { return a_; }
  // Only for the two-operand kinds.
  const Parameter& rhs() const { return b_; }

  double evaluate() const;
  std::optional<double> try_evaluate() const;
  ParameterExpr bind(const BindingMap& values) const;
  std::vector<std::string> variable_names() const;
  void append_variable_names(std::vector<std::string>& out) const;
  std::string debug() const;

  friend bool operator==(const ParameterExpr& a, const ParameterExpr& b);

 private:
  ParameterExpr(ExprKind k, Parameter a, Parameter b) : kind_(k), a_(std::move(a)), b_(std::move(b)) {}
  double combine(double a, double b) const;

  ExprKind kind_;
  Parameter a_;
  Parameter b_;  // Const(0.0) for the one-operand kinds
};

// The closed set of operation kinds, in their fixed order.
enum class OpKind : uint8_t {
  H, X, Y, Z, S, Sdg, T, Tdg, SX, SXdg, Id, Rx, Ry, Rz, R1, U, P,
  CNOT, CZ, CY, SWAP, ISWAP, ECR, Rzz, Rxx, Ryy, CRx, CRz, CP, Cu,
  CCX, CSWAP, Measure, MeasureAll, Barrier, Reset, Input, Output, Custom, Unitary,
};
inline constexpr size_t kOpKindCount = 40;

// The kind's name as spelled in code ("ISWAP", "Unitary"), used in debug text.
std::string_view kind_name(OpKind kind);
// Number of angles a kind takes (0, 1 or 3); Custom takes any number.
size_t angle_count(OpKind kind);

class OpType {
 public:
  // Angle kinds start with Const(0.0) angles; Custom with an empty name.
  OpType(OpKind kind);  // NOLINT: kinds without payload are op types
  // Angles by position: missing ones become Const(0.0), extra ones are
  // dropped; kinds without angles ignore the list.
  OpType(OpKind kind, std::vector<Parameter> params);
  static OpType custom(std::string name, std::vector<Parameter> params);
  static OpType unitary(core::Matrix matrix);

  OpKind kind() const { return kind_; }
  bool is(OpKind k) const { return kind_ == k; }
  // Canonical name ("CNOT", "iSWAP", "UNITARY", a custom name).
  std::string name() const { return std::string(name_view()); }
  std::string_view name_view() const;
  // Lower-case name used in gate records ("cx", "iswap", "unknown").
  std::string_view record_name() const;
  // Qubits the kind acts on (0 for Barrier, MeasureAll, Input, Output,
  // Custom; log2 of the row count for Unitary).
  uint64_t n_qubits() const;
  std::span<const Parameter> parameters() const { return params_; }
  OpType bind_params(const BindingMap& values) const;
  // "H", "Rx(Const(0.5))", "Custom(\"g\", [Const(1.0)])", "Unitary(4x4)".
  std::string debug() const;

  // Precondition: kind() == Custom / Unitary.
  const std::string& custom_name() const { return custom_name_; }
  const core::Matrix& unitary_matrix() const { return *matrix_; }

  // Gate matrices (matrices.cpp).  Unbound variables raise FatalError.
  // Whether the kind has a matrix (every unitary kind; not Measure,
  // MeasureAll, Barrier, Reset, Input, Output, Custom).
  bool has_matrix() const;
  // The matrix as rows, or nothing for kinds without one.
  std::optional<std::vector<std::vector<core::cd>>> to_unitary_matrix() const;
  // The matrix, or the identity of size 2^n_qubits() for kinds without one.
  core::Matrix to_matrix() const;
  // Same as to_matrix() into `out`, reusing its storage when the size fits;
  // `out` is left untouched when a parameter is unbound.
  void write_matrix(core::Matrix& out) const;

  friend bool operator==(const OpType& a, const OpType& b);

 private:
  OpKind kind_;
  std::vector<Parameter> params_;
  std::string custom_name_;
  std::shared_ptr<const core::Matrix> matrix_;  // immutable, so sharing is copying
};

// Looks a caller's gate name up (lower-cased with full Unicode rules).
// Throws ValueError for names outside the accepted set.
OpType parse_gate(std::string_view name, const std::vector<Parameter>& params);

}  // namespace zl::ir
