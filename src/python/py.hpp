// Base of the binding layer: the Python headers, an owning handle and the
// signal that a Python exception is already set.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace zl::py {

// Thrown after a Python exception has been set; the boundary returns NULL.
struct Error {};

// Throws Error when `p` is NULL (a Python API call failed and set an error).
template <typename T>
T* check(T* p) {
  if (!p) throw Error{};
  return p;
}

inline void check_status(int status) {
  if (status < 0) throw Error{};
}

// Owning PyObject* handle.
class Ref {
 public:
  Ref() = default;
  // Takes over a new reference; throws when it is NULL.
  static Ref steal(PyObject* p) { return Ref(check(p)); }
  static Ref borrow(PyObject* p) {
    Py_XINCREF(p);
    return Ref(p);
  }
  Ref(const Ref& o) : p_(o.p_) { Py_XINCREF(p_); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const { return p_; }
  PyObject* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Ref(PyObject* p) : p_(p) {}
  PyObject* p_ = nullptr;
};

[[noreturn]] inline void raise(PyObject* type, const char* message) {
  PyErr_SetString(type, message);
  throw Error{};
}

}  // namespace zl::py
