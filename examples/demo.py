"""A tour of zorlith-core: build circuits, inspect them, simulate and sample."""

import time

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

section("Dynamic circuit: measure and feed forward")
teleport_like = zl.QuantumDAG(2, 1)
teleport_like.add_gate("h", [0], [])
teleport_like.add_measure(0, 0)
teleport_like.add_gate_cond("x", [1], [], 0, 1)
print("counts:", teleport_like.simulate_dynamic(1000, 11))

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
