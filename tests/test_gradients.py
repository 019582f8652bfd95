"""Pauli expectations and adjoint gradients against the independent NumPy
reference: Pauli action, simulation and central finite differences."""

import inspect
import math
import re

import numpy as np
import pytest

import _zl_core as zl
import reference as ref
from zorlith.utils.exceptions import MethodError


def bound(gates, values):
    """The gate list with parameter names replaced by their values."""
    return [(name, qubits, params if name == "unitary" else [values.get(p, p) if isinstance(p, str) else p
                                                              for p in params])
            for name, qubits, params in gates]


def expval(n, gates, terms):
    psi = ref.simulate(n, gates)
    return sum((complex(re_, im) * np.vdot(psi, ref.pauli_apply(psi, codes))).real for codes, re_, im in terms)


def finite_differences(n, gates, terms, values, h=1e-5):
    out = {}
    for name in values:
        shifted = [dict(values, **{name: values[name] + s}) for s in (h, -h)]
        plus, minus = (expval(n, bound(gates, v), terms) for v in shifted)
        out[name] = (plus - minus) / (2 * h)
    return out


def unitary(k, seed):
    return ref.random_unitary(2**k, np.random.default_rng(seed))


# Circuits whose every parameter sits in a differentiable gate (Rx, Ry, Rz,
# Rxx, Ryy, Rzz with a named parameter), several of them shared, among fixed
# gates of every size.
CIRCUITS = {
    "shared": (3, [
        ("h", [1], []), ("ry", [0], ["a"]), ("rz", [1], ["a"]), ("rx", [2], ["b"]), ("cx", [0, 1], []),
        ("rzz", [0, 2], ["a"]), ("rxx", [1, 2], ["c"]), ("ryy", [0, 1], ["b"]), ("s", [2], []),
        ("ry", [2], ["c"]), ("rx", [0], ["a"]), ("iswap", [2, 0], []), ("rz", [0], [0.4]),
    ]),
    "three_qubit_gates": (4, [
        ("h", [0], []), ("ry", [1], ["a"]), ("rx", [2], ["b"]), ("ccx", [0, 1, 3], []), ("ry", [3], ["c"]),
        ("cswap", [3, 2, 0], []), ("rzz", [3, 1], ["a"]), ("ccx", [2, 3, 1], []), ("rx", [1], ["c"]),
        ("cswap", [1, 0, 2], []), ("ryy", [2, 0], ["b"]),
    ]),
    "unitaries": (5, [
        ("ry", [0], ["a"]), ("rx", [3], ["b"]), ("unitary", [4, 0, 2], unitary(3, 1)), ("rz", [2], ["a"]),
        ("unitary", [1, 3, 0, 4], unitary(4, 2)), ("rxx", [4, 1], ["c"]), ("unitary", [2], unitary(1, 3)),
        ("unitary", [3, 2], unitary(2, 4)), ("ry", [4], ["b"]), ("unitary", [0, 1, 2, 3, 4], unitary(5, 5)),
        ("rz", [1], ["c"]),
    ]),
}
VALUES = {"a": 0.37, "b": -1.21, "c": 2.05}
OBSERVABLE = [
    ([3, 0, 1], 0.8, 0.0),
    ([0, 2, 3, 3], -0.45, 0.3),  # the imaginary part adds nothing to Re<O>
    ([1, 1, 0, 0, 2], 0.6, 0.0),
    ([0, 0, 0, 0, 3], 1.3, 0.0),
    ([2, 0, 3], 0.0, 0.9),
    ([], 0.25, 0.0),
]


def observable_for(n):
    return [(codes[:n], re_, im) for codes, re_, im in OBSERVABLE]


@pytest.mark.parametrize("case", sorted(CIRCUITS))
def test_gradients_match_finite_differences(case):
    n, gates = CIRCUITS[case]
    terms = observable_for(n)
    d = ref.build(zl.QuantumDAG, n, gates)
    grads = d.adjoint_grad(terms, VALUES)
    assert list(grads) == ["a", "b", "c"]
    want = finite_differences(n, gates, terms, VALUES)
    for name in VALUES:
        assert grads[name] == pytest.approx(want[name], abs=1e-7), name
    assert d.n_parameters() == 3  # the circuit stays unbound


def test_single_rotation_and_shared_parameter():
    for theta in (0.0, 0.7, -2.4):
        d = zl.QuantumDAG(1, 0)
        d.add_gate("ry", [0], ["t"])
        assert d.adjoint_grad([([3], 1.0, 0.0)], {"t": theta}) == {"t": pytest.approx(-math.sin(theta), abs=1e-14)}
    # Two Rz gates on one name add up; Rz(t) Rz(t) = Rz(2t) between Hadamard and Ry.
    d = zl.QuantumDAG(1, 0)
    for name, params in [("h", []), ("rz", ["t"]), ("rz", ["t"]), ("ry", [0.3])]:
        d.add_gate(name, [0], params)
    one = zl.QuantumDAG(1, 0)
    for name, params in [("h", []), ("rz", ["u"]), ("ry", [0.3])]:
        one.add_gate(name, [0], params)
    assert d.adjoint_grad([([1], 1.0, 0.0)], {"t": 0.4})["t"] == pytest.approx(
        2 * one.adjoint_grad([([1], 1.0, 0.0)], {"u": 0.8})["u"], abs=1e-14)


