"""Statevector simulation: results against the NumPy reference, the
planning switches, sampling and dynamic circuits."""

import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import _zl_core as zl
import reference as ref


def run_isolated(code, **env):
    """Runs code in a fresh interpreter with extra environment switches;
    returns its stdout and stderr (process-wide switches are read once)."""
    full = dict(os.environ, PYTHONPATH=":".join(sys.path), **env)
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=full)
    assert out.returncode == 0, out.stderr
    return out.stdout, out.stderr


@pytest.mark.parametrize("n, depth, seed", [(1, 20, 1), (2, 30, 2), (3, 40, 3), (5, 60, 4), (7, 80, 5)])
def test_simulate_matches_reference_on_random_circuits(n, depth, seed):
    rng = np.random.default_rng(seed)
    gates = ref.random_circuit(n, depth, rng)
    d = ref.build(zl.QuantumDAG, n, gates)
    sv = d.simulate()
    assert sv.dtype == np.complex128 and sv.shape == (2**n,)
    assert np.allclose(sv, ref.simulate(n, gates), atol=1e-10)
    assert np.allclose(sv, d.to_unitary()[:, 0], atol=1e-10)


def test_multi_qubit_unitaries_agree_with_to_unitary():
    rng = np.random.default_rng(11)
    d = zl.QuantumDAG(6, 0)
    gates = []
    for k in (4, 5, 3, 6):
        qubits = [int(q) for q in rng.choice(6, size=k, replace=False)]
        gates.append(("unitary", qubits, ref.random_unitary(2**k, rng)))
    d = ref.build(zl.QuantumDAG, 6, gates)
    assert np.allclose(d.simulate(), d.to_unitary()[:, 0], atol=1e-10)
    assert np.allclose(d.simulate(), ref.simulate(6, gates), atol=1e-10)


# Circuits that exercise every plan instruction kind once the switches allow it.
PLAN_CODE = """
    import numpy as np, _zl_core as zl, reference as ref, json
    rng = np.random.default_rng(7)
    n = {n}
    gates = []
    for layer in range(3):
        for q in range(n):
            gates.append(("ry", [q], [float(rng.uniform(-3, 3))]))
            gates.append(("rz", [q], [float(rng.uniform(-3, 3))]))
        for q in range(n - 1):
            gates.append(("cx", [q, q + 1], []))
        for _ in range(6):
            a, b = (int(x) for x in rng.choice(n, 2, replace=False))
            gates.append((str(rng.choice(["rzz", "cp", "crz"])), [a, b], [float(rng.uniform(-3, 3))]))
        gates.append(("cx", [0, 2], []))
        gates.append(("rz", [2], [0.4]))
        gates.append(("cx", [0, 2], []))
        for q in range(n):  # a layer of diagonals: diagonal fused blocks
            gates.append(("rz", [q], [float(rng.uniform(-3, 3))]))
    gates += ref.random_circuit(n, 30, rng)
    d = ref.build(zl.QuantumDAG, n, gates)
    print(json.dumps(float(np.max(np.abs(d.simulate() - ref.simulate(n, gates))))))
"""

SWITCHES = [
    {},
    {"ZL_FUSE_K": "2"},
    {"ZL_FUSE_K": "10"},
    {"ZL_FUSE_K": "4", "ZL_MERGE_MIN_RUN": "2"},
    {"ZL_FUSE_K": "6", "ZL_PERM": "0", "ZL_FOLD": "0", "ZL_ABSORB": "0"},
    {"ZL_FUSE_K": "3", "ZL_MERGE_MIN_RUN": "2", "ZL_PHASE_TABLE": "0", "ZL_PERM_SWEEP": "0"},
    {"ZL_FUSE_K": "8", "ZL_FUSED_TILE": "0", "ZL_BANDED_MIN_BIT": "0"},
    {"ZL_FUSE_K": "4", "ZL_MERGE_MIN_RUN": "2", "ZL_CACHE_BLOCK": "0"},
    {"ZL_NO_SIMD": "1", "ZL_FUSE_K": "5", "ZL_MERGE_MIN_RUN": "2"},
    {"ZL_PAIR_V2": "1", "ZL_PAIR_MIN": "0", "ZL_SCALE_MIN": "0", "ZL_FUSE_K": "5"},
]


