// Declarative native classes.  Each Python object owns one engine value.
// A method is a plain function; its first parameter says what it needs:
//   PyObject* f(const T& value, Args& a)   shared borrow   (reads)
//   PyObject* f(T& value, Args& a)         exclusive borrow (changes)
//   PyObject* f(Args& a)                   static method / module function
// and py::method<Doc, f, T>() makes its PyMethodDef from the docstring,
// whose text signature also gives the parameter table.  A read-only
// property is PyObject* g(const T& value), listed with py::property<T, g>.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/args.hpp"
#include "python/errors.hpp"
#include "python/py.hpp"

namespace zl::py {

template <typename T>
struct Object {
  PyObject_HEAD
  T* value;
  Py_ssize_t borrow;  // > 0: shared borrows; -1: exclusive
};

// Set by add_class<T>; the Python type that wraps T.
template <typename T>
inline PyTypeObject* type_of = nullptr;

// Python class name of T; specialised next to each class.
template <typename T>
struct ClassName;

class SharedBorrow {
 public:
  explicit SharedBorrow(Py_ssize_t& flag) : flag_(flag) {
    if (flag_ < 0) raise(PyExc_RuntimeError, "Already mutably borrowed");
    ++flag_;
  }
  ~SharedBorrow() { --flag_; }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;

 private:
  Py_ssize_t& flag_;
};

class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(Py_ssize_t& flag) : flag_(flag) {
    if (flag_ != 0) raise(PyExc_RuntimeError, "Already borrowed");
    flag_ = -1;
  }
  ~ExclusiveBorrow() { flag_ = 0; }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;

 private:
  Py_ssize_t& flag_;
};

// A new Python object of type tp (V's class or a subclass) owning `value`.
template <typename T>
PyObject* wrap_as(PyTypeObject* tp, T&& value) {
  using V = std::remove_cvref_t<T>;
  auto* obj = reinterpret_cast<Object<V>*>(check(tp->tp_alloc(tp, 0)));
  obj->value = nullptr;
  obj->borrow = 0;
  try {
    obj->value = new V(std::forward<T>(value));
  } catch (...) {
    Py_DECREF(obj);
    throw;
  }
  return reinterpret_cast<PyObject*>(obj);
}

// A new Python object of V's class owning `value`.
template <typename T>
PyObject* wrap(T&& value) {
  return wrap_as(type_of<std::remove_cvref_t<T>>, std::forward<T>(value));
}

// The engine value of a Python object of T's class, or a TypeError.
template <typename T>
Object<T>& object_of(PyObject* o) {
  if (!PyObject_TypeCheck(o, type_of<T>)) {
    raise_cannot_convert(o, ClassName<T>::value);
  }
  return *reinterpret_cast<Object<T>*>(o);
}

namespace detail {

template <typename F>
struct Impl;
template <typename T>
struct Impl<PyObject* (*)(T&, Args&)> {
  using Value = std::remove_const_t<T>;
  static constexpr bool kInstance = true;
  static constexpr bool kShared = std::is_const_v<T>;
};
template <>
struct Impl<PyObject* (*)(Args&)> {
  using Value = void;
  static constexpr bool kInstance = false;
  static constexpr bool kShared = false;
};

template <const char* Doc, typename Owner>
const Signature& signature() {
  static const Signature sig = Signature::parse(Doc, ClassName<Owner>::value);
  return sig;
}

template <const char* Doc, auto F, typename Owner>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  using I = Impl<decltype(F)>;
  return guarded([&]() -> PyObject* {
    Args a(signature<Doc, Owner>());
    a.bind(args, nargs, kwnames);
    if constexpr (I::kInstance) {
      auto* obj = reinterpret_cast<Object<typename I::Value>*>(self);
      if constexpr (I::kShared) {
        SharedBorrow guard(obj->borrow);
        return F(*obj->value, a);
      } else {
        ExclusiveBorrow guard(obj->borrow);
        return F(*obj->value, a);
      }
    } else {
      return F(a);
    }
  });
}

}  // namespace detail

// Module functions have no owner class.
struct ModuleScope;
template <>
struct ClassName<ModuleScope> {
  static constexpr const char* value = nullptr;
};