def test_parameters_of_other_gates_are_listed_with_zero():
    d = zl.QuantumDAG(2, 0)
    d.add_gate("h", [0], [])
    d.add_gate("u", [0], ["p", 0.2, "q"])
    d.add_gate("crx", [0, 1], ["r"])
    d.add_gate("cp", [1, 0], ["s"])
    d.add_gate("ry", [1], ["t"])
    terms = [([3, 3], 1.0, 0.0), ([1, 0], 0.5, 0.0)]
    values = {"p": 0.5, "q": -0.3, "r": 1.1, "s": 0.8, "t": 0.6, "unused": 9.0}
    grads = d.adjoint_grad(terms, values)
    assert list(grads) == ["p", "q", "r", "s", "t"]
    assert [grads[k] for k in "pqrs"] == [0.0, 0.0, 0.0, 0.0]
    gates = [("h", [0], []), ("u", [0], ["p", 0.2, "q"]), ("crx", [0, 1], ["r"]), ("cp", [1, 0], ["s"]),
             ("ry", [1], ["t"])]
    assert grads["t"] == pytest.approx(finite_differences(2, gates, terms, values)["t"], abs=1e-7)


def test_missing_values_raise_method_error():
    d = zl.QuantumDAG(2, 0)
    d.add_gate("rx", [0], ["a"])
    d.add_gate("u", [1], ["c", "b", 0.0])
    with pytest.raises(MethodError) as info:
        d.adjoint_grad([([3], 1.0, 0.0)], {"a": 0.1})
    assert str(info.value) == ("no value provided for parameter(s): b, c. Pass all parameter values via "
                               "param_values= (the dag itself stays unbound)")
    assert isinstance(info.value, RuntimeError)


def engine_finite_differences(d, terms, values, names, h=1e-5):
    """Central differences of the engine's own expectation (large circuits)."""
    def energy(v):
        vals = d.bind(v).simulate_pauli_expval_batch([codes for codes, _, _ in terms])
        return sum(re_ * x for (_, re_, _), x in zip(terms, vals))
    return {k: (energy(dict(values, **{k: values[k] + h})) - energy(dict(values, **{k: values[k] - h}))) / (2 * h)
            for k in names}


def ladder_circuit(n, layers, names):
    d = zl.QuantumDAG(n, 0)
    count = 0
    for _ in range(layers):
        for q in range(n):
            d.add_gate("ry" if count % 2 else "rx", [q], [names[count % len(names)]])
            count += 1
        for q in range(n - 1):
            d.add_gate("cx", [q, q + 1], [])
    return d, count


TRACE = re.compile(r"^ZL_ADJ_TRACE n=(\d+) dim=(\d+) gates=(\d+) params=(\d+) variant=(cache|recompute) "
                   r"setup=\d+\.\dms fwd=\d+\.\dms phi=\d+\.\dms ip\[prep=\d+\.\d pauli=\d+\.\d dot=\d+\.\d\]ms "
                   r"bw_psi=\d+\.\dms bw_phi=\d+\.\dms$")


@pytest.mark.parametrize("n, layers, variant", [(16, 1, "cache"), (20, 2, "recompute")])
def test_trace_names_the_variant_and_both_agree_with_differences(n, layers, variant, monkeypatch, capfd):
    # 20 qubits and 40 differentiable gates: 640 MiB of copies, over the
    # 512 MiB limit, so the states are recomputed on the way back.
    names = ["a", "b", "c"]
    d, count = ladder_circuit(n, layers, names)
    values = {"a": 0.4, "b": -0.9, "c": 1.7}
    terms = [([3] * 2, 1.0, 0.0), ([0] * (n - 1) + [1], 0.5, 0.0), ([2, 0, 3], -0.7, 0.0)]
    monkeypatch.setenv("ZL_ADJ_TRACE", "")
    grads = d.adjoint_grad(terms, values)
    line = capfd.readouterr().err.strip()
    m = TRACE.match(line)
    assert m, line
    assert m.groups() == (str(n), str(2**n), str(count + layers * (n - 1)), "3", variant)
    want = engine_finite_differences(d, terms, values, names)
    for k in names:
        assert grads[k] == pytest.approx(want[k], abs=1e-6), k
    monkeypatch.delenv("ZL_ADJ_TRACE")
    d.adjoint_grad(terms, values)
    assert capfd.readouterr().err == ""


def random_state(n, seed):
    rng = np.random.default_rng(seed)
    v = rng.normal(size=2**n) + 1j * rng.normal(size=2**n)
    return v / np.linalg.norm(v)


