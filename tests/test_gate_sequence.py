"""GateSequence: the flat gate store, its conversions and the Quantum Volume builder."""

import inspect
import json

import numpy as np
import pytest

import _zl_core as zl
import reference as ref


def test_signatures_and_repr():
    assert str(inspect.signature(zl.GateSequence)) == "(n_qubits, n_cbits)"
    assert str(inspect.signature(zl.GateSequence.with_capacity)) == "(n_qubits, n_cbits, expected_gates)"
    assert str(inspect.signature(zl.GateSequence.from_qv_circuit)) == "(n_qubits, n_cbits, depth, perms, angles)"
    assert str(inspect.signature(zl.GateSequence.add_gate)) == "(self, /, name, qubits, params)"
    assert zl.GateSequence.add_gate.__doc__ == "Add a single gate.  Gate name is case-insensitive (uppercased)."
    assert zl.GateSequence.extend.__doc__.startswith("Batch-extend from a list of (name, qubits, params) tuples.")
    assert "Each tuple: (str, list[int], list[float])." in zl.GateSequence.extend.__doc__
    assert zl.GateSequence.add_unitary.__doc__.splitlines()[0] == "Add an opaque unitary matrix gate."
    s = zl.GateSequence.with_capacity(3, 1, 100)
    assert repr(s) == "GateSequence(n_qubits=3, n_gates=0)"
    assert (s.n_qubits(), s.n_cbits(), s.gate_count()) == (3, 1, 0)
    names = [m for m in vars(zl)]
    assert names.index("GateSequence") == names.index("QuantumDAG") + 1


def test_names_are_stored_as_given_and_looked_up_lower_cased():
    s = zl.GateSequence(3, 0)
    s.add_gate("cx", [0, 1], [])
    s.extend([("cx", [1, 2], []), ("Toffoli", (2, 1, 0), [])])
    s.add_gate("rz", [0], [])
    s.add_gate("rz", [0], [0.5, 9.0])
    s.add_gate("phase", [1], [0.25])
    s.add_gate("my_gate", [0, 1], [0.1])
    assert s.to_gate_records() == [
        ("CX", [0, 1], []), ("cx", [1, 2], []), ("Toffoli", [2, 1, 0], []), ("RZ", [0], []),
        ("RZ", [0], [0.5, 9.0]), ("PHASE", [1], [0.25]), ("MY_GATE", [0, 1], [0.1])]
    d = s.to_dag()
    assert d.to_gate_records() == [
        ("cx", [0, 1], []), ("cx", [1, 2], []), ("ccx", [2, 1, 0], []), ("rz", [0], [0.0]),
        ("rz", [0], [0.5]), ("p", [1], [0.25]), ("unknown", [0, 1], [])]
    custom = json.loads(d.to_json())["instructions"][-1]
    assert (custom["op_type"], custom["params"]) == ("MY_GATE", [0.1])
    assert d.count_ops("CNOT") == 2 and d.count_ops("MY_GATE") == 1


def test_conversion_errors_add_nothing():
    s = zl.GateSequence(2, 0)
    with pytest.raises(TypeError, match="^argument 'records': "):
        s.extend([("h", [0], []), ["x", [0], []]])
    with pytest.raises(TypeError):
        s.extend([("h", [0], ["a"])])
    with pytest.raises(OverflowError):
        s.add_gate("h", [-1], [])
    with pytest.raises(TypeError, match="^argument 'name': "):
        s.add_gate(b"h", [0], [])
    assert s.gate_count() == 0