@pytest.mark.parametrize("env", SWITCHES, ids=lambda e: ",".join(f"{k}={v}" for k, v in e.items()) or "defaults")
@pytest.mark.parametrize("n", [9, 17])
def test_every_switch_combination_preserves_the_state(env, n):
    out, _ = run_isolated(PLAN_CODE.format(n=n), **env)
    assert float(out) < 1e-10


def test_plan_dump_lines():
    code = """
        import _zl_core as zl
        d = zl.QuantumDAG(3, 0)
        d.add_gate("h", [0], [])
        d.add_gate("cx", [0, 1], [])
        d.add_gate("rz", [1], [0.3])
        d.add_gate("cx", [0, 1], [])
        d.add_gate("ccx", [0, 1, 2], [])
        d.simulate()
    """
    _, err = run_isolated(code, ZL_PLAN_DUMP="")
    lines = err.split("\n")
    assert lines[0] == "[zl-plan] n=3 total=3 gate=2 diag1=0 diag2=1 phase=0 fused=0 [] perm=0 []"
    assert lines[1] == "[zl-trace] G(H,[0]) D2(0,1) G(CCX,[0, 1, 2]) "
    # 201 instructions: summary only; 200: summary and trace.
    for extra, with_trace in [(1, False), (0, True)]:
        code = f"""
            import _zl_core as zl
            d = zl.QuantumDAG(2, 0)
            for i in range(100):
                d.add_gate("h", [i % 2], [])
                d.add_gate("cz", [0, 1], [])
            for i in range({extra}):
                d.add_gate("h", [0], [])
            d.simulate()
        """
        _, err = run_isolated(code, ZL_PLAN_DUMP="1", ZL_MERGE_MIN_RUN="1000")
        assert f"total={200 + extra}" in err
        assert ("[zl-trace]" in err) == with_trace


def test_sandwich_and_merge_rules_in_the_plan():
    code = """
        import _zl_core as zl
        d = zl.QuantumDAG(3, 0)
        d.add_gate("h", [2], []); d.add_gate("h", [2], [])        # cancels
        d.add_gate("h", [0], []); d.add_gate("z", [0], []); d.add_gate("h", [0], [])  # one gate, X
        d.add_gate("cx", [0, 1], []); d.add_gate("rz", [2], [0.1]); d.add_gate("cx", [0, 1], [])
        d.simulate()
    """
    _, err = run_isolated(code, ZL_PLAN_DUMP="1")
    assert "G(H,[0]) D1(2) " in err  # first op of a merged run labels it; sandwich -> Diag1


def test_switch_parsing_for_fusion():
    code = """
        import _zl_core as zl
        for n in (19, 20, 23):
            d = zl.QuantumDAG(n, 0)
            for q in range(n):
                d.add_gate("h", [q], [])
            d.simulate()
    """
    _, err = run_isolated(code, ZL_PLAN_DUMP="1")
    plans = [l for l in err.splitlines() if l.startswith("[zl-plan]")]
    assert "fused=0 []" in plans[0]
    assert "fused=3 [8, 8, 4]" in plans[1]
    assert "fused=4 [6, 6, 6, 5]" in plans[2]
    for value, fused in [("1", "fused=0"), ("0", "fused=0"), ("99", "fused=2 [10, 10]"), ("abc", "fused=0")]:
        _, err = run_isolated(code.replace("(19, 20, 23)", "(20,)"), ZL_PLAN_DUMP="1", ZL_FUSE_K=value)
        assert fused in err if value != "abc" else "fused=3 [8, 8, 4]" in err


