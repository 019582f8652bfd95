"""A small, independent NumPy reference for the engines: gate matrices from
their textbook definitions and plain tensor application.  Qubit q is bit q
of a basis-state index; a gate's matrix counts its qubits most significant
first (the first listed qubit is the high bit of the local index)."""

import math

import numpy as np

SQ = 1 / math.sqrt(2)


def _rx(t):
    c, s = math.cos(t / 2), math.sin(t / 2)
    return np.array([[c, -1j * s], [-1j * s, c]])


def _ry(t):
    c, s = math.cos(t / 2), math.sin(t / 2)
    return np.array([[c, -s], [s, c]], dtype=complex)


def _rz(t):
    return np.diag([np.exp(-0.5j * t), np.exp(0.5j * t)])


def _p(t):
    return np.diag([1, np.exp(1j * t)])


def _u(t, p, l):
    c, s = math.cos(t / 2), math.sin(t / 2)
    return np.array([[c, -np.exp(1j * l) * s], [np.exp(1j * p) * s, np.exp(1j * (p + l)) * c]])


def _controlled(m):
    out = np.eye(4, dtype=complex)
    out[2:, 2:] = m
    return out


X = np.array([[0, 1], [1, 0]], dtype=complex)
Y = np.array([[0, -1j], [1j, 0]])
Z = np.diag([1, -1]).astype(complex)
I2 = np.eye(2, dtype=complex)

FIXED = {
    "h": np.array([[1, 1], [1, -1]]) * SQ,
    "x": X,
    "y": Y,
    "z": Z,
    "s": np.diag([1, 1j]),
    "sdg": np.diag([1, -1j]),
    "t": np.diag([1, np.exp(0.25j * math.pi)]),
    "tdg": np.diag([1, np.exp(-0.25j * math.pi)]),
    "sx": 0.5 * np.array([[1 + 1j, 1 - 1j], [1 - 1j, 1 + 1j]]),
    "sxdg": 0.5 * np.array([[1 - 1j, 1 + 1j], [1 + 1j, 1 - 1j]]),
    "id": I2,
    "cx": _controlled(X),
    "cz": np.diag([1, 1, 1, -1]).astype(complex),
    "cy": _controlled(Y),
    "swap": np.eye(4)[[0, 2, 1, 3]].astype(complex),
    "iswap": np.array([[1, 0, 0, 0], [0, 0, 1j, 0], [0, 1j, 0, 0], [0, 0, 0, 1]]),
    "ecr": SQ * np.array([[0, 0, 1, 1j], [0, 0, 1j, 1], [1, -1j, 0, 0], [-1j, 1, 0, 0]]),
    "ccx": np.eye(8)[[0, 1, 2, 3, 4, 5, 7, 6]].astype(complex),
    "cswap": np.eye(8)[[0, 1, 2, 3, 4, 6, 5, 7]].astype(complex),
}


def _pauli2(a, b, t):
    g = np.kron(a, b)
    return np.cos(t / 2) * np.eye(4) - 1j * np.sin(t / 2) * g


PARAMETRIC = {
    "rx": (1, _rx),
    "ry": (1, _ry),
    "rz": (1, _rz),
    "r1": (1, _p),
    "p": (1, _p),
    "u": (3, _u),
    "rzz": (1, lambda t: _pauli2(Z, Z, t)),
    "rxx": (1, lambda t: _pauli2(X, X, t)),
    "ryy": (1, lambda t: _pauli2(Y, Y, t)),
    "crx": (1, lambda t: _controlled(_rx(t))),
    "crz": (1, lambda t: _controlled(_rz(t))),
    "cp": (1, lambda t: np.diag([1, 1, 1, np.exp(1j * t)])),
    "cu": (3, lambda t, p, l: _controlled(_u(t, p, l))),
}

ARITY = {name: int(round(math.log2(m.shape[0]))) for name, m in FIXED.items()}
ARITY.update({name: (2 if name in ("rzz", "rxx", "ryy", "crx", "crz", "cp", "cu") else 1) for name in PARAMETRIC})


def gate_matrix(name, params=()):
    name = name.lower()
    if name in FIXED:
        return FIXED[name]
    count, fn = PARAMETRIC[name]
    return np.asarray(fn(*params[:count]), dtype=complex)


def apply(state, matrix, qubits):
    """Applies `matrix` to `qubits` of `state` (1-D, little-endian)."""
    n = int(round(math.log2(state.size)))
    k = len(qubits)
    psi = state.reshape([2] * n)  # axis j <-> qubit n-1-j
    axes = [n - 1 - q for q in qubits]
    psi = np.moveaxis(psi, axes, range(k))
    shape = psi.shape
    psi = (matrix @ psi.reshape(2**k, -1)).reshape(shape)
    return np.moveaxis(psi, range(k), axes).reshape(-1)


def simulate(n, gates):
    """gates: (name, qubits, params) or ("unitary", qubits, matrix)."""
    state = np.zeros(2**n, dtype=complex)
    state[0] = 1
    for name, qubits, params in gates:
        m = params if name == "unitary" else gate_matrix(name, params)
        state = apply(state, m, qubits)
    return state


def unitary(n, gates):
    cols = []
    for j in range(2**n):
        state = np.zeros(2**n, dtype=complex)
        state[j] = 1
        for name, qubits, params in gates:
            m = params if name == "unitary" else gate_matrix(name, params)
            state = apply(state, m, qubits)
        cols.append(state)
    return np.array(cols).T


def random_unitary(dim, rng):
    z = (rng.normal(size=(dim, dim)) + 1j * rng.normal(size=(dim, dim))) / math.sqrt(2)
    q, r = np.linalg.qr(z)
    return q * (np.diag(r) / np.abs(np.diag(r)))


def random_circuit(n, depth, rng, kinds=None, unitaries=True):
    """Random gates over every kind that fits n qubits."""
    names = kinds or sorted(set(FIXED) | set(PARAMETRIC))
    names = [g for g in names if ARITY[g] <= n]
    gates = []
    for _ in range(depth):
        if unitaries and n >= 3 and rng.random() < 0.08:
            k = int(rng.integers(1, min(n, 4) + 1))
            qubits = [int(q) for q in rng.choice(n, size=k, replace=False)]
            gates.append(("unitary", qubits, random_unitary(2**k, rng)))
            continue
        name = str(rng.choice(names))
        qubits = [int(q) for q in rng.choice(n, size=ARITY[name], replace=False)]
        nparams = PARAMETRIC[name][0] if name in PARAMETRIC else 0
        params = [float(x) for x in rng.uniform(-math.pi, math.pi, size=nparams)]
        gates.append((name, qubits, params))
    return gates


def build(dag_cls, n, gates, n_cbits=0):
    dag = dag_cls(n, n_cbits)
    for name, qubits, params in gates:
        if name == "unitary":
            dag.add_unitary(qubits, np.ascontiguousarray(params))
        else:
            dag.add_gate(name, qubits, list(params))
    return dag


def pauli_apply(state, codes):
    """P|state> for a Pauli string (0=I, 1=X, 2=Y, 3=Z, qubit 0 first)."""
    out = state.copy()
    for q, c in enumerate(codes):
        if c in (1, 2, 3):
            out = apply(out, [None, X, Y, Z][c], [q])
    return out
