"""StabilizerTableau: the Python contract, checked against NumPy references.

Two independent references live here: a dense statevector (small n, gives
expectation values and the measurement support from the amplitudes) and a
plain row-major NumPy tableau with the textbook sequential measurement (any
n, gives the raw tableau and seeded single-shot outcomes).
"""

import inspect
import json
import os
import pathlib
import random
import subprocess
import sys

import numpy as np
import pytest

import _zl_core
from _zl_core import StabilizerTableau

FatalError = _zl_core.FatalError

ONE_QUBIT = ["H", "S", "X", "Y", "Z", "SX", "SDG", "SXDG"]
TWO_QUBIT = ["CX", "CNOT", "CZ", "CY", "SWAP"]
NO_OPS = ["ID", "RESET", "BARRIER", "MEASURE"]


# --- the seeded generator, written out from its published definition --------

M32 = 0xFFFFFFFF
M64 = (1 << 64) - 1


def pcg32_key(seed):
    state, key = seed, []
    for _ in range(8):
        state = (state * 6364136223846793005 + 11634580027462260723) & M64
        word = ((state >> 45) ^ (state >> 27)) & M32
        rot = state >> 59
        key.append(((word >> rot) | (word << (32 - rot))) & M32)
    return key


def _quarter(s, a, b, c, d):
    for x, y, z, k in ((a, b, d, 16), (c, d, b, 12), (a, b, d, 8), (c, d, b, 7)):
        s[x] = (s[x] + s[y]) & M32
        s[z] ^= s[x]
        s[z] = ((s[z] << k) | (s[z] >> (32 - k))) & M32


def keystream(seed, count):
    """First `count` 32-bit words of ChaCha12 keyed from `seed`."""
    key, out, counter = pcg32_key(seed), [], 0
    while len(out) < count:
        init = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574, *key, counter & M32, counter >> 32, 0, 0]
        s = list(init)
        for _ in range(6):
            for quad in ((0, 4, 8, 12), (1, 5, 9, 13), (2, 6, 10, 14), (3, 7, 11, 15),
                         (0, 5, 10, 15), (1, 6, 11, 12), (2, 7, 8, 13), (3, 4, 9, 14)):
                _quarter(s, *quad)
        out.extend((a + b) & M32 for a, b in zip(s, init))
        counter += 1
    return out[:count]


def test_reference_generator_matches_vectors():
    path = pathlib.Path(__file__).parent / "data" / "chacha12_vectors.json"
    for vec in json.loads(path.read_text())["vectors"]:
        assert keystream(vec["seed"], len(vec["u32"])) == vec["u32"]


# --- dense statevector reference (qubit q = bit q of the index) -------------

SQ2 = 1 / np.sqrt(2)
SX_M = np.array([[1 + 1j, 1 - 1j], [1 - 1j, 1 + 1j]]) / 2
GATE_1Q = {
    "H": np.array([[SQ2, SQ2], [SQ2, -SQ2]]),
    "S": np.diag([1, 1j]),
    "X": np.array([[0, 1], [1, 0]]),
    "Y": np.array([[0, -1j], [1j, 0]]),
    "Z": np.diag([1, -1]),
    "SX": SX_M,
    "SDG": np.diag([1, -1j]),
    "SXDG": SX_M.conj().T,
}


def controlled(u):
    m = np.eye(4, dtype=complex)
    m[2:, 2:] = u
    return m


# 4x4 in the basis |first, second>, first qubit the high bit.
GATE_2Q = {
    "CX": controlled(GATE_1Q["X"]),
    "CNOT": controlled(GATE_1Q["X"]),
    "CZ": controlled(GATE_1Q["Z"]),
    "CY": controlled(GATE_1Q["Y"]),
    "SWAP": np.eye(4)[[0, 2, 1, 3]],
}


def dense_state(n, gates):
    psi = np.zeros([2] * n, dtype=complex)
    psi[(0,) * n] = 1
    axis = lambda q: n - 1 - q  # C order: the first axis is the highest bit
    for name, qubits in gates:
        if name in GATE_1Q:
            u, axes = GATE_1Q[name].reshape(2, 2), [axis(qubits[0])]
        elif name in GATE_2Q:
            u, axes = GATE_2Q[name].reshape(2, 2, 2, 2), [axis(qubits[0]), axis(qubits[1])]
        else:
            continue
        k = len(axes)
        psi = np.tensordot(u, psi, axes=(list(range(k, 2 * k)), axes))
        psi = np.moveaxis(psi, list(range(k)), axes)
    return psi.reshape(-1)