def test_hamiltonian_expval_matches_numpy():
    rng = np.random.default_rng(3)
    n = 5
    sv = random_state(n, 4)
    codes = [0, 1, 2, 3, 7, 255]  # codes above 3 act as I
    terms = [([int(c) for c in rng.choice(codes, size=int(rng.integers(0, n + 1)))],
              float(rng.normal()), float(rng.normal())) for _ in range(12)]
    want = sum((complex(r, i) * np.vdot(sv, ref.pauli_apply(sv, c))).real for c, r, i in terms)
    assert zl.hamiltonian_expval(sv, terms) == pytest.approx(want, abs=1e-12)
    assert zl.hamiltonian_expval(sv.reshape(4, 8), terms) == pytest.approx(want, abs=1e-12)
    assert zl.hamiltonian_expval(sv, []) == 0.0


def test_hamiltonian_expval_small_cases():
    s = 2**-0.5
    assert zl.hamiltonian_expval(np.array([1, 0], dtype=complex), [([3], 1.0, 0.0)]) == 1.0
    assert zl.hamiltonian_expval(np.array([s, s], dtype=complex), [([1], 0.0, 1.0)]) == 0.0
    assert zl.hamiltonian_expval(np.array([s, s], dtype=complex), [([1], 2.0, 0.0)]) == pytest.approx(2.0)
    # A Z beyond the state and Z-only strings on odd lengths read nothing outside.
    assert zl.hamiltonian_expval(np.array([0, 1], dtype=complex), [([3, 0, 3], 1.0, 0.0)]) == -1.0
    assert zl.hamiltonian_expval(np.array([1, 1, 1], dtype=complex), [([0, 3], 1.0, 0.0)]) == 1.0


def test_simulate_pauli_expval_batch_matches_numpy():
    rng = np.random.default_rng(8)
    n = 6
    gates = ref.random_circuit(n, 60, rng)
    d = ref.build(zl.QuantumDAG, n, gates)
    psi = ref.simulate(n, gates)
    strings = [[], [3], [1, 2], [0, 0, 0, 0, 0, 2], [3, 1, 2, 0, 3, 1], [9, 3]]
    want = [np.vdot(psi, ref.pauli_apply(psi, s)).real for s in strings]
    assert d.simulate_pauli_expval_batch(strings) == pytest.approx(want, abs=1e-12)
    assert d.simulate_pauli_expval_batch([[]]) == [pytest.approx(1.0, abs=1e-14)]
    assert d.simulate_pauli_expval_batch([]) == []


OUTSIDE = [
    ("adjoint_grad", lambda d, codes: d.adjoint_grad([([3], 1.0, 0.0), (codes, 1.0, 0.0)], {"t": 0.1})),
    ("batch", lambda d, codes: d.bind({"t": 0.1}).simulate_pauli_expval_batch([[3], codes])),
    ("hamiltonian", lambda d, codes: zl.hamiltonian_expval(np.ones(4, dtype=complex), [(codes, 1.0, 0.0)])),
]


@pytest.mark.parametrize("call", [c for _, c in OUTSIDE], ids=[name for name, _ in OUTSIDE])
def test_x_or_y_outside_the_state_is_refused(call):
    d = zl.QuantumDAG(2, 0)
    d.add_gate("ry", [1], ["t"])
    for codes, qubit in [([0, 0, 1], 2), ([3, 0, 0, 0, 0, 0, 0, 2], 7)]:
        with pytest.raises(ValueError, match=rf"^Pauli string acts on qubit {qubit} but the state has 2 qubits$"):
            call(d, codes)
    call(d, [0, 3, 3, 3])  # Z entries beyond the state act as I
    with pytest.raises(ValueError, match="power of two|2\\*\\*n"):
        zl.hamiltonian_expval(np.ones(3, dtype=complex), [([1], 1.0, 0.0)])


def test_signatures_and_conversions():
    d = zl.QuantumDAG(1, 0)
    assert str(inspect.signature(zl.hamiltonian_expval)) == "(sv, terms)"
    assert str(inspect.signature(d.simulate_pauli_expval_batch)) == "(paulis)"
    assert str(inspect.signature(d.adjoint_grad)) == "(observable, param_values)"
    sv = np.array([1, 0], dtype=complex)
    with pytest.raises(TypeError, match=r"^argument 'sv': 'ndarray' object cannot be converted"):
        zl.hamiltonian_expval(np.array([1.0, 0.0]), [])
    with pytest.raises(TypeError, match=r"^argument 'terms': "):
        zl.hamiltonian_expval(sv, [([3], 1.0)])
    with pytest.raises(OverflowError):
        zl.hamiltonian_expval(sv, [([256], 1.0, 0.0)])
    with pytest.raises(OverflowError):
        d.simulate_pauli_expval_batch([[-1]])
    with pytest.raises(TypeError, match=r"^argument 'param_values': "):
        d.adjoint_grad([], [("a", 1.0)])
    with pytest.raises(TypeError, match=r"^argument 'observable': "):
        d.adjoint_grad("z", {})
    strided = np.zeros(8, dtype=complex)[::2]
    with pytest.raises(zl.FatalError, match="^The given array is not contiguous$"):
        zl.hamiltonian_expval(strided, [([3], 1.0, 0.0)])
