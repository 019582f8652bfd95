// The C boundary: every call from Python runs inside guarded(), which turns
// engine exceptions into Python exceptions and lets nothing else escape.
#pragma once

#include <string>

#include "python/py.hpp"

namespace zl::py {

// The module's own exception class for fatal internal errors; derived from
// BaseException so that `except Exception` does not swallow it.
PyObject* fatal_error_type();
void create_fatal_error_type();

// Raises zorlith.utils.exceptions.MethodError (RuntimeError when that cannot
// be imported) with `message`.  The class is resolved once.
void set_method_error(const std::string& message);

// Sets the Python exception for the C++ exception being handled.
void translate_current_exception() noexcept;

template <typename F>
PyObject* guarded(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    translate_current_exception();
    return nullptr;
  }
}

template <typename F>
int guarded_int(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    translate_current_exception();
    return -1;
  }
}

}  // namespace zl::py
