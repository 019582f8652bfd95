"""The case registry: every case defined once, at a full and a small size.

Case names are stable so that results can be compared across commits; a new
case is one more entry in CASES.  The small instance is what every peer is
checked against ours on before anything is timed (and what --quick times).
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Callable

from . import circuits

# What is measured; each engine implements the kinds it can run.
STATEVECTOR = "statevector"          # final state, double precision
STATEVECTOR_F32 = "statevector_f32"  # final state, single precision
SAMPLE = "sample"                    # shot counts over all qubits of the final state
ADJOINT = "adjoint"                  # gradient of <sum_i Z_i> w.r.t. every named parameter
STAB_SAMPLE = "stab_sample"          # Clifford circuit, measure all qubits, shot counts
STAB_TABLEAU = "stab_tableau"        # final Clifford tableau after a gate stream


@dataclass(frozen=True)
class Workload:
    kind: str
    circuit: circuits.Circuit
    shots: int = 0
    seed: int = 1234
    # Pauli sum as ((code per qubit, 0=I 1=X 2=Y 3=Z), coefficient) terms.
    observable: tuple = ()


def sum_z(n):
    return tuple((tuple(3 if q == i else 0 for q in range(n)), 1.0) for i in range(n))


@dataclass(frozen=True)
class Case:
    name: str
    kind: str
    about: str
    make: Callable[..., circuits.Circuit]
    full: dict
    small: dict
    peers: tuple
    shots: dict = field(default_factory=dict)  # scale -> shots, for sampling kinds

    def workload(self, scale, **override):
        params = dict(self.full if scale == "full" else self.small, **override)
        circuit = self.make(**params)
        observable = sum_z(circuit.n) if self.kind == ADJOINT else ()
        return Workload(self.kind, circuit, self.shots.get(scale, 0), observable=observable)


AER, QSIM, LIGHTNING, STIM = "qiskit-aer", "qsimcirq", "pennylane-lightning", "stim"

# Small instances use 16 qubits for the statevector cases so that our parallel
# kernels (16 qubits and up) are the ones checked.
_SV = [  # shared by the double- and single-precision lanes
    ("qft", 24, "QFT (H, CP) on a basis state", circuits.qft),
    ("hea", 24, "10 layers Ry, Rz, CNOT ladder", circuits.hea),
    ("qv", 22, "quantum-volume shape, n layers", circuits.qv),
    ("diag", 26, "H layer + 200 Rz/CP/Rzz", circuits.diag),
]

CASES = {}


def _add(case):
    CASES[case.name] = case


for short, n, about, make in _SV:
    _add(Case(f"sv_{short}_{n}", STATEVECTOR, about, make, dict(n=n), dict(n=16), (AER,)))
_add(Case("sv_ghz_26", STATEVECTOR, "H + CNOT chain", circuits.ghz, dict(n=26), dict(n=16), (AER,)))
_add(Case("sample_1m_20", SAMPLE, "1e6 shots of a 2-layer HEA state (incl. simulation)", circuits.hea,
          dict(n=20, layers=2), dict(n=6, layers=2), (AER,), shots=dict(full=1_000_000, small=200_000)))
_add(Case("adjoint_hea_20", ADJOINT, "d<sum Z>/d(100 named Ry/Rz), CNOT ladder", circuits.hea_named,
          dict(n=20), dict(n=16), (LIGHTNING,)))
for short, n, about, make in _SV:
    _add(Case(f"f32_{short}_{n}", STATEVECTOR_F32, about + ", single precision", make,
              dict(n=n), dict(n=16), (QSIM,)))
_add(Case("stab_sample_500", STAB_SAMPLE, "random Clifford depth 50, 1e4 shots (incl. build)",
          circuits.clifford_layers, dict(n=500, depth=50), dict(n=8, depth=10), (STIM,),
          shots=dict(full=10_000, small=200_000)))
_add(Case("stab_tableau_1000", STAB_TABLEAU, "1e5 random Clifford gates on 1000 qubits",
          circuits.clifford_stream, dict(n=1000, count=100_000), dict(n=70, count=3000), (STIM,)))
