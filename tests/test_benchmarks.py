"""The benchmark suite: its quick run, its agreement checks, and each peer
builder against a small NumPy simulator (so a qubit-order or gate-convention
slip in a builder is caught even where our engine is not there yet).
No timing is asserted anywhere."""

import math
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

from benchmarks import checks, engines
from benchmarks.cases import (ADJOINT, CASES, SAMPLE, STAB_SAMPLE, STAB_TABLEAU, STATEVECTOR,
                              STATEVECTOR_F32)

ROOT = Path(__file__).resolve().parent.parent


def test_quick_run_prints_the_table():
    env = dict(os.environ, OMP_NUM_THREADS="2")
    proc = subprocess.run([sys.executable, "-m", "benchmarks", "--quick", "--no-write"], cwd=ROOT, env=env,
                          capture_output=True, text=True, timeout=900)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    lines = proc.stdout.splitlines()
    header = next(i for i, line in enumerate(lines) if line.startswith("case "))
    assert "peer/ours" in lines[header]
    listed = {line.split()[0] for line in lines[header + 2:header + 2 + len(CASES)]}
    assert listed == set(CASES)
    # A peer that is not installed shows up as missing, never as nothing.
    for name, engine in engines.PEERS.items():
        if engine.missing() and engines.OURS.missing() is None:
            assert any(name in line and ("missing" in line or "not yet" in line) for line in lines)


def test_unknown_case_is_refused():
    proc = subprocess.run([sys.executable, "-m", "benchmarks", "--cases", "sv_qft_24,nope", "--no-write"],
                          cwd=ROOT, capture_output=True, text=True, timeout=120)
    assert proc.returncode == 2 and "nope" in proc.stderr


# ------------------------------------------------------------ agreement checks

BELL = np.array([1, 0, 0, 1]) / math.sqrt(2)


@pytest.mark.parametrize("kind, ours, peer, agree", [
    (STATEVECTOR, BELL, BELL * np.exp(0.7j), True),  # global phase only
    (STATEVECTOR, np.array([1, 0, 0, 0]), np.array([0, 1, 0, 0]), False),
    (STATEVECTOR, np.array([0, 1, 0, 0]), np.array([0, 0, 1, 0]), False),  # qubit order reversed
    (STATEVECTOR_F32, BELL, (BELL + 1e-6).astype(np.complex64), True),
    (STATEVECTOR, BELL, BELL + 1e-6, False),
    (SAMPLE, {0: 50_000, 3: 50_000}, {0: 49_700, 3: 50_300}, True),
    (SAMPLE, {0: 50_000, 3: 50_000}, {0: 50_000, 1: 50_000}, False),  # different support
    (SAMPLE, {0: 50_000, 3: 50_000}, {0: 60_000, 3: 40_000}, False),  # same support, other weights
    (STAB_SAMPLE, {1: 1000}, {1: 990, 2: 10}, True),  # a rare stray outcome is noise, not support
    (ADJOINT, [0.5, -0.25], [0.5, -0.25 + 1e-12], True),
    (ADJOINT, [0.5, -0.25], [0.5, 0.25], False),
    (ADJOINT, [0.5, -0.25], [0.5], False),
])
def test_compare(kind, ours, peer, agree):
    assert (checks.compare(kind, ours, peer) is None) == agree


def test_compare_tableaux_is_exact():
    x, z, r = np.eye(2, dtype=np.uint8), np.zeros((2, 2), np.uint8), np.zeros(2, np.uint8)
    assert checks.compare(STAB_TABLEAU, (x, z, r), (x.copy(), z.copy(), r.copy())) is None
    assert "r differs" in checks.compare(STAB_TABLEAU, (x, z, r), (x, z, np.array([0, 1], np.uint8)))


# ------------------------------------------------- peers against a NumPy simulator

I2 = np.eye(2)
X = np.array([[0, 1], [1, 0]], complex)
Y = np.array([[0, -1j], [1j, 0]])
Z = np.diag([1.0 + 0j, -1.0])
PAULI = {1: X, 2: Y, 3: Z}


def rotation(pauli, t):
    return math.cos(t / 2) * I2 - 1j * math.sin(t / 2) * pauli


