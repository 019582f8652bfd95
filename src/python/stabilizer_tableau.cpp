// Python class StabilizerTableau over zl::stab::StabilizerTableau.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "python/arrays.hpp"
#include "python/class.hpp"
#include "python/register.hpp"
#include "stab/tableau.hpp"

namespace zl::py {

using stab::StabilizerTableau;

// The name under which StabilizerTableau is exposed to Python.
template <>
struct ClassName<StabilizerTableau> {
  static constexpr const char* value = "StabilizerTableau";
};

namespace {

constexpr char kClassDoc[] =
    "StabilizerTableau(n)\n--\n\n"
    "Aaronson–Gottesman stabilizer tableau: fast Clifford simulation, O(n) per gate and "
    "O(n³) sampling.";

// The single argument is the qubit count n.
StabilizerTableau make(Args& a) { return StabilizerTableau(a.get<uint64_t>(0)); }

std::string repr_fn(const StabilizerTableau& t) { return t.repr(); }

// Getter for the n property; n() is widened to uint64_t before conversion.
PyObject* n(const StabilizerTableau& t) { return to_py(static_cast<uint64_t>(t.n())); }

constexpr char kApplyGate[] =
    "apply_gate($self, name, qubits)\n--\n\n"
    "Apply a Clifford gate by name (H, S, SDG, X, Y, Z, CX, CNOT, CZ, CY, SWAP).";
// The name is passed on as given, unlike GateSequence.add_gate, so any case handling is left to
// the tableau.
PyObject* apply_gate(StabilizerTableau& t, Args& a) {
  const auto name = a.get<std::string>(0);
  const auto qubits = a.get<std::vector<uint64_t>>(1);
  t.apply_gate(name, qubits);
  return none();
}

constexpr char kSample[] =
    "sample($self, shots, seed=None)\n--\n\n"
    "Sample `shots` bitstrings from the stabilizer state.";
PyObject* sample(const StabilizerTableau& t, Args& a) {
  const auto shots = a.get<uint64_t>(0);
  // seed arrives as a std::optional, which is empty for the doc's default of None.
  const auto seed = a.get<std::optional<uint64_t>>(1);
  return to_py(t.sample(shots, seed));
}

constexpr char kPauliExpval[] =
    "pauli_expval($self, px, pz)\n--\n\n"
    "Compute <psi|P|psi> for a Pauli string encoded as (px, pz) uint8 vectors.";
PyObject* pauli_expval(const StabilizerTableau& t, Args& a) {
  // px and pz are read as two separate uint8 vectors, one X bit and one Z bit per qubit position.
  const auto px = a.get<std::vector<uint8_t>>(0);
  const auto pz = a.get<std::vector<uint8_t>>(1);
  return to_py(t.pauli_expval(px, pz));
}

constexpr char kFromGateList[] =
    "from_gate_list(n, gates)\n--\n\n"
    "Build a tableau by evolving from a gate list: [(name, [qubits]), ...].";
// Gates are read and applied one by one (no copy of the list): large gate
// streams are this method's use.  The conversion rules are those of a list
// of (str, list[int]) tuples.
PyObject* from_gate_list(Args& a) {
  const auto n = a.get<uint64_t>(0);
  // The tableau is built before the list is read, so gates are applied to it while the list is
  // being walked.
  StabilizerTableau t(n);
  a.convert_with(1, [&](PyObject* list) {
    // fast_sequence gives a list or tuple view whose items are borrowed, so no reference is held
    // per item.
    Ref seq = fast_sequence(list);
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(seq.get());
    // A single qubit buffer is reused for every gate and cleared each time, so its capacity is
    // kept.
    std::vector<uint64_t> qubits;
    for (Py_ssize_t g = 0; g < count; ++g) {
      PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), g);
      // Each item must be a tuple of exactly two elements; a two-element list is rejected.
      if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) raise_cannot_convert(item, "tuple");
      PyObject* name = PyTuple_GET_ITEM(item, 0);
      if (!PyUnicode_Check(name)) raise_cannot_convert(name, "str");
      Py_ssize_t size = 0;
      // The UTF-8 buffer belongs to the str object, which the list keeps alive; the size is kept
      // because the text may contain NUL.
      const char* text = check(PyUnicode_AsUTF8AndSize(name, &size));
      PyObject* qs = PyTuple_GET_ITEM(item, 1);
      Ref qseq = fast_sequence(qs);
      const Py_ssize_t nq = PySequence_Fast_GET_SIZE(qseq.get());
      qubits.clear();
      for (Py_ssize_t k = 0; k < nq; ++k) qubits.push_back(from_py<uint64_t>(PySequence_Fast_GET_ITEM(qseq.get(), k)));
      // Gates before a failing one are already applied, but t is local, so any error throws the
      // whole tableau away.
      t.apply_gate(std::string_view(text, static_cast<size_t>(size)), qubits);
    }
    return 0;
  });
  // The finished tableau is moved into the new Python object.
  return wrap(std::move(t));
}

constexpr char kToNumpy[] =
    "to_numpy($self)\n--\n\n"
    "Export tableau data as numpy arrays: (x, z, r) where x/z are (2n, n) uint8.";
PyObject* to_numpy(const StabilizerTableau& t, Args&) {
  // For n=3 the doc's shape gives rows=6 and cols=3, so x and z are 6×3 and r has 6 entries.
  stab::RawTableau raw = t.to_raw();
  const auto rows = static_cast<intptr_t>(raw.rows);
  const auto cols = static_cast<intptr_t>(raw.cols);
  // The raw buffers are moved into take_array, so the arrays take over that memory.
  Ref x = Ref::steal(take_array(std::move(raw.x), {rows, cols}));
  Ref z = Ref::steal(take_array(std::move(raw.z), {rows, cols}));
  Ref r = Ref::steal(take_array(std::move(raw.r), {rows}));
  // PyTuple_Pack takes its own references; x, z and r drop theirs on return, which leaves the
  // tuple as the arrays' only owner.
  return check(PyTuple_Pack(3, x.get(), z.get(), r.get()));
}

}  // namespace

void register_stabilizer_tableau(PyObject* m) {
  // from_gate_list is static, like the factories; the others act on an instance.
  static PyMethodDef methods[] = {
      method<kApplyGate, apply_gate>(),
      method<kSample, sample>(),
      method<kPauliExpval, pauli_expval>(),
      method<kFromGateList, from_gate_list, StabilizerTableau>(),
      method<kToNumpy, to_numpy>(),
      {},
  };
  // n is exposed as an attribute, t.n, not as a method.
  static PyGetSetDef properties[] = {
      property<StabilizerTableau, n>("n", "Number of qubits."),
      {},
  };
  add_class<StabilizerTableau>(
      m, ClassSpec{kClassDoc, methods, construct<StabilizerTableau, kClassDoc, make>,
                   repr<StabilizerTableau, repr_fn>, properties});
}

}  // namespace zl::py
