"""OpenQASM: the tolerant 2.0 reader (QuantumDAG.from_qasm2) and the 3.0 writer (to_qasm3)."""

import inspect
import json
import math
from pathlib import Path

import numpy as np
import pytest

import _zl_core as zl
import reference as ref

PI = math.pi
HEADER = 'OPENQASM 2.0;\ninclude "qelib1.inc";\n'


def read(body, n=3):
    return zl.QuantumDAG.from_qasm2(f"{HEADER}qreg q[{n}];\ncreg c[{n}];\n{body}")


def fatal(fn, *args):
    with pytest.raises(zl.FatalError) as info:
        fn(*args)
    return str(info.value)


def test_signatures_and_argument_types():
    assert str(inspect.signature(zl.QuantumDAG.from_qasm2)) == "(qasm_str)"
    assert str(inspect.signature(zl.QuantumDAG.to_qasm3)) == "(self, /)"
    assert zl.QuantumDAG.from_qasm2.__doc__.splitlines()[0] == "Parse an OpenQASM 2.0 string into a QuantumDAG."
    assert zl.QuantumDAG.to_qasm3.__doc__.endswith("Export to OpenQASM 3.0 string.")
    with pytest.raises(TypeError, match="^argument 'qasm_str': "):
        zl.QuantumDAG.from_qasm2(b"qreg q[1];")
    with pytest.raises(TypeError):
        zl.QuantumDAG(1, 0).to_qasm3(1)


def test_bell_pair_reverses_register_bits():
    d = zl.QuantumDAG.from_qasm2(HEADER + "qreg q[2];\nh q[0];\ncx q[0],q[1];\n")
    assert (d.n_qubits(), d.n_cbits()) == (2, 2)
    assert d.to_gate_records() == [("h", [1], []), ("cx", [1, 0], [])]


@pytest.mark.parametrize("body, records", [
    ("rz(-pi/2) q[1];", [("rz", [1], [-PI / 2])]),
    ("u3(pi/2, 0, pi) q[0];", [("u", [2], [PI / 2, 0.0, PI])]),
    ("u1(0.25) q[0];", [("p", [2], [0.25])]),
    ("toffoli q[0],q[1],q[2];", [("ccx", [2, 1, 0], [])]),
    ("CX q[0], q[2] ;;", [("cx", [2, 0], [])]),
    ("cu3(1, 2, 3) q[1],q[0];", [("cu", [1, 2], [1.0, 2.0, 3.0])]),
    ("cphase(0.5) q[0],q[1];\ncr1(0.5) q[0],q[1];", [("cp", [2, 1], [0.5])] * 2),
    ("rx() q[0];", [("rx", [2], [0.0])]),
    ("rx(0.1, 0.2) q[0];", [("rx", [2], [0.1])]),
    ("u(1) q[0];", [("u", [2], [1.0, 0.0, 0.0])]),
    ("reset q[2];", [("reset", [0], [])]),
    # Out-of-range and unreadable operands are dropped one by one.
    ("cx q[0],q[7];", [("cx", [2], [])]),
    ("h q[x], q[+1];", [("h", [1], [])]),
])
def test_reader_table(body, records):
    assert read(body).to_gate_records() == records


@pytest.mark.parametrize("body", [
    "h q;",                       # whole-register operands add nothing
    "x q[5];",
    "cu1(0.3) q[0],q[1];",        # not in the reader's table
    "u2(0, pi) q[0];",
    "if (c==1) x q[0];",
    "gate mygate a { h a; }",
    "mygate q[0];",
    "creg d[4];",
    "rx(0.5 q[0];",               # no closing parenthesis
    "barrier",
    "// h q[0];",
    "measure q[9] -> c[0];",
])
def test_skipped_statements(body):
    d = read(body)
    assert d.gate_count() == 0 and d.n_qubits() == 3


@pytest.mark.parametrize("expr, value", [
    ("-pi/2+1", 1 - PI / 2),
    ("pi*-1", -PI),
    ("1e-3*pi", 0.001 * PI),
    ("1/2", 0.5),
    ("(pi/2)", PI / 2),
    ("2*pi", 6.283185307179586),
    ("pi/0", 0.0),
    ("1e-3", 0.001),
    ("pi/2/2", PI / 4),
    ("3-2-1", 0.0),
    ("-(1+2)*PI", -3 * PI),
    ("2*(pi-1)/4", 2 * (PI - 1) / 4),
    ("theta", 0.0),
    ("1+", 0.0),
])
def test_parameter_expressions(expr, value):
    [(_, _, [angle])] = read(f"rz({expr}) q[0];").to_gate_records()
    assert angle == value


def test_measure_mapping():
    # Bit j is classical bit n - 1 - j; without a readable bit in range it is the qubit's.
    d = read("measure q[0] -> c[1];\nmeasure q[1];\nmeasure q[0] -> c[7];", n=2)
    ops = json.loads(d.to_json())["instructions"]
    assert [(op["qubits"], op["classical_bits"]) for op in ops] == [([1], [0]), ([0], [0]), ([1], [1])]