def dense_expval(psi, px, pz):
    """<psi|P|psi> with P|i> = i^#Y (-1)^popcount(i & zmask) |i ^ xmask>."""
    idx = np.arange(psi.size)
    xmask = sum(1 << q for q, b in enumerate(px) if b & 1)
    zmask = sum(1 << q for q, b in enumerate(pz) if b & 1)
    n_y = bin(xmask & zmask).count("1")
    parity = np.array([bin(i & zmask).count("1") & 1 for i in idx])
    p_psi = np.zeros_like(psi)
    p_psi[idx ^ xmask] = (1j ** n_y) * (1 - 2 * parity) * psi
    value = np.vdot(psi, p_psi)
    assert abs(value.imag) < 1e-9
    rounded = round(value.real)
    assert abs(value.real - rounded) < 1e-9 and rounded in (-1, 0, 1)
    return float(rounded)


def dense_support(psi, n):
    return {"".join(str((i >> q) & 1) for q in range(n)) for i in np.flatnonzero(abs(psi) ** 2 > 1e-12)}


# --- row-major NumPy tableau reference --------------------------------------


class RefTableau:
    def __init__(self, n):
        self.n = n
        self.x = np.vstack([np.eye(n, dtype=np.uint8), np.zeros((n, n), np.uint8)])
        self.z = np.vstack([np.zeros((n, n), np.uint8), np.eye(n, dtype=np.uint8)])
        self.r = np.zeros(2 * n, np.uint8)

    def arrays(self):
        return self.x, self.z, self.r

    def copy(self):
        t = RefTableau(0)
        t.n, t.x, t.z, t.r = self.n, self.x.copy(), self.z.copy(), self.r.copy()
        return t

    def h(self, q):
        self.r ^= self.x[:, q] & self.z[:, q]
        self.x[:, q], self.z[:, q] = self.z[:, q].copy(), self.x[:, q].copy()

    def s(self, q):
        self.r ^= self.x[:, q] & self.z[:, q]
        self.z[:, q] ^= self.x[:, q]

    def cnot(self, a, b):
        x, z = self.x, self.z
        self.r ^= x[:, a] & z[:, b] & (x[:, b] ^ z[:, a] ^ 1)
        x[:, b] ^= x[:, a]
        z[:, a] ^= z[:, b]

    def apply(self, name, qubits):
        a = qubits[0] if qubits else None
        b = qubits[1] if len(qubits) > 1 else None
        steps = {
            "H": [(self.h, a)],
            "S": [(self.s, a)],
            "SX": [(self.h, a), (self.s, a), (self.h, a)],
            "SDG": [(self.s, a)] * 3,
            "SXDG": [(self.h, a)] + [(self.s, a)] * 3 + [(self.h, a)],
            "CZ": [(self.h, b), (self.cnot, a, b), (self.h, b)],
            "CY": [(self.s, b)] * 3 + [(self.cnot, a, b), (self.s, b)],
        }
        if name in steps:
            for f, *args in steps[name]:
                f(*args)
        elif name in ("X", "Y", "Z"):
            flip = {"X": self.z[:, a], "Y": self.x[:, a] ^ self.z[:, a], "Z": self.x[:, a]}[name]
            self.r ^= flip
        elif name in ("CX", "CNOT"):
            self.cnot(a, b)
        elif name == "SWAP":
            for m in (self.x, self.z):
                m[:, [a, b]] = m[:, [b, a]]

    def rowsum(self, h, i):
        """Row h <- row i * row h, with the phase function of Aaronson and Gottesman."""
        x1, z1 = self.x[i].astype(int), self.z[i].astype(int)
        x2, z2 = self.x[h].astype(int), self.z[h].astype(int)
        g = np.where(x1 & z1, z2 - x2, np.where(x1, z2 * (2 * x2 - 1), z1 * x2 * (1 - 2 * z2)))
        phase = (2 * int(self.r[h]) + 2 * int(self.r[i]) + int(g.sum())) % 4
        # Destabilizer signs are never read, and their products may be odd.
        assert phase in (0, 2) or h < self.n
        self.r[h] = (phase // 2) & 1
        self.x[h] ^= self.x[i]
        self.z[h] ^= self.z[i]

    def measure_all(self, words):
        """Sequential collapse of qubits 0..n-1; random outcomes take the top
        bit of the next word."""
        t, n, words, key = self.copy(), self.n, iter(words), []
        for a in range(n):
            hits = np.flatnonzero(t.x[n:, a])
            if hits.size:
                p = n + int(hits[0])
                for i in np.flatnonzero(t.x[:, a]):
                    if i != p:
                        t.rowsum(int(i), p)
                t.x[p - n], t.z[p - n], t.r[p - n] = t.x[p], t.z[p], t.r[p]
                t.x[p], t.z[p] = 0, 0
                t.z[p, a] = 1
                t.r[p] = next(words) >> 31
                key.append(int(t.r[p]))
            else:
                scratch = t.copy()
                scratch.x = np.vstack([t.x, np.zeros((1, n), np.uint8)])
                scratch.z = np.vstack([t.z, np.zeros((1, n), np.uint8)])
                scratch.r = np.append(t.r, np.uint8(0))
                for d in np.flatnonzero(t.x[:n, a]):
                    scratch.rowsum(2 * n, int(d) + n)
                key.append(int(scratch.r[2 * n]))
        return "".join(map(str, key))


# --- helpers -----------------------------------------------------------------


def random_circuit(n, length, seed):
    rng = random.Random(seed)
    gates = []
    for _ in range(length):
        pick = rng.random()
        if n >= 2 and pick < 0.4:
            gates.append((rng.choice(TWO_QUBIT), rng.sample(range(n), 2)))
        elif pick < 0.95:
            gates.append((rng.choice(ONE_QUBIT), [rng.randrange(n)]))
        else:
            gates.append((rng.choice(NO_OPS), [rng.randrange(n)]))
    return gates


def build(n, gates):
    t = StabilizerTableau(n)
    for name, qubits in gates:
        t.apply_gate(name, qubits)
    return t


def reference(n, gates):
    ref = RefTableau(n)
    for name, qubits in gates:
        ref.apply(name, qubits)
    return ref


def snapshot(t):
    return [a.copy() for a in t.to_numpy()]


def assert_same(arrays, other):
    assert len(arrays) == len(other)
    for a, b in zip(arrays, other):
        np.testing.assert_array_equal(a, b)


# --- class surface -----------------------------------------------------------


@pytest.mark.parametrize(
    "member, signature, doc",
    [
        (None, "(n)", None),
        ("apply_gate", "(self, /, name, qubits)",
         "Apply a Clifford gate by name (H, S, SDG, X, Y, Z, CX, CNOT, CZ, CY, SWAP)."),
        ("sample", "(self, /, shots, seed=None)", "Sample `shots` bitstrings from the stabilizer state."),
        ("pauli_expval", "(self, /, px, pz)",
         "Compute <psi|P|psi> for a Pauli string encoded as (px, pz) uint8 vectors."),
        ("from_gate_list", "(n, gates)", "Build a tableau by evolving from a gate list: [(name, [qubits]), ...]."),
        ("to_numpy", "(self, /)", "Export tableau data as numpy arrays: (x, z, r) where x/z are (2n, n) uint8."),
    ],
)
def test_signatures_and_docstrings(member, signature, doc):
    obj = StabilizerTableau if member is None else getattr(StabilizerTableau, member)
    assert str(inspect.signature(obj)) == signature
    if doc is not None:
        assert obj.__doc__ == doc


def test_members_and_registration_order():
    public = {name for name in dir(StabilizerTableau) if not name.startswith("_")}
    assert public == {"apply_gate", "sample", "pauli_expval", "from_gate_list", "to_numpy", "n"}
    assert "Aaronson" in StabilizerTableau.__doc__
    names = list(vars(_zl_core))
    later = [x for x in ("pauli_twirl", "Compiler", "gpu_available") if x in names]
    assert all(names.index("StabilizerTableau") < names.index(x) for x in later)


def test_fresh_tableau_n_repr_and_arrays():
    t = StabilizerTableau(2)
    assert (t.n, repr(t)) == (2, "StabilizerTableau(n=2)")
    with pytest.raises(AttributeError):
        t.n = 3
    x, z, r = t.to_numpy()
    assert x.dtype == z.dtype == r.dtype == np.uint8
    np.testing.assert_array_equal(x, [[1, 0], [0, 1], [0, 0], [0, 0]])
    np.testing.assert_array_equal(z, [[0, 0], [0, 0], [1, 0], [0, 1]])
    np.testing.assert_array_equal(r, [0, 0, 0, 0])


def test_to_numpy_hands_over_buffers():
    t = StabilizerTableau(3)
    x, z, r = t.to_numpy()
    # The arrays own nothing themselves: a holder object frees the engine buffer.
    for a in (x, z, r):
        assert not a.flags["OWNDATA"] and a.base is not None and a.flags["C_CONTIGUOUS"]
    x[:] = 7
    del t
    np.testing.assert_array_equal(z, RefTableau(3).z)
    fresh = StabilizerTableau(3).to_numpy()[0]
    np.testing.assert_array_equal(fresh, RefTableau(3).x)


def test_zero_qubits():
    t = StabilizerTableau(0)
    assert t.sample(5) == {"": 5}
    assert t.sample(0, 1) == {}
    assert t.pauli_expval([], []) == 1.0
    assert [a.shape for a in t.to_numpy()] == [(0, 0), (0, 0), (0,)]
    assert repr(StabilizerTableau.from_gate_list(0, [("ID", [])])) == "StabilizerTableau(n=0)"


def test_size_limit():
    assert StabilizerTableau(1024).n == 1024
    with pytest.raises(FatalError, match="^Tableau supports n ≤ 1024$"):
        StabilizerTableau(1025)
    with pytest.raises(FatalError, match="^Tableau supports n ≤ 1024$"):
        StabilizerTableau.from_gate_list(1025, [])
    assert not issubclass(FatalError, Exception)


# --- results against the references ------------------------------------------


@pytest.mark.parametrize("n, seed", [(1, 0), (2, 1), (3, 2), (4, 3), (5, 4), (5, 5)])
def test_random_circuits_match_statevector(n, seed):
    gates = random_circuit(n, 12 * n, seed)
    t = build(n, gates)
    psi = dense_state(n, gates)
    for code in range(4**n):
        px = [(code >> (2 * q)) & 1 for q in range(n)]
        pz = [(code >> (2 * q + 1)) & 1 for q in range(n)]
        assert t.pauli_expval(px, pz) == dense_expval(psi, px, pz), (px, pz)
    assert set(t.sample(400, seed)) == dense_support(psi, n)
    assert_same(t.to_numpy(), reference(n, gates).arrays())


@pytest.mark.parametrize("n", [33, 64, 70, 130])
def test_large_tableaus_match_numpy_tableau(n):
    gates = random_circuit(n, 8 * n, n)
    t = StabilizerTableau.from_gate_list(n, gates)
    ref = reference(n, gates)
    assert_same(t.to_numpy(), ref.arrays())
    # Each stabilizer is itself with its sign; each destabilizer anticommutes
    # with its partner stabilizer.
    rng = random.Random(n)
    for row in rng.sample(range(2 * n), 12):
        expect = 0.0 if row < n else (-1.0 if ref.r[row] else 1.0)
        assert t.pauli_expval(ref.x[row], ref.z[row]) == expect
    # Seeded single shots against sequential collapse on the reference.
    for seed in (0, 9, 2**64 - 1):
        (key,) = t.sample(1, seed)
        assert key == ref.measure_all(keystream(seed, n))


@pytest.mark.parametrize(
    "gates, px, pz, expected",
    [
        ([("X", [0])], [0, 0], [1, 0], -1.0),
        ([("X", [0])], [1, 0], [0, 0], 0.0),
        ([("H", [0]), ("CX", [0, 1])], [0, 0], [1, 1], 1.0),
        ([("H", [0]), ("CX", [0, 1])], [1, 1], [0, 0], 1.0),
        ([("H", [0]), ("CX", [0, 1])], [1, 1], [1, 1], -1.0),
        ([("H", [0]), ("CX", [0, 1])], [0, 0], [1, 0], 0.0),
        ([("H", [0]), ("S", [0])], [1, 0], [1, 0], 1.0),
        # Only the lowest bit of each byte counts.
        ([], [2, 254], [3, 255], 1.0),
        ([("X", [1])], np.array([0, 0], np.uint8), (0, 1), -1.0),
    ],
)
def test_pauli_expval_cases(gates, px, pz, expected):
    assert StabilizerTableau.from_gate_list(2, gates).pauli_expval(px, pz) == expected


# --- sampling ------------------------------------------------------------------


@pytest.mark.parametrize("n", [5, 70])
def test_seeded_shots_follow_the_keystream(n):
    plus = build(n, [("H", [q]) for q in range(n)])
    for seed in (0, 1, 12345):
        words = keystream(seed, n)
        assert plus.sample(1, seed) == {"".join(str(w >> 31) for w in words): 1}
    # Shot t is keyed from seed + t, wrapping at 2^64.
    seed = 2**64 - 2
    expected = {}
    for s in (seed, seed + 1, 0):
        key = "".join(str(w >> 31) for w in keystream(s, n))
        expected[key] = expected.get(key, 0) + 1
    assert plus.sample(3, seed) == expected


@pytest.mark.parametrize(
    "n, gates, keys",
    [
        (3, [], {"000"}),
        (2, [("X", [0])], {"10"}),
        (4, [("X", [1]), ("X", [3])], {"0101"}),
        (2, [("H", [0]), ("CX", [0, 1])], {"00", "11"}),
        (130, [("X", [0]), ("X", [64]), ("X", [129])], {"1" + "0" * 63 + "1" + "0" * 64 + "1"}),
        (130, [("H", [0])] + [("CX", [q, q + 1]) for q in range(129)], {"0" * 130, "1" * 130}),
        # RESET and MEASURE are no-ops: the qubit stays 1.
        (1, [("X", [0]), ("RESET", [0]), ("MEASURE", [0])], {"1"}),
    ],
)
def test_sample_keys_put_qubit_zero_first(n, gates, keys):
    counts = StabilizerTableau.from_gate_list(n, gates).sample(300, 3)
    assert set(counts) == keys and sum(counts.values()) == 300


def test_sample_is_reproducible_and_leaves_the_tableau():
    t = StabilizerTableau.from_gate_list(6, random_circuit(6, 60, 8))
    before = snapshot(t)
    first = t.sample(500, 77)
    assert t.sample(500, 77) == first
    assert t.sample(500, seed=78) != first
    assert sum(t.sample(500).values()) == 500
    assert_same(t.to_numpy(), before)


THREAD_SCRIPT = """
import json, random, sys
from _zl_core import StabilizerTableau
n, length, seed, shots = map(int, sys.argv[1:])
rng = random.Random(seed)
t = StabilizerTableau(n)
for _ in range(length):
    a, b = rng.sample(range(n), 2)
    t.apply_gate(rng.choice(["H", "S", "CX", "SX"]), [a, b])
print(json.dumps(t.sample(shots, seed)))
"""


def test_counts_do_not_depend_on_thread_count():
    # Enough shots for the pool to split them unevenly.
    args = ["12", "80", "4", "4001"]
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        [os.path.dirname(_zl_core.__file__), env.get("PYTHONPATH", "")])
    results = []
    for threads in ("1", "2", "3"):
        env["OMP_NUM_THREADS"] = threads
        out = subprocess.run([sys.executable, "-c", THREAD_SCRIPT, *args], env=env,
                             capture_output=True, text=True, check=True).stdout
        results.append(json.loads(out))
    assert results[0] == results[1] == results[2]
    assert sum(results[0].values()) == 4001 and len(results[0]) > 1


