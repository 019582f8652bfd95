"""The QuantumDAG class: building, inspection, parameters, matrices."""

import math

import numpy as np
import pytest

import _zl_core as zl
import reference as ref


def fatal(fn, *args):
    with pytest.raises(zl.FatalError) as info:
        fn(*args)
    return str(info.value)


def test_repr_and_counts():
    d = zl.QuantumDAG(2, 1)
    assert repr(d) == "QuantumDAG(n_qubits=2, n_cbits=1, depth=0, gates=0, params=0)"
    d.add_gate("h", [0], [])
    d.add_gate("CX", [0, 1], [])
    d.add_gate("rz", [1], ["theta"])
    d.add_measure(1, 0)
    assert repr(d) == "QuantumDAG(n_qubits=2, n_cbits=1, depth=4, gates=4, params=1)"
    assert (d.n_qubits(), d.n_cbits(), d.count_ops("CNOT"), d.count_ops("cx")) == (2, 1, 1, 0)


def test_gate_names_and_parameters():
    d = zl.QuantumDAG(2, 0)
    d.add_gate("rx", [0], ["theta"])
    d.add_gate("RZ", [1], ["theta"])
    d.add_gate("u", [0], [1.0])  # missing angles are 0.0
    d.add_gate("rx", [1], [])    # missing angle is 0.0
    d.add_gate("h", [0], [1.0, 2.0])
    d.add_gate("CPhase", [0, 1], [0.5])
    d.add_gate("ry", [0], [None])  # anything else is 0.0
    d.add_gate("rz", [0], [np.float32(0.25)])
    assert d.n_parameters() == 1 and d.parameter_names() == ["theta"]
    b = d.bind({"theta": 0.25})
    assert b.n_parameters() == 0 and d.n_parameters() == 1
    assert b.to_gate_records() == [
        ("rx", [0], [0.25]), ("rz", [1], [0.25]), ("u", [0], [1.0, 0.0, 0.0]), ("rx", [1], [0.0]),
        ("h", [0], []), ("cp", [0, 1], [0.5]), ("ry", [0], [0.0]), ("rz", [0], [0.25])]
    with pytest.raises(ValueError) as info:
        d.add_gate("Foo", [0], [])
    assert str(info.value) == ("Unknown gate: 'foo'. Available: H, X, Y, Z, S, T, SX, CX, CZ, SWAP, "
                               "Rx, Ry, Rz, CP, CRx, CRz, Rzz, Rxx, Ryy, etc.")
    for rejected in ["u3", "u1", "i", "measureall"]:
        with pytest.raises(ValueError):
            d.add_gate(rejected, [0], [])


def test_parameters_from_any_sequence():
    # Sequences other than list and tuple hand out fresh objects that live
    # only as long as the conversion holds them.
    class Names:
        def __len__(self):
            return 2

        def __getitem__(self, i):
            if i >= 2:
                raise IndexError(i)
            return "".join(["angle_", str(i)])

    d = zl.QuantumDAG(1, 0)
    for _ in range(20):
        d.add_gate("u", [0], np.array([0.1, 0.2, 0.3]))
    d.add_gate("rx", [0], range(1, 2))
    d.add_gate("u", [0], Names())
    assert d.parameter_names() == ["angle_0", "angle_1"]
    records = d.bind({"angle_0": 0.5, "angle_1": 0.75}).to_gate_records()
    assert records[:20] == [("u", [0], [0.1, 0.2, 0.3])] * 20
    assert records[20:] == [("rx", [0], [1.0]), ("u", [0], [0.5, 0.75, 0.0])]


def test_range_and_duplicate_checks_leave_the_circuit_unchanged():
    d = zl.QuantumDAG(2, 1)
    assert fatal(d.add_gate, "h", [2], []) == "Qubit 2 out of range (circuit has 2 qubits)"
    assert fatal(d.add_gate, "cx", [0, 0], []) == "Duplicate qubit index 0 in gate CNOT"
    assert fatal(d.add_gate, "cx", [5, 5], []) == "Qubit 5 out of range (circuit has 2 qubits)"
    assert fatal(d.add_gate, "rzz", [1, 1], [2.0]) == "Duplicate qubit index 1 in gate Rzz(Const(2.0))"
    assert fatal(d.add_gate_cond, "x", [0], [], 3, 1) == "Classical bit 3 out of range"
    assert fatal(d.add_measure, 4, 0) == "Qubit 4 out of range"
    assert fatal(d.add_measure, 0, 1) == "Classical bit 1 out of range"
    assert d.gate_count() == 0 and d.depth() == 0
    d.add_gate("h", [0, 1], [])  # arity is not checked
    assert (d.gate_count(), d.depth()) == (1, 1)


def test_depth_layers_and_classical_chains():
    d = zl.QuantumDAG(2, 0)
    d.add_gate("h", [0], [])
    d.add_gate("h", [1], [])
    assert d.depth() == 1
    d = zl.QuantumDAG(2, 1)
    d.add_measure(0, 0)
    d.add_gate_cond("x", [1], [], 0, 1)
    assert d.depth() == 2  # ordered by the classical bit alone
    d = zl.QuantumDAG(2, 0)
    d.add_gate("measure", [0], [])
    d.add_gate("barrier", [0, 1], [])
    d.add_gate("reset", [1], [])
    assert d.depth() == 3 and d.gate_count() == 3
    assert d.to_gate_records() == [("measure", [0], []), ("reset", [1], [])]


