"""Each engine builds a workload natively and hands back the call to time.

`prepare` does all building (and transpiling) up front; `Prepared.run` is the
simulation call alone, and `Prepared.canonical` turns its result into the
common form the checks compare, outside the timing:

  statevector kinds   little-endian complex vector (qubit q = bit q)
  sampling kinds      {basis index: count}, index bit q = outcome of qubit q
  adjoint             gradients in sorted parameter-name order
  stab_tableau        (x, z, r) uint8 arrays, rows = destabilizers then stabilizers
"""

from __future__ import annotations

import importlib
import math
from collections import Counter
from dataclasses import dataclass
from typing import Any, Callable

import numpy as np

from .cases import ADJOINT, SAMPLE, STAB_SAMPLE, STAB_TABLEAU, STATEVECTOR, STATEVECTOR_F32


@dataclass
class Prepared:
    run: Callable[[], Any]
    canonical: Callable[[Any], Any]


def big_to_little(state, n):
    """Reverse the qubit order of a state given with qubit 0 as the top bit."""
    return np.ascontiguousarray(np.asarray(state).reshape((2,) * n).transpose(tuple(range(n))[::-1]).reshape(-1))


def msb_counts(counts):
    """Counts keyed by bit strings with qubit n-1 leftmost."""
    return {int(key, 2): c for key, c in counts.items()}


def bool_rows_counts(rows):
    """Counts from a shots x n boolean array (column q = qubit q)."""
    weights = np.left_shift(np.uint64(1), np.arange(rows.shape[1], dtype=np.uint64))
    return dict(Counter((rows.astype(np.uint64) * weights).sum(axis=1).tolist()))


def gradient_vector(names, grads):
    """Per-gate gradients (gate order) summed per name, in sorted-name order."""
    total = {}
    for name, g in zip(names, grads):
        total[name] = total.get(name, 0.0) + float(g)
    return np.array([total[k] for k in sorted(total)])


class Engine:
    """An engine: its PyPI name (or "ours") and the modules it needs."""

    name = ""
    modules: tuple = ()
    threads_note = ""

    def missing(self):
        """None when importable, else the reason."""
        for module in self.modules:
            try:
                importlib.import_module(module)
            except Exception as exc:  # a broken install counts as missing too
                return f"missing ({module}: {type(exc).__name__}); pip install -r benchmarks/requirements.txt"
        return None

    def prepare(self, workload, threads) -> Prepared:
        raise NotImplementedError


class Ours(Engine):
    name = "ours"
    modules = ("_zl_core",)
    threads_note = "OpenMP pool, OMP_NUM_THREADS={t}"

    # What each kind needs from the module: class, then methods.
    NEEDS = {
        STATEVECTOR: ("QuantumDAG", "add_gate", "simulate"),
        STATEVECTOR_F32: ("QuantumDAG", "add_gate", "simulate_f32"),
        SAMPLE: ("QuantumDAG", "add_gate", "simulate_and_sample"),
        ADJOINT: ("QuantumDAG", "add_gate", "adjoint_grad"),
        STAB_SAMPLE: ("StabilizerTableau", "from_gate_list", "sample"),
        STAB_TABLEAU: ("StabilizerTableau", "from_gate_list", "to_numpy"),
    }

    def not_yet_available(self, kind):
        """None when our module has everything the kind needs, else what is missing."""
        if self.missing():
            return "our module _zl_core does not import"
        core = importlib.import_module("_zl_core")
        cls_name, *methods = self.NEEDS[kind]
        cls = getattr(core, cls_name, None)
        if cls is None:
            return f"not yet available: _zl_core has no {cls_name}"
        lacking = [m for m in methods if not hasattr(cls, m)]
        if lacking:
            return f"not yet available: {cls_name} has no {', '.join(lacking)}"
        return None

    def prepare(self, w, threads):
        core = importlib.import_module("_zl_core")
        c = w.circuit
        if w.kind in (STAB_SAMPLE, STAB_TABLEAU):
            gates = [(name.upper(), list(qubits)) for name, qubits, _ in c.gates]
            build = core.StabilizerTableau.from_gate_list
            if w.kind == STAB_SAMPLE:  # building the tableau belongs to the call, as stim's compile does
                return Prepared(lambda: build(c.n, gates).sample(w.shots, w.seed),
                                lambda counts: {int(key[::-1], 2): v for key, v in counts.items()})
            return Prepared(lambda: build(c.n, gates),
                            lambda tab: tuple(np.asarray(a, dtype=np.uint8) for a in tab.to_numpy()))
        dag = core.QuantumDAG(c.n, 0)
        for name, qubits, params in c.gates:
            dag.add_gate(name, list(qubits), list(params))
        if w.kind == STATEVECTOR:
            return Prepared(dag.simulate, np.asarray)
        if w.kind == STATEVECTOR_F32:
            return Prepared(dag.simulate_f32, np.asarray)
        if w.kind == SAMPLE:
            return Prepared(lambda: dag.simulate_and_sample(w.shots, w.seed), msb_counts)
        if w.kind == ADJOINT:
            observable = [(list(codes), coeff, 0.0) for codes, coeff in w.observable]
            values = dict(c.values)
            return Prepared(lambda: dag.adjoint_grad(observable, values),
                            lambda grads: gradient_vector(list(grads), list(grads.values())))
        raise ValueError(w.kind)