# --- errors --------------------------------------------------------------------


@pytest.mark.parametrize(
    "name, qubits, message",
    [
        ("H", [3], "Qubit 3 out of range"),
        ("X", [64], "Qubit 64 out of range"),
        ("CX", [0, 3], "Qubit 3 out of range"),
        ("CZ", [3, 0], "Qubit 3 out of range"),
        ("CY", [7, 1], "Qubit 7 out of range"),
        ("SWAP", [1, 5], "Qubit 5 out of range"),
        ("CX", [1, 1], "Duplicate qubit index 1"),
        ("CNOT", [2, 2], "Duplicate qubit index 2"),
        ("CZ", [0, 0], "Duplicate qubit index 0"),
        ("CY", [2, 2], "Duplicate qubit index 2"),
        ("SWAP", [1, 1], "Duplicate qubit index 1"),
    ],
)
def test_bad_qubits_raise_value_error_and_change_nothing(name, qubits, message):
    t = StabilizerTableau.from_gate_list(3, random_circuit(3, 20, 1))
    before = snapshot(t)
    with pytest.raises(ValueError, match=message):
        t.apply_gate(name, qubits)
    assert_same(t.to_numpy(), before)
    with pytest.raises(ValueError, match=message):
        StabilizerTableau.from_gate_list(3, [("H", [0]), (name, qubits)])