def test_update_parameters_rebinds_from_the_original_gate():
    d = zl.QuantumDAG(1, 0)
    d.add_gate("u", [0], ["theta", "phi", 0.0])
    d.update_parameters({"phi": 2.0})
    assert fatal(d.to_gate_records) == "Cannot evaluate unbound variable 'theta'. Call dag.bind() first."
    d.update_parameters({"theta": 1.0})
    # phi is symbolic again: each call binds only the names it is given.
    assert fatal(d.to_gate_records) == "Cannot evaluate unbound variable 'phi'. Call dag.bind() first."
    d.update_parameters({"theta": 1.0, "phi": 2.0})
    assert d.to_gate_records() == [("u", [0], [1.0, 2.0, 0.0])]
    assert d.parameter_names() == ["theta", "phi"]


def test_to_gate_records_keeps_qubit_order_and_skips_barriers():
    d = zl.QuantumDAG(2, 0)
    d.add_gate("h", [0], [])
    d.add_gate("barrier", [0, 1], [])
    d.add_gate("CX", [1, 0], [])
    assert d.to_gate_records() == [("h", [0], []), ("cx", [1, 0], [])]


def test_add_unitary_checks_and_memory_order():
    d = zl.QuantumDAG(1, 0)
    with pytest.raises(ValueError, match=r"^Unitary matrix must be square with power-of-2 dimension, got 3x3$"):
        d.add_unitary([0], np.eye(3, dtype=complex))
    with pytest.raises(ValueError, match="got 2x4"):
        d.add_unitary([0], np.zeros((2, 4), dtype=complex))
    with pytest.raises(ValueError, match="got 0x0"):
        d.add_unitary([0], np.zeros((0, 0), dtype=complex))
    with pytest.raises(TypeError, match="The given array is not contiguous"):
        d.add_unitary([0], np.zeros((4, 4), dtype=complex)[::2, ::2])
    with pytest.raises(TypeError, match="^argument 'matrix': "):
        d.add_unitary([0], np.eye(2, dtype=complex)[None])
    m = np.array([[0, 1j], [1, 0]], dtype=complex)
    d.add_unitary([0], m.T)  # a Fortran-ordered view
    assert np.array_equal(d.to_unitary(), m.T)
    assert d.count_ops("UNITARY") == 1


def exact_matrix(name, params=()):
    d = zl.QuantumDAG(2 if ref.ARITY.get(name, 1) == 2 else 1, 0)
    d.add_gate(name, [0, 1][:d.n_qubits()] if d.n_qubits() == 2 else [0], list(params))
    u = d.to_unitary()
    if d.n_qubits() == 2:  # back to the local order (qubit 0 most significant)
        perm = [0, 2, 1, 3]
        u = u[np.ix_(perm, perm)]
    return u


def test_matrix_bits_that_are_fixed():
    h = exact_matrix("h")
    assert np.all(np.abs(h) == 0.7071067811865475) and h[1, 1].real < 0
    t = exact_matrix("t")
    assert t[1, 1] == complex(0.7071067811865476, 0.7071067811865475)
    rz = exact_matrix("rz", [math.pi])
    assert rz[0, 0] == complex(math.cos(-math.pi / 2), math.sin(-math.pi / 2))
    assert rz[1, 1] == complex(math.cos(math.pi / 2), math.sin(math.pi / 2))
    p = exact_matrix("p", [math.pi])
    assert p[1, 1] == complex(-1.0, math.sin(math.pi))
    assert np.array_equal(exact_matrix("u", [0.7, 0.0, 0.0]), exact_matrix("ry", [0.7]))


@pytest.mark.parametrize("name", sorted(set(ref.FIXED) | set(ref.PARAMETRIC)))
def test_every_gate_matrix_against_reference(name):
    rng = np.random.default_rng(len(name))
    params = list(rng.uniform(-3, 3, size=3))
    k = ref.ARITY[name]
    d = zl.QuantumDAG(k, 0)
    d.add_gate(name, list(range(k)), params)
    want = ref.unitary(k, [(name, list(range(k)), params)])
    assert np.allclose(d.to_unitary(), want, atol=1e-14)


def test_to_unitary_small_cases():
    d = zl.QuantumDAG(1, 0)
    d.add_gate("x", [0], [])
    u = d.to_unitary()
    assert np.array_equal(u, [[0, 1], [1, 0]]) and u.flags.f_contiguous and u.dtype == np.complex128
    d = zl.QuantumDAG(2, 0)
    d.add_gate("cx", [0, 1], [])
    u = d.to_unitary()
    assert u[3, 1] == 1 and u[2, 2] == 1
    assert np.array_equal(zl.QuantumDAG(0, 0).to_unitary(), [[1]])
    d = zl.QuantumDAG(2, 1)
    d.add_gate("h", [0], [])
    d.add_measure(0, 0)
    d.add_gate("reset", [1], [])
    d.add_gate("barrier", [0, 1], [])
    assert np.allclose(d.to_unitary(), ref.unitary(2, [("h", [0], [])]))


def test_to_unitary_matches_reference_on_random_circuits():
    rng = np.random.default_rng(2024)
    for n in (1, 2, 3, 4, 5):
        gates = ref.random_circuit(n, 25, rng)
        d = ref.build(zl.QuantumDAG, n, gates)
        assert np.allclose(d.to_unitary(), ref.unitary(n, gates), atol=1e-12), n


def test_to_unitary_refuses_what_it_cannot_form():
    d = zl.QuantumDAG(2, 0)
    d.add_unitary([0, 1], np.eye(2, dtype=complex))  # 2x2 on two qubits
    assert "UNITARY" in fatal(d.to_unitary).upper()
    d = zl.QuantumDAG(1, 0)
    d.add_gate("rz", [0], ["a"])
    assert fatal(d.to_unitary) == "Cannot evaluate unbound variable 'a'. Call dag.bind() first."
