// Module initialisation: the classes and functions in their fixed order.
#define ZL_NUMPY_IMPORT
#include "python/numpy.hpp"

#include "python/arrays.hpp"
#include "python/errors.hpp"
#include "python/register.hpp"

namespace zl::py {

// Each function gets "_zl_core" as its __module__ and no self object.
void add_function(PyObject* module, PyMethodDef* def) {
  Ref name = Ref::steal(PyUnicode_FromString("_zl_core"));
  Ref fn = Ref::steal(PyCFunction_NewEx(def, nullptr, name.get()));
  // PyModule_AddObjectRef takes its own reference, so the one held by fn is dropped when it goes
  // out of scope.
  check_status(PyModule_AddObjectRef(module, def->ml_name, fn.get()));
}

namespace {

// An m_size of -1 marks a module whose state lives in globals, as the cached class pointers in
// errors.cpp do.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "_zl_core", "The Python module exposed to Python.", -1,
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

PyObject* init() {
  return guarded([]() -> PyObject* {
    // The NumPy C API must be loaded before any array helper runs; on failure _import_array has
    // already set a Python error, so throwing Error just unwinds.
    if (_import_array() < 0) throw Error{};
    Ref m = Ref::steal(PyModule_Create(&g_module));
    // Made before any class is registered, so a fatal error during registration raises FatalError
    // rather than SystemError.
    create_fatal_error_type();
    create_buffer_owner_type();

    register_quantum_dag(m.get());
    register_gate_sequence(m.get());
    register_stabilizer_tableau(m.get());
    register_coupling_map(m.get());
    register_pulse_schedule(m.get());
    register_qec_code(m.get());
    register_mwpm_decoder(m.get());
    register_union_find_decoder(m.get());
    register_gpu_available(m.get());
    register_gpu_diagnose(m.get());
    register_hamiltonian_expval(m.get());
    register_rss_bytes(m.get());
    check_status(PyModule_AddStringConstant(m.get(), "__version__", "0.1.12"));

    check_status(PyModule_AddObjectRef(m.get(), "FatalError", fatal_error_type()));
    // release hands the new reference to Python; any throw before this line lets Ref drop the
    // partly built module.
    return m.release();
  });
}

}  // namespace
}  // namespace zl::py

PyMODINIT_FUNC PyInit__zl_core() { return zl::py::init(); }