def test_declarations():
    for text in ["h q[0];", "OPENQASM 2.0;\ncreg c[2];\nh q[0];", "qreg q;\nh q[0];", "qreg q[2];\nqreg r[x];\n"]:
        with pytest.raises(ValueError, match="^Could not parse QASM: no qubit declaration found$"):
            zl.QuantumDAG.from_qasm2(text)
    d = zl.QuantumDAG.from_qasm2("qreg a[2];\nh a[0];\nqreg q[3];\nx q[0];")
    assert (d.n_qubits(), d.to_gate_records()) == (3, [("x", [2], [])])
    d = zl.QuantumDAG.from_qasm2("qubit[4] q;\r\n\u00a0h q[3];\r\n")
    assert (d.n_qubits(), d.n_cbits(), d.to_gate_records()) == (4, 4, [("h", [0], [])])
    with pytest.raises(MemoryError):
        zl.QuantumDAG.from_qasm2("qreg q[18446744073709551615];")


def test_repeated_qubit_is_a_fatal_error():
    assert fatal(read, "cx q[0],q[0];") == "Duplicate qubit index 2 in gate CNOT"


def test_writer_text():
    d = zl.QuantumDAG(2, 2)
    d.add_gate("h", [0], [])
    d.add_gate("cx", [0, 1], [])
    d.add_measure(1, 0)
    d.add_gate("rz", [1], [2.0])
    d.add_gate("rx", [0], [1e-7])
    d.add_gate("measure", [0], [])
    d.add_gate("barrier", [0, 1], [])
    d.add_gate("cy", [0, 1], [])
    d.add_gate("u", [0], [0.5, 0.0, 1.0])
    assert d.to_qasm3() == (
        "OPENQASM 3.0;\nqubit[2] q;\nbit[2] c;\n\n"
        "h q[0];\ncx q[0], q[1];\nc[0] = measure q[1];\nrz(2) q[1];\nrx(0.0000001) q[0];\nmeasure q[0];\n"
        "barrier;\n// CY\n// U(Const(0.5), Const(0.0), Const(1.0))\n")
    assert zl.QuantumDAG(1, 0).to_qasm3() == "OPENQASM 3.0;\nqubit[1] q;\n\n"


def test_writer_failures_leave_the_circuit_usable():
    d = zl.QuantumDAG(2, 0)
    d.add_gate("rz", [0], ["theta"])
    assert fatal(d.to_qasm3) == "Cannot evaluate unbound variable 'theta'. Call dag.bind() first."
    assert "rz(0.5) q[0];" in d.bind({"theta": 0.5}).to_qasm3()
    d = zl.QuantumDAG(2, 0)
    d.add_gate("cx", [1], [])
    assert fatal(d.to_qasm3).startswith("index out of range")


WRITABLE = ["h", "x", "y", "z", "s", "t", "sdg", "tdg", "sx", "rx", "ry", "rz", "cx", "cz", "swap", "ccx"]


@pytest.mark.parametrize("seed", range(4))
def test_writer_output_reads_back_with_qubits_reversed(seed):
    rng = np.random.default_rng(seed)
    n = 4
    gates = ref.random_circuit(n, 40, rng, kinds=WRITABLE, unitaries=False)
    d = ref.build(zl.QuantumDAG, n, gates, n_cbits=1)
    d.add_measure(2, 0)  # written as "c[0] = measure q[2];", which the 2.0 reader skips
    back = zl.QuantumDAG.from_qasm2(d.to_qasm3())
    assert back.to_gate_records() == [(g, [n - 1 - q for q in qs], ps) for g, qs, ps in d.to_gate_records()[:-1]]


@pytest.mark.parametrize("seed", range(3))
def test_reader_simulates_like_the_reference(seed):
    rng = np.random.default_rng(100 + seed)
    n = 4
    gates = ref.random_circuit(n, 30, rng, unitaries=False)
    qasm_names = {"p": "u1", "u": "u3", "cu": "cu3"}
    lines = [HEADER, f"qreg q[{n}];"]
    for name, qubits, params in gates:
        # Angles as expressions of pi, so that the evaluator is on the path.
        args = "(" + ", ".join(f"{p / PI!r}*pi" for p in params) + ")" if params else ""
        operands = ",".join(f"q[{n - 1 - q}]" for q in qubits)
        lines.append(f"{qasm_names.get(name, name)}{args} {operands};")
    d = zl.QuantumDAG.from_qasm2("\n".join(lines))
    assert np.allclose(d.simulate(), ref.simulate(n, gates), atol=1e-12)


def test_example_file_simulates_a_bell_pair():
    text = (Path(__file__).resolve().parents[1] / "examples" / "bell.qasm").read_text()
    d = zl.QuantumDAG.from_qasm2(text)
    assert np.allclose(d.simulate(), [2**-0.5, 0, 0, 2**-0.5])
    assert set(d.simulate_and_sample(200, 7)) == {"00", "11"}
