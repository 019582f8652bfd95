/*
 * Binds Python call arguments to the parameter slots of a Signature read from a docstring's text
 * signature. Signature::parse splits the text between the first '(' and the next ')' on commas,
 * skips entries that start with '$', and counts the leading parameters that have no default. bind
 * (vectorcall) and bind_tuple (tuple plus dict) copy the positionals into slots in order and route
 * keywords by name through place_keyword and place. Both then call finish, which reports missing
 * required parameters. Each failure sets a Python TypeError and throws Error; rewrap prefixes an
 * already raised TypeError with the parameter's name.
 */
#include "python/args.hpp"

#include <cstring>
#include <stdexcept>

namespace zl::py {

Signature Signature::parse(const char* doc, const char* owner) {
  Signature sig;
  const char* open = std::strchr(doc, '(');
  const char* close = open ? std::strchr(open, ')') : nullptr;
  if (!open || !close) throw std::logic_error("docstring lacks a text signature");
  // The name is everything before '(', for example "add_gate" from "add_gate($self, gate_name,
  // qubits, params)".
  sig.name.assign(doc, open);
  sig.qualname = owner ? std::string(owner) + "." + sig.name : sig.name;
  std::string inner(open + 1, close);
  size_t pos = 0;
  bool seen_default = false;
  while (pos < inner.size()) {
    size_t comma = inner.find(',', pos);
    if (comma == std::string::npos) comma = inner.size();
    std::string item = inner.substr(pos, comma - pos);
    pos = comma + 1;
    // An item that is empty or all spaces, as in "()" or after a trailing comma, adds no
    // parameter.
    size_t a = item.find_first_not_of(' ');
    if (a == std::string::npos) continue;
    item = item.substr(a);
    if (item[0] == '$') continue;  // $self, $module, $type
    size_t eq = item.find('=');
    bool has_default = eq != std::string::npos;
    std::string pname = item.substr(0, has_default ? eq : item.size());
    while (!pname.empty() && pname.back() == ' ') pname.pop_back();
    sig.params.push_back(pname);
    // Only parameters before the first default count. For "(a, b=1, c)", required is 1 even though
    // c has no default.
    if (!has_default && !seen_default) ++sig.required;
    seen_default |= has_default;
  }
  // slots_ holds kMax entries, and bind relies on this limit when it indexes by parameter.
  if (sig.params.size() > Args::kMax) throw std::logic_error("too many parameters");
  return sig;
}

static std::string plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

void Args::place(size_t index, PyObject* value) {
  // A slot that is already filled, by a positional or an earlier keyword, means a duplicate. For
  // f(a), the call f(1, a=2) fails here.
  if (slots_[index]) {
    PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'",
                 sig_->qualname.c_str(), sig_->params[index].c_str());
    throw Error{};
  }
  slots_[index] = value;
}

void Args::place_keyword(PyObject* name, PyObject* value) {
  // A failed UTF-8 conversion may leave its own error set; that error is cleared so the TypeError
  // below replaces it.
  const char* key = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
  if (!key) {
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", sig_->qualname.c_str());
    throw Error{};
  }
  for (size_t i = 0; i < sig_->params.size(); ++i) {
    // Matching is by exact name against the parameter table, in table order.
    if (sig_->params[i] == key) {
      place(i, value);
      return;
    }
  }
  PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%s'",
               sig_->qualname.c_str(), key);
  throw Error{};
}

void Args::finish() {
  std::vector<const std::string*> missing;
  // Only the first `required` slots are checked; a later empty slot simply reads as left out.
  for (size_t i = 0; i < sig_->required; ++i)
    if (!slots_[i]) missing.push_back(&sig_->params[i]);
  if (missing.empty()) return;
  // CPython: 'a'; 'a' and 'b'; 'a', 'b', and 'c'
  std::string names;
  for (size_t i = 0; i < missing.size(); ++i) {
    // Two names give "'a' and 'b'". With three, i = 1 adds ", " and i = 2 adds ", and ", giving
    // "'a', 'b', and 'c'".
    if (i > 0) names += missing.size() > 2 ? ", " : " ";
    if (i + 1 == missing.size() && i > 0) names += "and ";
    names += "'" + *missing[i] + "'";
  }
  PyErr_Format(PyExc_TypeError, "%s() missing %s: %s", sig_->qualname.c_str(),
               plural(missing.size(), "required positional argument").c_str(), names.c_str());
  throw Error{};
}

static void too_many(const Signature& sig, Py_ssize_t given) {
  const size_t n = sig.params.size();
  // The count given is the whole table, for example "f() takes 2 positional arguments but 3 were
  // given".
  PyErr_Format(PyExc_TypeError, "%s() takes %s but %zd %s given", sig.qualname.c_str(),
               plural(n, "positional argument").c_str(), given, given == 1 ? "was" : "were");
  throw Error{};
}

void Args::bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // PyVectorcall_NARGS masks off the offset flag that may be set in nargs.
  nargs = PyVectorcall_NARGS(nargs);
  // This check comes before any slot is written, which keeps the copy within the table and within
  // slots_.
  if (static_cast<size_t>(nargs) > sig_->params.size()) too_many(*sig_, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) slots_[static_cast<size_t>(i)] = args[i];
  if (kwnames) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    // Keyword values follow the positionals in the same array, at index nargs + j.
    for (Py_ssize_t j = 0; j < nkw; ++j) place_keyword(PyTuple_GET_ITEM(kwnames, j), args[nargs + j]);
  }
  finish();
}

void Args::bind_tuple(PyObject* args, PyObject* kwargs) {
  // A null tuple means no positional arguments.
  const Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
  if (static_cast<size_t>(nargs) > sig_->params.size()) too_many(*sig_, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) slots_[static_cast<size_t>(i)] = PyTuple_GET_ITEM(args, i);
  if (kwargs) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) place_keyword(key, value);
  }
  finish();
}

void Args::rewrap(size_t i) const {
  // Exceptions other than TypeError pass through unchanged.
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // Normalising makes value an exception instance, so str() gives its message.
  PyErr_NormalizeException(&type, &value, &tb);
  PyObject* text = value ? PyObject_Str(value) : nullptr;
  const char* msg = text ? PyUnicode_AsUTF8(text) : nullptr;
  if (msg) {
    // This sets a new TypeError in place of the fetched one. The fetched references are released
    // below on both paths.
    PyErr_Format(PyExc_TypeError, "argument '%s': %s", sig_->params[i].c_str(), msg);
  } else {
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "argument '%s': invalid value", sig_->params[i].c_str());
  }
  Py_XDECREF(text);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
}

}  // namespace zl::py