def test_unitary_gates():
    s = zl.GateSequence(2, 0)
    for shape, text in [((3, 3), "3x3"), ((2, 4), "2x4"), ((0, 0), "0x0")]:
        with pytest.raises(ValueError, match=rf"^Unitary matrix must be square with power-of-2 dimension, got {text}$"):
            s.add_unitary([0], np.zeros(shape, dtype=complex))
    with pytest.raises(TypeError, match="^The given array is not contiguous$"):
        s.add_unitary([0], np.eye(4, dtype=complex)[::2, ::2])
    with pytest.raises(TypeError, match="^argument 'matrix': "):
        s.add_unitary([0], np.eye(2))
    assert s.gate_count() == 0
    m = np.array([[0, 1j], [1, 0]], dtype=complex)
    s.add_unitary([1], np.asfortranarray(m))
    s.add_gate("h", [0], [])
    assert s.to_gate_records() == [("UNITARY", [1], []), ("H", [0], [])]
    d = s.to_dag()
    assert d.count_ops("UNITARY") == 1
    assert np.allclose(d.to_unitary(), ref.unitary(2, [("unitary", [1], m), ("h", [0], [])]))


def test_quantum_volume_builder():
    s = zl.GateSequence.from_qv_circuit(4, 0, 1, [2, 0, 3, 1], [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8])
    assert repr(s) == "GateSequence(n_qubits=4, n_gates=10)"
    assert s.to_gate_records() == [
        ("RY", [2], [0.1]), ("RY", [0], [0.2]), ("CNOT", [2, 0], []), ("RY", [2], [0.3]), ("RY", [0], [0.4]),
        ("RY", [3], [0.5]), ("RY", [1], [0.6]), ("CNOT", [3, 1], []), ("RY", [3], [0.7]), ("RY", [1], [0.8])]
    # Odd width: each layer reads the first four entries of its permutation.
    perms = np.array([4, 3, 2, 1, 0, 0, 1, 2, 3, 4], dtype=np.int64)
    angles = np.linspace(-1, 1, 16)
    s = zl.GateSequence.from_qv_circuit(5, 0, 2, perms, angles)
    layers = [{q for _, qs, _ in s.to_gate_records()[i:i + 10] for q in qs} for i in (0, 10)]
    assert s.gate_count() == 20 and layers == [{1, 2, 3, 4}, {0, 1, 2, 3}]
    gates = [({"RY": "ry", "CNOT": "cx"}[name], qs, ps) for name, qs, ps in s.to_gate_records()]
    assert np.allclose(s.to_dag().simulate(), ref.simulate(5, gates), atol=1e-12)


def test_quantum_volume_builder_refuses_short_inputs():
    with pytest.raises(zl.FatalError, match="^index out of range"):
        zl.GateSequence.from_qv_circuit(4, 0, 2, [0, 1, 2, 3, 0], [0.0] * 8)
    with pytest.raises(zl.FatalError, match="^index out of range"):
        zl.GateSequence.from_qv_circuit(4, 0, 2, list(range(4)) * 2, [0.0] * 15)
    with pytest.raises(OverflowError):
        zl.GateSequence.from_qv_circuit(2, 0, 1, [0, -1], [0.0] * 4)
    assert zl.GateSequence.from_qv_circuit(1, 0, 5, [], []).gate_count() == 0
    bad = zl.GateSequence.from_qv_circuit(2, 0, 1, [0, 7], [0.0] * 4)  # qubits are checked by to_dag
    with pytest.raises(zl.FatalError, match=r"^Qubit 7 out of range \(circuit has 2 qubits\)$"):
        bad.to_dag()


def test_random_records_simulate_like_the_reference():
    rng = np.random.default_rng(5)
    gates = ref.random_circuit(4, 60, rng, unitaries=False)
    s = zl.GateSequence(4, 0)
    s.extend(gates[:30])
    for name, qubits, params in gates[30:]:
        s.add_gate(name, qubits, params)
    assert np.allclose(s.to_dag().simulate(), ref.simulate(4, gates), atol=1e-12)


def test_empty_and_oversized():
    d = zl.GateSequence(3, 2).to_dag()
    assert repr(d) == "QuantumDAG(n_qubits=3, n_cbits=2, depth=0, gates=0, params=0)"
    with pytest.raises(MemoryError):
        zl.GateSequence.with_capacity(2, 0, 2**62)