def test_simulate_msb_and_devices():
    d = zl.QuantumDAG(2, 0)
    d.add_gate("x", [0], [])
    assert np.array_equal(d.simulate(), [0, 1, 0, 0])
    assert np.array_equal(d.simulate_msb(), [0, 0, 1, 0])
    assert np.array_equal(d.simulate_on("cpu"), [0, 1, 0, 0])
    with pytest.raises(RuntimeError, match=r"^GPU support not compiled\."):
        d.simulate_on("gpu")
    with pytest.raises(RuntimeError, match=r"^Unknown device 'GPU'\. Use 'cpu' or 'gpu'\.$"):
        d.simulate_on("GPU")
    assert np.array_equal(zl.QuantumDAG(0, 0).simulate(), [1])
    assert np.array_equal(zl.QuantumDAG(0, 0).simulate_msb(), [1])


def test_state_array_owns_the_engine_buffer():
    d = zl.QuantumDAG(3, 0)
    d.add_gate("h", [0], [])
    sv = d.simulate()
    assert sv.flags.owndata is False and sv.base is not None
    assert sv.ctypes.data % 64 == 0
    view = sv[1:]
    del sv
    assert abs(view[0] - 2**-0.5) < 1e-15  # the view keeps the buffer alive


def test_runs_after_a_larger_permutation_keep_their_own_length():
    # CNOT runs become permutations that swap the state with a scratch buffer
    # kept between runs; a later, smaller run must still return 2^n amplitudes.
    def ghz(n):
        d = zl.QuantumDAG(n, 0)
        d.add_gate("h", [0], [])
        for q in range(n - 1):
            d.add_gate("cx", [q, q + 1], [])
        return d

    assert ghz(18).simulate().shape == (2**18,) and ghz(18).simulate_f32().shape == (2**18,)
    for run in (lambda d: d.simulate(), lambda d: d.simulate_f32(), lambda d: d.simulate_msb()):
        state = run(ghz(17))
        assert state.shape == (2**17,)
        assert abs(state[0]) ** 2 == pytest.approx(0.5) and abs(state[-1]) ** 2 == pytest.approx(0.5)
    counts = ghz(17).simulate_and_sample(2000, 7)
    assert set(counts) <= {"0" * 17, "1" * 17} and sum(counts.values()) == 2000


def test_capacity_and_memory_errors():
    with pytest.raises(zl.FatalError, match="capacity"):
        zl.QuantumDAG(60, 0).simulate()
    with pytest.raises(MemoryError):
        zl.QuantumDAG(45, 0).simulate()


def test_unitary_of_the_wrong_size_is_refused_before_work():
    d = zl.QuantumDAG(2, 0)
    d.add_unitary([0, 1], np.eye(2, dtype=complex))
    with pytest.raises(zl.FatalError):
        d.simulate()


def test_sampling():
    d = zl.QuantumDAG(3, 0)
    d.add_gate("h", [0], [])
    counts = d.simulate_and_sample(1000, 5)
    assert set(counts) <= {"000", "001"} and sum(counts.values()) == 1000
    assert 400 < counts["001"] < 600
    assert d.simulate_and_sample(1000, 5) == counts
    assert d.simulate_and_sample(0, 5) == {}
    with pytest.raises(OverflowError):
        d.simulate_and_sample(-1, 5)
    with pytest.raises(OverflowError):
        d.simulate_and_sample(5, 2**64)


def test_sampling_follows_the_draw_rule():
    # The documented rule, re-derived in NumPy from the same generator
    # stream, gives the same counts.
    rng = np.random.default_rng(3)
    gates = ref.random_circuit(5, 30, rng)
    d = ref.build(zl.QuantumDAG, 5, gates)
    sv = d.simulate()
    p = sv.imag**2 + sv.real**2
    c = np.concatenate([[0.0], np.cumsum(p)])
    words = chacha_uniforms(seed=99, count=2000)
    idx = np.minimum(np.searchsorted(c, words * c[-1], side="right") - 1, 31)
    want = {}
    for i in idx:
        key = format(int(i), "05b")
        want[key] = want.get(key, 0) + 1
    assert d.simulate_and_sample(2000, 99) == want