@pytest.mark.parametrize("name", ["cx", "T", "", "H ", "Rz"])
def test_unsupported_gate(name):
    t = StabilizerTableau.from_gate_list(2, [("H", [0])])
    before = snapshot(t)
    with pytest.raises(ValueError) as info:
        t.apply_gate(name, [0, 1])
    assert str(info.value) == f"Unsupported gate: {name}"
    assert_same(t.to_numpy(), before)
    with pytest.raises(ValueError) as info:
        StabilizerTableau.from_gate_list(1, [("H", [0]), (name, [0])])
    assert str(info.value) == f"Unsupported gate: {name}"


@pytest.mark.parametrize(
    "call",
    [
        lambda t: t.apply_gate("CX", [0]),
        lambda t: t.apply_gate("H", []),
        lambda t: t.apply_gate("SWAP", []),
        lambda t: t.pauli_expval([0], [0, 0]),
        lambda t: t.pauli_expval([0, 0, 0], [0, 0, 0]),
    ],
)
def test_fatal_errors_leave_the_tableau_usable(call):
    t = StabilizerTableau.from_gate_list(2, [("H", [0]), ("CX", [0, 1])])
    before = snapshot(t)
    with pytest.raises(FatalError):
        try:
            call(t)
        except Exception:  # must not be caught here
            pytest.fail("fatal error caught by 'except Exception'")
    assert_same(t.to_numpy(), before)
    t.apply_gate("X", [0])
    assert set(t.sample(50, 0)) == {"01", "10"}


