"""The JSON circuit format: QuantumDAG.to_json and QuantumDAG.from_json."""

import inspect
import json
import math

import numpy as np
import pytest

import _zl_core as zl
import reference as ref


def from_json(obj):
    return zl.QuantumDAG.from_json(json.dumps(obj))


def records(ops, n_qubits=2, n_cbits=2):
    return {"n_qubits": n_qubits, "n_cbits": n_cbits, "instructions": ops}


def op(op_type, qubits, params=(), **more):
    return {"op_type": op_type, "qubits": list(qubits), "params": list(params), **more}


def read_error(text):
    with pytest.raises(ValueError) as info:
        zl.QuantumDAG.from_json(text)
    return str(info.value)


def test_signatures():
    assert str(inspect.signature(zl.QuantumDAG.from_json)) == "(json)"
    assert zl.QuantumDAG.from_json.__doc__ == "Deserialize from JSON."
    assert zl.QuantumDAG.to_json.__doc__ == "Serialize to JSON."
    with pytest.raises(TypeError, match="^argument 'json': "):
        zl.QuantumDAG.from_json({"n_qubits": 1})


def test_empty_circuit_text():
    assert zl.QuantumDAG(2, 0).to_json() == (
        '{\n  "n_qubits": 2,\n  "n_cbits": 0,\n  "instructions": [],\n  "metadata": {\n'
        '    "name": null,\n    "target_backend": null,\n    "optimization_level": 0\n  },\n'
        '  "parameters": []\n}')


def test_records_written():
    d = zl.QuantumDAG(2, 1)
    d.add_gate("rx", [1], ["theta"])
    d.add_gate("cu", [1, 0], [0.1, 2.0, -0.0])
    d.add_measure(1, 0)
    d.add_gate("iswap", [0, 1], [])
    d.add_gate("barrier", [0, 1], [])
    d.add_gate("p", [0], [float("nan")])
    d.add_unitary([0], np.eye(2, dtype=complex))
    text = d.to_json()
    assert '"params": [\n        0.1,\n        2.0,\n        -0.0\n      ]' in text
    obj = json.loads(text)
    assert obj["parameters"] == ["theta"]
    assert obj["instructions"] == [
        op("Rx", [1], [0.0], classical_bits=[], param_names=["theta"]),
        op("Cu", [1, 0], [0.1, 2.0, -0.0], classical_bits=[], param_names=["", "", ""]),
        op("Measure", [1], classical_bits=[0], param_names=[]),
        op("iSWAP", [0, 1], classical_bits=[], param_names=[]),
        op("Barrier", [0, 1], classical_bits=[], param_names=[]),
        op("P", [0], [None], classical_bits=[], param_names=[""]),
        op("UNITARY", [0], classical_bits=[], param_names=[]),
    ]
    assert list(obj) == ["n_qubits", "n_cbits", "instructions", "metadata", "parameters"]
    assert list(obj["instructions"][0]) == ["op_type", "qubits", "classical_bits", "params", "param_names"]


def test_round_trip_keeps_variables_measurements_and_metadata():
    text = json.dumps({
        "n_qubits": 2, "n_cbits": 1,
        "instructions": [op("Rx", [0], [0.0], param_names=["theta"]), op("Measure", [1], classical_bits=[0])],
        "metadata": {"name": "bell", "target_backend": None, "optimization_level": 3},
    })
    d = zl.QuantumDAG.from_json(text)
    assert d.parameter_names() == ["theta"]
    assert d.bind({"theta": 0.5}).to_gate_records() == [("rx", [0], [0.5]), ("measure", [1], [])]
    again = json.loads(d.to_json())
    assert again["metadata"] == {"name": "bell", "target_backend": None, "optimization_level": 3}
    assert again["instructions"][1]["classical_bits"] == [0]
    assert zl.QuantumDAG.from_json(d.to_json()).to_json() == d.to_json()


@pytest.mark.parametrize("seed", range(3))
def test_random_circuits_simulate_the_same_after_a_round_trip(seed):
    rng = np.random.default_rng(seed)
    gates = ref.random_circuit(4, 40, rng, unitaries=False)
    d = ref.build(zl.QuantumDAG, 4, gates)
    back = zl.QuantumDAG.from_json(d.to_json())
    assert back.to_gate_records() == d.to_gate_records()
    assert np.array_equal(back.simulate(), d.simulate())