def chacha_uniforms(seed, count):
    """Uniform doubles of the seeded generator, written out in Python."""
    mask = (1 << 64) - 1
    state, key = seed, []
    for _ in range(8):
        state = (state * 6364136223846793005 + 11634580027462260723) & mask
        x = ((state >> 45) ^ (state >> 27)) & 0xFFFFFFFF
        r = state >> 59
        key.append(((x >> r) | (x << (32 - r))) & 0xFFFFFFFF)

    def rotl(v, c):
        return ((v << c) | (v >> (32 - c))) & 0xFFFFFFFF

    def block(counter):
        s = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574] + key + [counter & 0xFFFFFFFF, counter >> 32, 0, 0]
        x = list(s)

        def qr(a, b, c, d):
            x[a] = (x[a] + x[b]) & 0xFFFFFFFF; x[d] = rotl(x[d] ^ x[a], 16)
            x[c] = (x[c] + x[d]) & 0xFFFFFFFF; x[b] = rotl(x[b] ^ x[c], 12)
            x[a] = (x[a] + x[b]) & 0xFFFFFFFF; x[d] = rotl(x[d] ^ x[a], 8)
            x[c] = (x[c] + x[d]) & 0xFFFFFFFF; x[b] = rotl(x[b] ^ x[c], 7)
        for _ in range(6):
            qr(0, 4, 8, 12); qr(1, 5, 9, 13); qr(2, 6, 10, 14); qr(3, 7, 11, 15)
            qr(0, 5, 10, 15); qr(1, 6, 11, 12); qr(2, 7, 8, 13); qr(3, 4, 9, 14)
        return [(a + b) & 0xFFFFFFFF for a, b in zip(x, s)]

    words, counter = [], 0
    while len(words) < 2 * count:
        words += block(counter)
        counter += 1
    draws = [words[2 * i] | (words[2 * i + 1] << 32) for i in range(count)]
    return np.array([(d >> 11) * 2.0**-53 for d in draws])


def test_dynamic_circuits():
    d = zl.QuantumDAG(2, 1)
    d.add_gate("h", [0], [])
    d.add_measure(0, 0)
    d.add_gate_cond("x", [1], [], 0, 1)
    counts = d.simulate_dynamic(500, 3)
    assert set(counts) == {"00", "11"} and sum(counts.values()) == 500
    assert d.simulate_dynamic(500, 3) == counts
    # Reset returns a qubit to |0>; a measurement without a bit writes bit q.
    d = zl.QuantumDAG(2, 2)
    d.add_gate("x", [0], [])
    d.add_gate("h", [1], [])
    d.add_gate("reset", [0], [])
    d.add_gate("measure", [1], [])
    d.add_gate_cond("x", [0], [], 1, 1)
    counts = d.simulate_dynamic(300, 8)
    assert set(counts) == {"00", "11"}
    # Conditions on a bit outside the register are fatal.
    d = zl.QuantumDAG(2, 0)
    d.add_gate("measure", [1], [])
    with pytest.raises(zl.FatalError):
        d.simulate_dynamic(1, 0)


def test_dynamic_draw_order():
    # One draw per measured qubit, one per reset, one for the final sample.
    h = 0.7071067811865475
    p0 = h * h  # probability of 0 after the last H, either branch
    d = zl.QuantumDAG(1, 1)
    d.add_gate("h", [0], [])
    d.add_measure(0, 0)
    d.add_gate("h", [0], [])
    u = chacha_uniforms(seed=17, count=40)
    want = {}
    for shot in range(20):  # draws per shot: measure, final
        key = "0" if u[2 * shot + 1] * (2 * p0) < p0 else "1"
        want[key] = want.get(key, 0) + 1
    assert d.simulate_dynamic(20, 17) == want
    d.add_gate("reset", [0], [])  # a third draw per shot, and always "0"
    assert d.simulate_dynamic(4, 17) == {"0": 4}
