// Conversions between Python values and engine values.  from_py<T> throws
// Error with a TypeError (or the interpreter's OverflowError) set; Args
// prefixes TypeErrors with the argument name.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "python/py.hpp"

namespace zl::py {

template <typename T, typename = void>
struct Convert;  // from_py / to_py for T

template <typename T>
T from_py(PyObject* o) {
  return Convert<T>::from(o);
}

template <typename T>
PyObject* to_py(const T& v) {
  return Convert<T>::to(v);
}

// "'{type}' object cannot be converted to '{expected}'"
[[noreturn]] void raise_cannot_convert(PyObject* o, const char* expected);
// The type's name without its module ("ndarray").
const char* type_name(PyObject* o);

// Unsigned integers: the interpreter's own index conversion, so negative or
// oversized values raise its OverflowError and non-integers its TypeError.
template <typename T>
struct Convert<T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> &&
                                   !std::is_same_v<T, bool>>> {
  static T from(PyObject* o) {
    Ref idx = Ref::steal(PyNumber_Index(o));
    unsigned long long v = PyLong_AsUnsignedLongLong(idx.get());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw Error{};
    if (v > std::numeric_limits<T>::max())
      raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return static_cast<T>(v);
  }
  static PyObject* to(T v) { return check(PyLong_FromUnsignedLongLong(v)); }
};

template <typename T>
struct Convert<T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>>> {
  static T from(PyObject* o) {
    Ref idx = Ref::steal(PyNumber_Index(o));
    long long v = PyLong_AsLongLong(idx.get());
    if (v == -1 && PyErr_Occurred()) throw Error{};
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
      raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return static_cast<T>(v);
  }
  static PyObject* to(T v) { return check(PyLong_FromLongLong(v)); }
};

template <>
struct Convert<bool> {
  static bool from(PyObject* o) {
    if (!PyBool_Check(o)) raise_cannot_convert(o, "bool");
    return o == Py_True;
  }
  static PyObject* to(bool v) { return Py_NewRef(v ? Py_True : Py_False); }
};

template <>
struct Convert<double> {
  static double from(PyObject* o) {
    double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) throw Error{};
    return v;
  }
  static PyObject* to(double v) { return check(PyFloat_FromDouble(v)); }
};

template <>
struct Convert<std::string> {
  static std::string from(PyObject* o) {
    if (!PyUnicode_Check(o)) raise_cannot_convert(o, "str");
    Py_ssize_t size = 0;
    const char* s = check(PyUnicode_AsUTF8AndSize(o, &size));
    return std::string(s, static_cast<size_t>(size));
  }
  static PyObject* to(const std::string& v) {
    return check(PyUnicode_FromStringAndSize(v.data(), static_cast<Py_ssize_t>(v.size())));
  }
};

// Any object, converted by the method itself.  Owned: an element of a
// sequence that is not a list or tuple lives only as long as the temporary
// list it was read from.
template <>
struct Convert<Ref> {
  static Ref from(PyObject* o) { return Ref::borrow(o); }
};

template <typename T>
struct Convert<std::optional<T>> {
  static std::optional<T> from(PyObject* o) {
    if (o == nullptr || o == Py_None) return std::nullopt;
    return from_py<T>(o);
  }
  static PyObject* to(const std::optional<T>& v) { return v ? to_py(*v) : Py_NewRef(Py_None); }
};

// A list of f(x) for the n elements x of r (f returns a new reference).
template <typename R, typename F>
PyObject* list_of(size_t n, const R& r, F&& f) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
  Py_ssize_t i = 0;
  for (const auto& x : r) PyList_SET_ITEM(list.get(), i++, f(x));
  return list.release();
}

// A sequence other than str as a list or tuple (the object itself, or a new
// list of its items); its items live as long as the result.
inline Ref fast_sequence(PyObject* o) {
  if (PyUnicode_Check(o) || !PySequence_Check(o)) raise_cannot_convert(o, "Sequence");
  return Ref::steal(PySequence_Fast(o, "expected a sequence"));
}

// A sequence other than str, element by element.
template <typename T>
struct Convert<std::vector<T>> {
  static std::vector<T> from(PyObject* o) {
    Ref seq = fast_sequence(o);
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
    PyObject** items = PySequence_Fast_ITEMS(seq.get());
    std::vector<T> out;
    out.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) out.push_back(from_py<T>(items[i]));
    return out;
  }
  static PyObject* to(const std::vector<T>& v) {
    return list_of(v.size(), v, [](const T& x) { return to_py(x); });
  }
};

template <typename... Ts>
struct Convert<std::tuple<Ts...>> {
  static std::tuple<Ts...> from(PyObject* o) {
    if (!PyTuple_Check(o) || PyTuple_GET_SIZE(o) != static_cast<Py_ssize_t>(sizeof...(Ts)))
      raise_cannot_convert(o, "tuple");
    return build(o, std::index_sequence_for<Ts...>{});
  }
  static PyObject* to(const std::tuple<Ts...>& v) {
    return pack(v, std::index_sequence_for<Ts...>{});
  }

 private:
  template <size_t... I>
  static std::tuple<Ts...> build(PyObject* o, std::index_sequence<I...>) {
    return std::tuple<Ts...>{from_py<Ts>(PyTuple_GET_ITEM(o, I))...};
  }
  template <size_t... I>
  static PyObject* pack(const std::tuple<Ts...>& v, std::index_sequence<I...>) {
    Ref t = Ref::steal(PyTuple_New(sizeof...(Ts)));
    (PyTuple_SET_ITEM(t.get(), I, to_py(std::get<I>(v))), ...);
    return t.release();
  }
};

template <typename A, typename B>
struct Convert<std::pair<A, B>> {
  static PyObject* to(const std::pair<A, B>& v) {
    Ref a = Ref::steal(to_py(v.first));
    Ref b = Ref::steal(to_py(v.second));
    return check(PyTuple_Pack(2, a.get(), b.get()));
  }
};

// d[k] = v, both converted.
template <typename K, typename V>
void dict_set(PyObject* d, const K& k, const V& v) {
  Ref key = Ref::steal(to_py(k));
  Ref val = Ref::steal(to_py(v));
  check_status(PyDict_SetItem(d, key.get(), val.get()));
}

// dict of str -> V (std::map / std::unordered_map).
template <typename Map>
struct DictConvert {
  using V = typename Map::mapped_type;
  static Map from(PyObject* o) {
    if (!PyDict_Check(o)) raise_cannot_convert(o, "dict");
    Map out;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(o, &pos, &key, &value))
      out.emplace(from_py<std::string>(key), from_py<V>(value));
    return out;
  }
  static PyObject* to(const Map& m) {
    Ref d = Ref::steal(PyDict_New());
    for (const auto& [k, v] : m) dict_set(d.get(), k, v);
    return d.release();
  }
};

template <typename V>
struct Convert<std::map<std::string, V>> : DictConvert<std::map<std::string, V>> {};
template <typename V, typename Hash, typename Eq>
struct Convert<std::unordered_map<std::string, V, Hash, Eq>>
    : DictConvert<std::unordered_map<std::string, V, Hash, Eq>> {};

inline PyObject* none() { return Py_NewRef(Py_None); }

}  // namespace zl::py
