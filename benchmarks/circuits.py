"""Engine-neutral circuit descriptions and the generators of the benchmark circuits.

A circuit is a qubit count plus gate records (name, qubits, params) with the
lower-case gate names of our `add_gate`.  A parameter is a float or, for the
gradient cases, the name of a variable whose value sits in `values`.
Qubit q is bit q of a basis-state index (little-endian) everywhere here.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field

import numpy as np


@dataclass(frozen=True)
class Circuit:
    n: int
    gates: tuple  # of (name, (qubits...), (params...))
    values: dict = field(default_factory=dict)  # variable name -> value

    def bound_params(self, params):
        return tuple(self.values[p] if isinstance(p, str) else p for p in params)


def _angles(rng, count):
    return rng.uniform(0.0, 2.0 * math.pi, size=count).tolist()


def qft(n, seed=7):
    """Textbook QFT (H and CP, no final swaps) on a seeded basis state.

    The X prefix matters: on |0...0> every CP acts on a control in |0>, so a
    wrong phase or qubit order would go unnoticed by the comparison.
    """
    rng = np.random.default_rng(seed)
    pattern = rng.integers(0, 2, size=n)
    pattern[0] = 1
    gates = [("x", (q,), ()) for q in range(n) if pattern[q]]
    for j in range(n - 1, -1, -1):
        gates.append(("h", (j,), ()))
        for k in range(j - 1, -1, -1):
            gates.append(("cp", (k, j), (math.pi / 2 ** (j - k),)))
    return Circuit(n, tuple(gates))


def cnot_ladder(n):
    return [("cx", (q, q + 1), ()) for q in range(n - 1)]


def hea(n, layers=10, seed=11):
    """Hardware-efficient ansatz: per layer Ry and Rz on every qubit, then a CNOT ladder."""
    rng = np.random.default_rng(seed)
    gates = []
    for _ in range(layers):
        ry, rz = _angles(rng, n), _angles(rng, n)
        gates += [("ry", (q,), (ry[q],)) for q in range(n)]
        gates += [("rz", (q,), (rz[q],)) for q in range(n)]
        gates += cnot_ladder(n)
    return Circuit(n, tuple(gates))


def qv(n, layers=None, seed=13):
    """Quantum-volume shape: per layer a random pairing of the qubits, each pair Ry, Ry, CNOT, Ry, Ry."""
    rng = np.random.default_rng(seed)
    gates = []
    for _ in range(n if layers is None else layers):
        perm = rng.permutation(n).tolist()
        for a, b in zip(perm[0::2], perm[1::2]):
            t = _angles(rng, 4)
            gates += [("ry", (a,), (t[0],)), ("ry", (b,), (t[1],)), ("cx", (a, b), ()),
                      ("ry", (a,), (t[2],)), ("ry", (b,), (t[3],))]
    return Circuit(n, tuple(gates))


def diag(n, count=200, seed=17):
    """An H layer, then `count` diagonal gates (Rz, CP, Rzz) on random qubits and pairs."""
    rng = np.random.default_rng(seed)
    gates = [("h", (q,), ()) for q in range(n)]
    for _ in range(count):
        kind = ("rz", "cp", "rzz")[int(rng.integers(3))]
        angle = float(rng.uniform(0.0, 2.0 * math.pi))
        if kind == "rz":
            gates.append((kind, (int(rng.integers(n)),), (angle,)))
        else:
            a, b = rng.choice(n, size=2, replace=False).tolist()
            gates.append((kind, (a, b), (angle,)))
    return Circuit(n, tuple(gates))


def ghz(n):
    return Circuit(n, (("h", (0,), ()),) + tuple(cnot_ladder(n)))


def hea_named(n, seed=19):
    """Gradient ansatz: two layers of named Ry and Rz on every qubit with a CNOT
    ladder, then a final named Ry layer: 5n variables (100 at n = 20)."""
    rng = np.random.default_rng(seed)
    gates, values = [], {}

    def rotation(name, q):
        var = f"t{len(values):03d}"
        values[var] = float(rng.uniform(0.0, 2.0 * math.pi))
        gates.append((name, (q,), (var,)))

    for _ in range(2):
        for q in range(n):
            rotation("ry", q)
        for q in range(n):
            rotation("rz", q)
        gates.extend(cnot_ladder(n))
    for q in range(n):
        rotation("ry", q)
    return Circuit(n, tuple(gates), values)


CLIFFORD_1Q = ("h", "s", "sdg", "x", "y", "z")
CLIFFORD_2Q = ("cx", "cz", "swap")


def clifford_layers(n, depth, seed=23):
    """Random Clifford circuit: per layer a random pairing of the qubits, each
    pair one random two-qubit gate between random one-qubit gates."""
    rng = np.random.default_rng(seed)
    gates = []
    for _ in range(depth):
        perm = rng.permutation(n).tolist()
        for a, b in zip(perm[0::2], perm[1::2]):
            g1 = rng.integers(len(CLIFFORD_1Q), size=2)
            gates += [(CLIFFORD_1Q[g1[0]], (a,), ()), (CLIFFORD_1Q[g1[1]], (b,), ())]
            gates.append((CLIFFORD_2Q[int(rng.integers(len(CLIFFORD_2Q)))], (a, b), ()))
    return Circuit(n, tuple(gates))


def clifford_stream(n, count, seed=29):
    """`count` Clifford gates, each drawn uniformly from the one- and two-qubit set."""
    rng = np.random.default_rng(seed)
    names = CLIFFORD_1Q + CLIFFORD_2Q
    kinds = rng.integers(len(names), size=count)
    firsts = rng.integers(n, size=count)
    offsets = rng.integers(1, n, size=count)  # second qubit differs from the first
    gates = []
    for kind, a, off in zip(kinds.tolist(), firsts.tolist(), offsets.tolist()):
        name = names[kind]
        qubits = (a,) if name in CLIFFORD_1Q else (a, (a + off) % n)
        gates.append((name, qubits, ()))
    return Circuit(n, tuple(gates))