// The method table entry for F; Owner is the class (needed for static methods).
template <const char* Doc, auto F, typename Owner = typename detail::Impl<decltype(F)>::Value>
PyMethodDef method() {
  using I = detail::Impl<decltype(F)>;
  const Signature& sig = detail::signature<Doc, Owner>();
  int flags = METH_FASTCALL | METH_KEYWORDS | (I::kInstance ? 0 : METH_STATIC);
  return PyMethodDef{sig.name.c_str(),
                     reinterpret_cast<PyCFunction>(
                         reinterpret_cast<void (*)(void)>(&detail::fastcall<Doc, F, Owner>)),
                     flags, Doc};
}

template <const char* Doc, auto F>
PyMethodDef function() {
  PyMethodDef def = method<Doc, F, ModuleScope>();
  def.ml_flags &= ~METH_STATIC;
  return def;
}

// tp_new from a constructor T make(Args&) whose parameters come from the
// class docstring's text signature ("QuantumDAG(n_qubits, n_cbits)\n--\n\n...").
template <typename T, const char* Doc, T (*Make)(Args&)>
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const Signature sig = [] {
      Signature s = Signature::parse(Doc, ClassName<T>::value);
      s.qualname = std::string(ClassName<T>::value) + ".__new__";
      return s;
    }();
    Args a(sig);
    a.bind_tuple(args, kwargs);
    return wrap_as(type, Make(a));
  });
}

template <typename T, std::string (*Repr)(const T&)>
PyObject* repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    auto* obj = reinterpret_cast<Object<T>*>(self);
    SharedBorrow guard(obj->borrow);
    return to_py(Repr(*obj->value));
  });
}

// Read-only property from PyObject* f(const T& value), under a shared borrow.
template <typename T, PyObject* (*Get)(const T&)>
PyObject* get_property(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    auto* obj = reinterpret_cast<Object<T>*>(self);
    SharedBorrow guard(obj->borrow);
    return Get(*obj->value);
  });
}

template <typename T, PyObject* (*Get)(const T&)>
PyGetSetDef property(const char* name, const char* doc) {
  return PyGetSetDef{name, &get_property<T, Get>, nullptr, doc, nullptr};
}

template <typename T>
void dealloc(PyObject* self) {
  auto* obj = reinterpret_cast<Object<T>*>(self);
  delete obj->value;
  PyTypeObject* tp = Py_TYPE(self);
  tp->tp_free(self);
  Py_DECREF(tp);
}

struct ClassSpec {
  const char* doc;        // may open with the constructor's text signature
  PyMethodDef* methods;   // terminated by an all-zero entry
  newfunc tp_new = nullptr;
  reprfunc tp_repr = nullptr;
  PyGetSetDef* getset = nullptr;  // read-only properties; all-zero terminated
};

// Creates the class for T and adds it to the module.
template <typename T>
void add_class(PyObject* module, const ClassSpec& spec) {
  static std::string qualified = std::string("_zl_core.") + ClassName<T>::value;
  std::vector<PyType_Slot> slots = {
      {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<T>)},
      {Py_tp_doc, const_cast<char*>(spec.doc)},
      {Py_tp_methods, spec.methods},
  };
  if (spec.tp_new) slots.push_back({Py_tp_new, reinterpret_cast<void*>(spec.tp_new)});
  if (spec.tp_repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(spec.tp_repr)});
  if (spec.getset) slots.push_back({Py_tp_getset, spec.getset});
  slots.push_back({0, nullptr});
  // Without a constructor the class cannot be instantiated from Python:
  // an object without an engine value must never exist.
  unsigned flags = Py_TPFLAGS_DEFAULT | (spec.tp_new ? 0 : Py_TPFLAGS_DISALLOW_INSTANTIATION);
  PyType_Spec type_spec = {qualified.c_str(), sizeof(Object<T>), 0, flags, slots.data()};
  PyObject* type = check(PyType_FromSpec(&type_spec));
  type_of<T> = reinterpret_cast<PyTypeObject*>(type);
  // type_of keeps the reference from PyType_FromSpec for the life of the process.
  check_status(PyModule_AddObjectRef(module, ClassName<T>::value, type));
}

}  // namespace zl::py
