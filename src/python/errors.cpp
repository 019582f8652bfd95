/*
 * Turns C++ exceptions from the engine into Python exceptions at the module boundary.
 * translate_current_exception rethrows the exception in flight and picks a Python type for each
 * C++ type; Error means a Python exception is already set. Two class pointers are cached for the
 * process: the FatalError type, made by create_fatal_error_type during module init, and the
 * MethodError class, looked up on first use. Neither is ever released.
 */
#include "python/errors.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "core/error.hpp"

namespace zl::py {

namespace {
// Null until create_fatal_error_type succeeds; set_fatal falls back to SystemError while it is
// null.
PyObject* g_fatal_type = nullptr;
PyObject* g_method_error = nullptr;

// The class once found is kept for the life of the process.
PyObject* lookup_method_error() {
  PyObject* cls = nullptr;
  if (PyObject* mod = PyImport_ImportModule("zorlith.utils.exceptions")) {
    cls = PyObject_GetAttrString(mod, "MethodError");
    Py_DECREF(mod);
  }
  // A failed import or a missing attribute leaves a Python error set, and it is cleared so the
  // fallback class is returned with no pending exception.
  if (!cls) {
    PyErr_Clear();
    // The caller keeps the result as an owned reference, so the built-in class gets its own
    // reference too.
    Py_INCREF(PyExc_RuntimeError);
    cls = PyExc_RuntimeError;
  }
  return cls;
}
}  // namespace

void create_fatal_error_type() {
  if (g_fatal_type) return;
  // check throws Error on failure, leaving g_fatal_type null with the error set; the early return
  // above makes any later call a no-op.
  g_fatal_type = check(PyErr_NewExceptionWithDoc(
      "_zl_core.FatalError",
      "A fatal internal error of the native core (range or duplicate checks, unbound\n"
      "parameters, internal checks).  Derived from BaseException; the object that raised\n"
      "it is unchanged and stays usable.",
      PyExc_BaseException, nullptr));
}

PyObject* fatal_error_type() { return g_fatal_type; }

void set_method_error(const std::string& message) {
  // Under the interpreter lock.  Not std::call_once: the import may let
  // another thread run, and a thread waiting in call_once would hold the lock.
  if (!g_method_error) {
    PyObject* cls = lookup_method_error();
    // Checked again because the import can let another thread run and store a class in the
    // meantime.
    if (g_method_error) {
      Py_DECREF(cls);  // another thread finished first
    } else {
      g_method_error = cls;
    }
  }
  PyObject* exc = PyObject_CallFunction(g_method_error, "s#", message.data(),
                                        static_cast<Py_ssize_t>(message.size()));
  if (!exc) return;  // the call's own exception is raised instead
  // PyErr_SetObject takes its own references to the type and the instance, so the local reference
  // is dropped right after.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
  Py_DECREF(exc);
}

static void set_fatal(const char* message) {
  PyErr_SetString(g_fatal_type ? g_fatal_type : PyExc_SystemError, message);
  // If even setting the error failed, returning NULL with no exception pending is not allowed, so
  // the process aborts instead.
  if (!PyErr_Occurred()) {
    std::fputs("_zl_core: could not raise a fatal internal error\n", stderr);
    std::abort();
  }
}

void translate_current_exception() noexcept {
  try {
    // Rethrows the exception being handled, so this may only be called from inside a catch block,
    // as guarded() and guarded_int() do.
    throw;
  } catch (const Error&) {
    // Error promises that a Python exception was set before the throw; one is set here only when
    // that promise was not kept.
    if (!PyErr_Occurred())
      PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  } catch (const core::ValueError& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const core::SubsystemError& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (const core::MethodError& e) {
    set_method_error(e.what());
  } catch (const core::FatalError& e) {
    set_fatal(e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    // Comes after the bad_alloc handler, so memory failures become MemoryError and every other
    // standard exception is treated as fatal.
    set_fatal(e.what());
  } catch (...) {
    set_fatal("unknown internal error");
  }
}

}  // namespace zl::py