def test_reading_rules():
    # Aliases, defaults, unknown keys and records the reader does not know.
    d = from_json({
        "n_qubits": 2, "n_cbits": 2, "colour": [1, {"x": None}],
        "gates": [
            {"name": "H", "qubits": [0], "params": [], "extra": 1},
            op("CNOT", [0, 1], classical_bits=[1, 0]),  # classical bits make it a measurement
            op("UNITARY", [0]), op("MeasureAll", [0]), op("rx", [0], [1.0]), op("Input", [0]),
            op("U", [1], [0.5]),
        ],
    })
    assert d.to_gate_records() == [("h", [0], []), ("measure", [0], []), ("measure", [0], []),
                                   ("u", [1], [0.5, 0.0, 0.0])]
    assert [o["classical_bits"] for o in json.loads(d.to_json())["instructions"][1:3]] == [[1], [0]]
    assert from_json([1, 0, [["X", [0], [], []]]]).to_gate_records() == [("x", [0], [])]


@pytest.mark.parametrize("text, message", [
    ('{"n_qubits": 1, "n_cbits": 0, "instructions": [{"op_type": "H", "qubits": [0]}]}',
     "missing field `params` at line 1 column 78"),
    ('{"n_qubits": 1, "n_cbits": 0}', "missing field `instructions` at line 1 column 29"),
    ('{"n_qubits": 1,\n "n_cbits": 0,\n "gates": [],\n "instructions": []}',
     "duplicate field `instructions` at line 4 column 15"),
    ('[1, 0, [["H", [0]]]]', "invalid length 2, expected struct SerializedOp with 5 elements at line 1 column 18"),
    ('[1, 0]', "invalid length 2, expected struct SerializedCircuit with 5 elements at line 1 column 6"),
    ('{"n_qubits": 1, "n_cbits": 0, "gates": [], "metadata": {"optimization_level": 300}}',
     "invalid value: integer `300`, expected u8 at line 1 column 81"),
    ('{"n_qubits": 1, "n_cbits": 0, "gates": [], "metadata": {"optimization_level": null}}',
     "invalid type: null, expected u8 at line 1 column 82"),
    ('{"n_qubits": -1}', "invalid value: integer `-1`, expected usize at line 1 column 15"),
    ('{"n_qubits": 1.5}', "invalid type: floating point `1.5`, expected usize at line 1 column 16"),
    ('{"n_qubits": 1, "n_cbits": 0, "gates": [{"op_type": "P", "qubits": [0], "params": [null]}]}',
     "invalid type: null, expected f64 at line 1 column 87"),
    ('{"n_qubits": 1, "n_cbits": 0, "gates": [{"op_type": "P", "qubits": ["0"], "params": []}]}',
     'invalid type: string "0", expected usize at line 1 column 71'),
    ('"circuit"', 'invalid type: string "circuit", expected struct SerializedCircuit at line 1 column 9'),
    ("", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
         "expected '[', '{', or a literal"),
])
def test_reading_errors(text, message):
    assert read_error(text) == message


def test_accepted_defaults_and_nulls():
    d = from_json({"n_qubits": 1, "n_cbits": 0, "gates": [op("H", [0])], "metadata": {"target_backend": None}})
    assert d.gate_count() == 1
    assert json.loads(d.to_json())["metadata"] == {"name": None, "target_backend": None, "optimization_level": 0}


def test_hostile_inputs():
    assert read_error('{"x": ' + "[" * 100000) == "recursion limit exceeded at line 1 column 134"
    assert read_error("\ufeff\x00").startswith("parse error at line 1")
    with pytest.raises(MemoryError):
        from_json(records([], n_qubits=10**15))
    with pytest.raises(MemoryError):
        from_json(records([], n_cbits=2**64 - 1))
    # Range checks are the circuit's own.
    with pytest.raises(zl.FatalError, match=r"^Qubit 2 out of range \(circuit has 2 qubits\)$"):
        from_json(records([op("H", [2])]))
    with pytest.raises(zl.FatalError, match="^Duplicate qubit index 0 in gate CNOT$"):
        from_json(records([op("CNOT", [0, 0])]))
    with pytest.raises(zl.FatalError, match="^Classical bit 5 out of range$"):
        from_json(records([op("Measure", [0], classical_bits=[5])]))
    with pytest.raises(zl.FatalError, match="^index out of range"):
        from_json(records([op("Measure", [], classical_bits=[0])]))


def test_unicode_names_survive():
    d = zl.QuantumDAG(1, 0)
    d.add_gate("rz", [0], ["θ\"\n\x01"])
    text = d.to_json()
    assert '"θ\\"\\n\\u0001"' in text and not text.endswith("\n")
    assert zl.QuantumDAG.from_json(text).parameter_names() == ["θ\"\n\x01"]
    assert math.isclose(zl.QuantumDAG.from_json(text).bind({"θ\"\n\x01": 1.0}).to_gate_records()[0][2][0], 1.0)