class Aer(Engine):
    name = "qiskit-aer"
    modules = ("qiskit", "qiskit_aer")
    threads_note = "max_parallel_threads={t}, max_parallel_experiments=1, max_parallel_shots=1"

    def prepare(self, w, threads):
        from qiskit import QuantumCircuit, transpile
        from qiskit_aer import AerSimulator

        backend = AerSimulator(method="statevector", precision="double", max_parallel_threads=threads,
                               max_parallel_experiments=1, max_parallel_shots=1)
        c = w.circuit
        qc = QuantumCircuit(c.n, c.n if w.kind == SAMPLE else 0)
        for name, qubits, params in c.gates:
            getattr(qc, name)(*c.bound_params(params), *qubits)  # qiskit's names and argument order match ours
        if w.kind == SAMPLE:
            qc.measure(range(c.n), range(c.n))
        else:
            qc.save_statevector()
        # Level 0 keeps our gate list as it is (every gate here is native to aer);
        # aer still applies its own default fusion when it runs.
        tc = transpile(qc, backend, optimization_level=0)
        if w.kind == SAMPLE:
            return Prepared(lambda: backend.run(tc, shots=w.shots, seed_simulator=w.seed).result().get_counts(),
                            msb_counts)
        return Prepared(lambda: backend.run(tc).result().get_statevector(0), np.asarray)


class Qsim(Engine):
    name = "qsimcirq"
    modules = ("cirq", "qsimcirq")
    threads_note = "QSimOptions(cpu_threads={t}), i.e. {{'t': {t}}}, default fusion"

    @staticmethod
    def gate(cirq, name, params):
        table = {
            "h": lambda: cirq.H, "x": lambda: cirq.X, "y": lambda: cirq.Y, "z": lambda: cirq.Z,
            "s": lambda: cirq.S, "sdg": lambda: cirq.S**-1, "cx": lambda: cirq.CNOT, "cz": lambda: cirq.CZ,
            "swap": lambda: cirq.SWAP,
            "ry": lambda: cirq.ry(params[0]), "rz": lambda: cirq.rz(params[0]),
            "cp": lambda: cirq.CZPowGate(exponent=params[0] / math.pi),
            "rzz": lambda: cirq.ZZPowGate(exponent=params[0] / math.pi, global_shift=-0.5),
        }
        return table[name]()

    def prepare(self, w, threads):
        import cirq
        import qsimcirq

        c = w.circuit
        qubits = cirq.LineQubit.range(c.n)
        circuit = cirq.Circuit(self.gate(cirq, name, c.bound_params(params))(*(qubits[q] for q in qs))
                               for name, qs, params in c.gates)
        sim = qsimcirq.QSimSimulator(qsim_options=qsimcirq.QSimOptions(cpu_threads=threads))
        # cirq orders the state with the first listed qubit most significant.
        return Prepared(lambda: sim.simulate(circuit, qubit_order=qubits).final_state_vector,
                        lambda state: big_to_little(state, c.n))


class Lightning(Engine):
    name = "pennylane-lightning"
    modules = ("pennylane", "pennylane_lightning")
    threads_note = "lightning.qubit, OMP_NUM_THREADS={t}"

    def prepare(self, w, threads):
        import pennylane as qml

        ops_by_name = {"h": qml.Hadamard, "x": qml.PauliX, "ry": qml.RY, "rz": qml.RZ, "cx": qml.CNOT,
                       "cz": qml.CZ, "cp": qml.ControlledPhaseShift, "rzz": qml.IsingZZ}
        paulis = {1: qml.PauliX, 2: qml.PauliY, 3: qml.PauliZ}
        c = w.circuit
        ops, names = [], []
        for name, qubits, params in c.gates:
            ops.append(ops_by_name[name](*c.bound_params(params), wires=list(qubits)))
            names += [p for p in params if isinstance(p, str)]
        terms = []
        for codes, _ in w.observable:
            factors = [paulis[code](q) for q, code in enumerate(codes) if code in paulis]
            terms.append(qml.prod(*factors) if len(factors) > 1 else factors[0])
        obs = qml.dot([coeff for _, coeff in w.observable], terms)
        tape = qml.tape.QuantumScript(ops, [qml.expval(obs)], trainable_params=list(range(len(names))))
        dev = qml.device("lightning.qubit", wires=c.n)
        config = dev.setup_execution_config(qml.devices.ExecutionConfig(gradient_method="adjoint"))
        # The device's own entry point: forward run plus adjoint sweep, no qnode re-tracing.
        return Prepared(lambda: dev.execute_and_compute_derivatives((tape,), config),
                        lambda result: gradient_vector(names, result[1][0]))


class Stim(Engine):
    name = "stim"
    modules = ("stim",)
    threads_note = "single-threaded (no thread option)"

    NAMES = {"h": "H", "s": "S", "sdg": "S_DAG", "x": "X", "y": "Y", "z": "Z", "cx": "CX", "cz": "CZ",
             "swap": "SWAP"}

    def prepare(self, w, threads):
        import stim

        c = w.circuit
        circuit = stim.Circuit()
        for name, qubits, _ in c.gates:
            circuit.append(self.NAMES[name], qubits)
        if w.kind == STAB_SAMPLE:
            circuit.append("M", range(c.n))
            return Prepared(lambda: circuit.compile_sampler(seed=w.seed).sample(w.shots), bool_rows_counts)

        def run():
            sim = stim.TableauSimulator()
            sim.set_num_qubits(c.n)
            sim.do_circuit(circuit)
            return sim

        def canonical(sim):
            x2x, x2z, z2x, z2z, x_signs, z_signs = sim.current_inverse_tableau().inverse().to_numpy()
            as_u8 = lambda *parts: np.concatenate(parts).astype(np.uint8)
            return as_u8(x2x, z2x), as_u8(x2z, z2z), as_u8(x_signs, z_signs)

        return Prepared(run, canonical)


OURS = Ours()
PEERS = {e.name: e for e in (Aer(), Qsim(), Lightning(), Stim())}
