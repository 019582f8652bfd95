// One registration function per class or module function, called by
// module.cpp in the module's fixed registration order.
#pragma once

#include "python/py.hpp"

namespace zl::py {

// Adds a module-level function from a static method definition.
void add_function(PyObject* module, PyMethodDef* def);

void register_quantum_dag(PyObject* m);
void register_gate_sequence(PyObject* m);
void register_stabilizer_tableau(PyObject* m);
void register_coupling_map(PyObject* m);
void register_pulse_schedule(PyObject* m);
void register_qec_code(PyObject* m);
void register_mwpm_decoder(PyObject* m);
void register_union_find_decoder(PyObject* m);
void register_gpu_available(PyObject* m);
void register_gpu_diagnose(PyObject* m);
void register_hamiltonian_expval(PyObject* m);
void register_rss_bytes(PyObject* m);

}  // namespace zl::py
