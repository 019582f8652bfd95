"""A tour of zorlith-core: build circuits, inspect them, simulate and sample."""

import time
from pathlib import Path

import numpy as np

import _zl_core as zl


def section(title):
    print(f"\n== {title}")


section("Building a circuit")
bell = zl.QuantumDAG(2, 2)
bell.add_gate("h", [0], [])
bell.add_gate("cx", [0, 1], [])
bell.add_measure(0, 0)
bell.add_measure(1, 1)
print(bell)
print("gate records:", bell.to_gate_records())

section("Parameters")
ansatz = zl.QuantumDAG(2, 0)
ansatz.add_gate("ry", [0], ["theta"])
ansatz.add_gate("cx", [0, 1], [])
ansatz.add_gate("rz", [1], ["phi"])
print("free parameters:", ansatz.parameter_names())
bound = ansatz.bind({"theta": np.pi / 2, "phi": 0.25})
print("bound circuit unitary (rounded):")
print(np.round(bound.to_unitary(), 3))

section("Statevector simulation")
print("Bell state:", np.round(bell.simulate(), 4))
print("Bell counts (1000 shots):", bell.simulate_and_sample(1000, seed=7))

section("OpenQASM and JSON")
qasm = (Path(__file__).parent / "bell.qasm").read_text()
from_text = zl.QuantumDAG.from_qasm2(qasm)
print("read bell.qasm:", from_text)
print("its state:", np.round(from_text.simulate(), 4))
print(from_text.to_qasm3())
again = zl.QuantumDAG.from_json(from_text.to_json())
print("JSON round trip keeps the gates:", again.to_gate_records() == from_text.to_gate_records())

section("Gradients")
grad = ansatz.adjoint_grad([([3], 1.0, 0.0)], {"theta": 0.4, "phi": 0.1})
print("d<Z0>/d(theta, phi) (expect -sin 0.4 = -0.389418, 0):", {k: round(v, 6) for k, v in grad.items()})

section("Dynamic circuit: measure and feed forward")
teleport_like = zl.QuantumDAG(2, 1)
teleport_like.add_gate("h", [0], [])
teleport_like.add_measure(0, 0)
teleport_like.add_gate_cond("x", [1], [], 0, 1)
print("counts:", teleport_like.simulate_dynamic(1000, 11))

section("Stabilizer tableau")
tab = zl.StabilizerTableau.from_gate_list(50, [("H", [0])] + [("CX", [q, q + 1]) for q in range(49)])
print(tab, "GHZ samples:", tab.sample(4, 1))

section("A 24-qubit circuit")
n = 24
rng = np.random.default_rng(1)
big = zl.QuantumDAG(n, 0)
for layer in range(4):
    for q in range(n):
        big.add_gate("ry", [q], [float(rng.uniform(0, np.pi))])
        big.add_gate("rz", [q], [float(rng.uniform(0, np.pi))])
    for q in range(n - 1):
        big.add_gate("cx", [q, q + 1], [])
rss_before = zl.rss_bytes()
t0 = time.perf_counter()
state = big.simulate()
t1 = time.perf_counter()
print(f"simulate(): {n} qubits, {big.gate_count()} gates in {t1 - t0:.3f} s")
print(f"norm = {np.vdot(state, state).real:.12f}; "
      f"state memory {state.nbytes / 2**20:.0f} MiB, resident growth {(zl.rss_bytes() - rss_before) / 2**20:.0f} MiB")
del state
t0 = time.perf_counter()
counts = big.simulate_and_sample(10000, 3)
t1 = time.perf_counter()
top = sorted(counts.items(), key=lambda kv: -kv[1])[:3]
print(f"simulate_and_sample(10000): {t1 - t0:.3f} s; most frequent: {top}")
t0 = time.perf_counter()
single = big.simulate_f32()
print(f"simulate_f32(): {time.perf_counter() - t0:.3f} s, {single.dtype}")
