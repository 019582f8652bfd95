#include "python/register.hpp"
namespace zl::py { void register_quantum_dag(PyObject*) {} }
