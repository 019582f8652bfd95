// QECCode: a code's kind and sizes, built only by its static methods.
#include "python/class.hpp"
#include "python/register.hpp"
#include "qec/codes.hpp"

namespace zl::py {

using qec::QECCode;

// The name under which QECCode is exposed to Python.
template <>
struct ClassName<QECCode> {
  static constexpr const char* value = "QECCode";
};

namespace {

// No text signature, since the class has no constructor to describe.
constexpr char kClassDoc[] = "Python wrapper around QEC codes.";

constexpr char kRepetition[] =
    "repetition(n)\n--\n\n"
    "Create a repetition code.";
// A static factory; repetition_size in codes.cpp rejects n < 3 through core::fatal and raises
// ValueError when the size overflows.
PyObject* repetition(Args& a) { return wrap(QECCode::repetition(a.get<uint64_t>(0))); }

constexpr char kSurface[] =
    "surface(distance)\n--\n\n"
    "Create a surface code.";
// An even distance or one below 3 goes to core::fatal; a distance whose square overflows uint64
// raises ValueError.
PyObject* surface(Args& a) { return wrap(QECCode::surface(a.get<uint64_t>(0))); }

constexpr char kSteane[] =
    "steane()\n--\n\n"
    "Create a Steane [[7,1,3]] code.";
// Fixed sizes: 7 data qubits, 6 ancillas, distance 3.
PyObject* steane(Args&) { return wrap(QECCode::steane()); }

constexpr char kNData[] = "n_data($self)\n--\n\n";
PyObject* n_data(const QECCode& code, Args&) { return to_py(code.n_data()); }

constexpr char kNAncilla[] = "n_ancilla($self)\n--\n\n";
PyObject* n_ancilla(const QECCode& code, Args&) { return to_py(code.n_ancilla()); }

constexpr char kDistance[] = "distance($self)\n--\n\n";
PyObject* distance(const QECCode& code, Args&) { return to_py(code.distance()); }

constexpr char kCodeType[] = "code_type($self)\n--\n\n";
// The kind string the factory stored: "repetition", "surface" or "steane".
PyObject* code_type(const QECCode& code, Args&) { return to_py(code.code_type()); }

constexpr char kTotalQubits[] = "total_qubits($self)\n--\n\n";
PyObject* total_qubits(const QECCode& code, Args&) { return to_py(code.total_qubits()); }

std::string repr_of(const QECCode& code) { return code.repr(); }

}  // namespace

void register_qec_code(PyObject* m) {
  static PyMethodDef methods[] = {
      method<kRepetition, repetition, QECCode>(),
      method<kSurface, surface, QECCode>(),
      method<kSteane, steane, QECCode>(),
      method<kNData, n_data>(),
      method<kNAncilla, n_ancilla>(),
      method<kDistance, distance>(),
      method<kCodeType, code_type>(),
      method<kTotalQubits, total_qubits>(),
      {},
  };
  // nullptr in place of a constructor, so instances come only from the static factories.
  add_class<QECCode>(m, ClassSpec{kClassDoc, methods, nullptr, repr<QECCode, repr_of>});
}

}  // namespace zl::py
