// Argument parsing for METH_FASTCALL | METH_KEYWORDS.  The parameter table
// is read from the text signature that opens each docstring, so a method's
// names are written once: "add_gate($self, gate_name, qubits, params)\n--\n\n...".
#pragma once

#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "python/convert.hpp"
#include "python/py.hpp"

namespace zl::py {

struct Signature {
  std::string name;                 // "add_gate"
  std::string qualname;             // "QuantumDAG.add_gate", used in messages
  std::vector<std::string> params;  // receiver excluded
  size_t required = 0;              // leading parameters without a default

  // `owner` is the class name, or nullptr for module functions.
  static Signature parse(const char* doc, const char* owner);
};

class Args {
 public:
  static constexpr size_t kMax = 12;

  explicit Args(const Signature& sig) : sig_(&sig) {}

  // Fills the slots; raises TypeError with CPython's wording for missing,
  // repeated or unexpected arguments.
  void bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
  void bind_tuple(PyObject* args, PyObject* kwargs);

  // The object passed for parameter i, or nullptr when it was left out.
  PyObject* operator[](size_t i) const { return slots_[i]; }
  bool has(size_t i) const { return slots_[i] != nullptr && slots_[i] != Py_None; }

  // Converts parameter i; a TypeError becomes "argument '<name>': <message>".
  template <typename T>
  T get(size_t i) const {
    try {
      return from_py<T>(slots_[i]);
    } catch (const Error&) {
      rewrap(i);
      throw;
    }
  }

  // Parameters first, first + 1, ... converted left to right, so that the
  // first bad one is reported (a call's own arguments have no fixed order):
  //   const auto [rows, cols] = a.get_each<uint64_t, uint64_t>();
  template <typename... T>
  std::tuple<T...> get_each(size_t first = 0) const {
    return get_each_at<T...>(first, std::index_sequence_for<T...>{});
  }

  // Runs f (which converts parameter i itself, throwing Error on failure)
  // with the same "argument '<name>': " prefix on TypeErrors as get.
  template <typename F>
  auto convert_with(size_t i, F&& f) const {
    try {
      return f(slots_[i]);
    } catch (const Error&) {
      rewrap(i);
      throw;
    }
  }

  // Like get, with `fallback` when the parameter was left out.
  template <typename T>
  T get_or(size_t i, T fallback) const {
    return slots_[i] ? get<T>(i) : std::move(fallback);
  }

 private:
  void place(size_t index, PyObject* value);
  void place_keyword(PyObject* name, PyObject* value);
  void finish();
  void rewrap(size_t i) const;

  template <typename... T, size_t... I>
  std::tuple<T...> get_each_at(size_t first, std::index_sequence<I...>) const {
    return std::tuple<T...>{get<T>(first + I)...};  // a braced list runs in order
  }

  const Signature* sig_;
  std::array<PyObject*, kMax> slots_{};
};

}  // namespace zl::py