@pytest.mark.parametrize(
    "name, qubits",
    [("ID", []), ("RESET", [99]), ("BARRIER", [5, 5]), ("MEASURE", [0]), ("H", [1, 99]), ("CX", [0, 1, 1])],
)
def test_unread_qubits_are_ignored(name, qubits):
    t = StabilizerTableau(2)
    t.apply_gate(name, qubits)
    assert_same(t.to_numpy(), reference(2, [(name, qubits[:2])]).arrays())


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda t: t.apply_gate("H", [-1]), OverflowError, None),
        (lambda t: t.apply_gate("H", "0"), TypeError, "^argument 'qubits': "),
        (lambda t: t.apply_gate("H", 0), TypeError, "^argument 'qubits': "),
        (lambda t: t.apply_gate(b"H", [0]), TypeError, "^argument 'name': "),
        (lambda t: t.apply_gate("H", [0.0]), TypeError, "^argument 'qubits': "),
        (lambda t: t.sample(-1), OverflowError, None),
        (lambda t: t.sample(1, -1), OverflowError, None),
        (lambda t: t.sample(1, 2**64), OverflowError, None),
        (lambda t: t.sample(1, "1"), TypeError, "^argument 'seed': "),
        (lambda t: t.pauli_expval([256, 0], [0, 0]), OverflowError, None),
        (lambda t: StabilizerTableau.from_gate_list(2, [["H", [0]]]), TypeError, "^argument 'gates': "),
        (lambda t: StabilizerTableau.from_gate_list(2, [("H", [0], [])]), TypeError, "^argument 'gates': "),
        (lambda t: StabilizerTableau(-1), OverflowError, None),
        (lambda t: StabilizerTableau("2"), TypeError, "^argument 'n': "),
        (lambda t: t.apply_gate("H"), TypeError, "missing 1 required positional argument: 'qubits'"),
    ],
)
def test_argument_conversion_errors(call, error, message):
    t = StabilizerTableau(2)
    with pytest.raises(error, match=message):
        call(t)
    assert_same(t.to_numpy(), snapshot(StabilizerTableau(2)))


def test_argument_forms_accepted():
    t = StabilizerTableau(n=3)
    t.apply_gate(name="H", qubits=np.array([0], dtype=np.uint64))
    t.apply_gate("CX", (0, np.int64(2)))
    t.apply_gate("SWAP", range(1, 3))
    assert set(t.sample(shots=200, seed=np.uint64(5))) == {"000", "110"}
    assert t.pauli_expval(px=np.zeros(3, np.uint8), pz=(1, 1, 0)) == 1.0
    u = StabilizerTableau.from_gate_list(n=3, gates=[("H", (0,)), ("CX", range(0, 3, 2)), ("SWAP", [1, 2])])
    assert_same(u.to_numpy(), t.to_numpy())


class _Index:
    """An index whose conversion reads the tableau that is being called."""

    def __init__(self, t):
        self.t = t

    def __index__(self):
        return self.t.n - 1


def test_borrow_kinds():
    t = StabilizerTableau(2)
    # apply_gate holds the tableau exclusively while it converts its arguments.
    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        t.apply_gate("H", [_Index(t)])
    # sample only reads it, so a nested read is fine.
    assert t.sample(_Index(t), 0) == {"00": 1}
