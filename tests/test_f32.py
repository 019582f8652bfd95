"""The single-precision lane against the double-precision run."""

import numpy as np
import pytest

import _zl_core as zl
import reference as ref
from test_statevector import PLAN_CODE, run_isolated


def test_bell_state_in_single_precision():
    d = zl.QuantumDAG(2, 0)
    d.add_gate("h", [0], [])
    d.add_gate("cx", [0, 1], [])
    sv = d.simulate_f32()
    assert sv.dtype == np.complex64 and sv.shape == (4,)
    assert np.allclose(sv, [2**-0.5, 0, 0, 2**-0.5], atol=1e-7)
    assert d.simulate().dtype == np.complex128


@pytest.mark.parametrize("n, seed", [(3, 1), (6, 2), (9, 3)])
def test_random_circuits_within_single_precision(n, seed):
    rng = np.random.default_rng(seed)
    gates = ref.random_circuit(n, 60, rng)
    d = ref.build(zl.QuantumDAG, n, gates)
    assert np.allclose(d.simulate_f32(), d.simulate(), atol=2e-5)


F32_CODE = PLAN_CODE.replace("d.simulate() - ref.simulate(n, gates)", "d.simulate_f32() - ref.simulate(n, gates)")


@pytest.mark.parametrize("env", [
    {"ZL_FUSE_K": "5", "ZL_MERGE_MIN_RUN": "2"},
    {"ZL_FUSE_K": "3", "ZL_PERM_SWEEP": "0", "ZL_PAIR_V2_F32": "1"},
    {"ZL_NO_SIMD": "1", "ZL_FUSE_K": "10", "ZL_MERGE_MIN_RUN": "2"},
    {"ZL_CACHE_BLOCK": "0", "ZL_ABSORB": "0", "ZL_FUSE_K": "4", "ZL_MERGE_MIN_RUN": "2"},
    {},
], ids=["fused+phase", "scatter+v2", "scalar", "unblocked", "defaults"])
@pytest.mark.parametrize("n", [9, 18])
def test_every_instruction_kind_in_single_precision(env, n):
    out, _ = run_isolated(F32_CODE.format(n=n), **env)
    assert float(out) < 5e-5


def test_switch_selects_the_lane_for_simulate_only():
    code = """
        import _zl_core as zl
        d = zl.QuantumDAG(2, 0)
        d.add_gate("h", [0], [])
        print(d.simulate().dtype, d.simulate_msb().dtype, d.simulate_on("cpu").dtype, d.simulate_f32().dtype)
    """
    out, _ = run_isolated(code, ZL_F32="1")
    assert out.split() == ["complex64", "complex128", "complex128", "complex64"]
    out, _ = run_isolated(code, ZL_F32="true")
    assert out.split()[0] == "complex128"