# Local index: first listed qubit most significant, as in our gate matrices.
MATRICES = {
    "h": lambda: np.array([[1, 1], [1, -1]]) / math.sqrt(2), "x": lambda: X, "y": lambda: Y, "z": lambda: Z,
    "s": lambda: np.diag([1, 1j]), "sdg": lambda: np.diag([1, -1j]),
    "ry": lambda t: rotation(Y, t), "rz": lambda t: rotation(Z, t),
    "cx": lambda: np.eye(4)[[0, 1, 3, 2]], "cz": lambda: np.diag([1, 1, 1, -1]),
    "swap": lambda: np.eye(4)[[0, 2, 1, 3]], "cp": lambda t: np.diag([1, 1, 1, np.exp(1j * t)]),
    "rzz": lambda t: np.diag(np.exp(-0.5j * t * np.array([1, -1, -1, 1]))),
}


def apply(state, n, matrix, qubits):
    k = len(qubits)
    axes = [n - 1 - q for q in qubits]  # C order: axis 0 is the top bit, qubit n-1
    t = np.tensordot(matrix.reshape((2,) * 2 * k), state.reshape((2,) * n), axes=(list(range(k, 2 * k)), axes))
    return np.moveaxis(t, list(range(k)), axes).reshape(-1)


def final_state(circuit, values):
    state = np.zeros(2**circuit.n, complex)
    state[0] = 1
    for name, qubits, params in circuit.gates:
        angles = [values[p] if isinstance(p, str) else p for p in params]
        state = apply(state, circuit.n, MATRICES[name](*angles), qubits)
    return state


def pauli_expectation(state, n, terms):
    total = 0.0
    for codes, coeff in terms:
        image = state
        for q, code in enumerate(codes):
            if code in PAULI:
                image = apply(image, n, PAULI[code], [q])
        total += coeff * np.vdot(state, image).real
    return total


def reference(w):
    """Our canonical result forms, computed densely."""
    c = w.circuit
    if w.kind in (STATEVECTOR, STATEVECTOR_F32):
        return final_state(c, c.values)
    if w.kind in (SAMPLE, STAB_SAMPLE):
        p = np.abs(final_state(c, c.values)) ** 2
        counts = np.random.default_rng(5).multinomial(w.shots, p / p.sum())
        return {i: int(k) for i, k in enumerate(counts) if k}
    assert w.kind == ADJOINT  # parameter shift: every gate here is exp(-i t P / 2)
    grads = []
    for name in sorted(c.values):
        f = [pauli_expectation(final_state(c, dict(c.values, **{name: c.values[name] + s})), c.n, w.observable)
             for s in (math.pi / 2, -math.pi / 2)]
        grads.append((f[0] - f[1]) / 2)
    return np.array(grads)


def stabilises(tableau, state, n):
    """Every stabilizer row (sign, x, z) of the tableau fixes the state."""
    x, z, r = tableau
    for row in range(n, 2 * n):
        image = state
        for q in range(n):
            code = {(1, 0): 1, (1, 1): 2, (0, 1): 3}.get((int(x[row, q]), int(z[row, q])))
            if code:
                image = apply(image, n, PAULI[code], [q])
        if not np.allclose((-1) ** int(r[row]) * image, state, atol=1e-9):
            return False
    return True


PEER_CASES = [(name, peer) for name, case in CASES.items() for peer in case.peers]


@pytest.mark.parametrize("case_name, peer", PEER_CASES, ids=[f"{c}-{p}" for c, p in PEER_CASES])
def test_peer_builder_matches_reference(case_name, peer):
    engine = engines.PEERS[peer]
    if engine.missing():
        pytest.skip(f"{peer} not installed")
    case = CASES[case_name]
    n = 9 if case.kind == STAB_TABLEAU else 5
    w = case.workload("small", n=n)
    prep = engine.prepare(w, 2)
    got = prep.canonical(prep.run())
    if case.kind == STAB_TABLEAU:
        assert stabilises(got, final_state(w.circuit, {}), n)
    else:
        assert checks.compare(case.kind, reference(w), got) is None
