"""Time-bounded fuzzing of the two readers of outside text, QuantumDAG.from_qasm2
and QuantumDAG.from_json, with random, grammar-shaped and mutated inputs.

Every input must give a circuit or one of the exceptions the readers promise:
ValueError (text errors, UnicodeError included), MemoryError (sizes that cannot
be allocated), or the circuit's own range and duplicate checks (FatalError with
their fixed messages).  Anything else, a crash or a hang, is a failure.  The
circuits read are written out again and, when small, simulated, since odd
circuits (a CNOT with one qubit, say) reach the simulator that way.

    PYTHONPATH=build:python python3 tests/fuzz/fuzz_readers.py --seconds 60

Not collected by pytest; `make fuzz` runs it.
"""

import argparse
import faulthandler
import json
import os
import random
import re
import resource
import sys
import tempfile
import time
from pathlib import Path

from hypothesis import HealthCheck, Phase, given, seed, settings
from hypothesis import strategies as st

import _zl_core as zl

# The circuit's own checks; the readers hand range and duplicate errors on.
ALLOWED_FATAL = re.compile(
    r"^(Qubit \d+ out of range( \(circuit has \d+ qubits\))?"
    r"|Duplicate qubit index \d+ in gate .*"
    r"|Classical bit \d+ out of range"
    r"|index out of range: .*)$", re.S)

COUNTS = {"qasm": 0, "json": 0}
# With --skip-mid-sizes: texts holding an integer that would make a real,
# large circuit.  Sanitizer builds abort instead of raising MemoryError.
MID_SIZE = re.compile(r"(?<![0-9.eE])[0-9]{6,12}(?![0-9.eE])")
SKIP = {"mid_sizes": False, "skipped": 0}


class LastInput:
    """The input being read, kept in a file so that a crash leaves it behind.
    The file stays open: opening it for every input costs more than reading."""

    path = Path(tempfile.gettempdir()) / f"zl-fuzz-last-input-{os.getpid()}"
    file = None

    @classmethod
    def write(cls, kind, text):
        if cls.file is None:
            cls.file = open(cls.path, "w", encoding="utf-8", errors="surrogatepass")
        cls.file.seek(0)
        cls.file.truncate()
        cls.file.write(f"{kind}\n{text}")
        cls.file.flush()  # in the kernel's hands from here, whatever this process does

    @classmethod
    def remove(cls):
        if cls.file is not None:
            cls.file.close()
        cls.path.unlink(missing_ok=True)


def wanted(kind, text):
    if SKIP["mid_sizes"] and any(10**5 <= int(m) < 10**12 for m in MID_SIZE.findall(text)):
        SKIP["skipped"] += 1
        return False
    COUNTS[kind] += 1
    LastInput.write(kind, text)
    return True


def check_outcome(read, text):
    try:
        dag = read(text)
    except (ValueError, MemoryError):
        return None
    except zl.FatalError as e:
        assert ALLOWED_FATAL.match(str(e)), f"unexpected fatal error {e!r} for {text!r}"
        return None
    assert isinstance(dag, zl.QuantumDAG)
    return dag


def use(dag):
    """Writes the circuit out and, when small, simulates it."""
    dag.to_json()
    try:
        dag.to_qasm3()
    except zl.FatalError as e:  # too few qubits for the line, or a named parameter
        assert str(e).startswith(("index out of range", "Cannot evaluate unbound variable")), e
    if dag.n_qubits() <= 10 and dag.gate_count() <= 200:
        try:
            dag.simulate()
        except (ValueError, zl.FatalError):
            pass


def read_qasm(text):
    if not wanted("qasm", text):
        return
    dag = check_outcome(zl.QuantumDAG.from_qasm2, text)
    if dag is not None:
        use(dag)


def read_json(text):
    if not wanted("json", text):
        return
    dag = check_outcome(zl.QuantumDAG.from_json, text)
    if dag is not None:
        # What the writer prints, the reader reads back to the same text.
        first = dag.to_json()
        assert zl.QuantumDAG.from_json(first).to_json() == first
        use(dag)


# ------------------------------------------------------------------ QASM

NAMES = ["h", "x", "y", "z", "s", "t", "sdg", "tdg", "sx", "sxdg", "id", "rx", "ry", "rz", "r1", "p", "u1", "u",
         "u3", "cx", "CX", "cnot", "cz", "cy", "swap", "iswap", "ecr", "rzz", "rxx", "ryy", "crx", "crz", "cp",
         "cr1", "cphase", "cu", "cu3", "ccx", "toffoli", "cswap", "reset", "barrier", "measure", "u2", "cu1",
         "gate", "if", "creg", "opaque", "İ", "ß"]
SIZES = st.one_of(st.integers(0, 8), st.sampled_from([64, 10**15, 2**64 - 1, 2**64, -1]))

expr = st.recursive(
    st.one_of(st.sampled_from(["pi", "PI", "pi2", "1e-3", "2", ".5", "3.", "1e400", "0", "theta", "", "nan"]),
              st.floats(allow_nan=True).map(repr), st.integers(-10**20, 10**20).map(str)),
    lambda inner: st.one_of(
        st.tuples(inner, st.sampled_from(["+", "-", "*", "/", "**", " ", "--", "*-"]), inner).map("".join),
        inner.map(lambda e: f"({e})"), inner.map(lambda e: f"-{e}"),
        st.integers(1, 200).map(lambda k: "(" * k + "1" + ")" * k),
        st.integers(1, 3000).map(lambda k: "(" * k)),
    max_leaves=12)

index = st.one_of(st.integers(0, 9).map(str), st.sampled_from(["+1", "-1", "", "x", "18446744073709551616", " 1"]))
operand = st.builds(lambda reg, i, close: f"{reg}[{i}{close}", st.sampled_from(["q", "c", "", "r"]), index,
                    st.sampled_from(["]", "]]", ""]))
operands = st.lists(operand, max_size=5).map(",".join)


@st.composite
def qasm_statement(draw):
    name = draw(st.sampled_from(NAMES))
    if name == "measure":
        return f"measure {draw(operand)} -> {draw(operand)};"
    params = draw(st.one_of(st.none(), st.lists(expr, max_size=4)))
    args = "" if params is None else "(" + ",".join(params) + ")"
    return f"{name}{args} {draw(operands)}{draw(st.sampled_from([';', ';;', '', ' ;']))}"


@st.composite
def qasm_program(draw):
    lines = [draw(st.sampled_from(["OPENQASM 2.0;", "", "// comment"])), 'include "qelib1.inc";']
    for _ in range(draw(st.integers(0, 3))):
        kind = draw(st.sampled_from(["qreg q[{}];", "qubit[{}] q;", "qreg q;", "creg c[{}];"]))
        lines.append(kind.format(draw(SIZES)))
        lines += draw(st.lists(qasm_statement(), max_size=12))
    eol = draw(st.sampled_from(["\n", "\r\n", "\n\u00a0"]))
    return eol.join(lines)


@st.composite
def mutated(draw, base):
    """Inserts, deletes, replaces and repeats pieces of a valid text."""
    text = draw(base)
    for _ in range(draw(st.integers(1, 8))):
        op = draw(st.sampled_from(["insert", "delete", "replace", "repeat"]))
        at = draw(st.integers(0, len(text)))
        if op == "insert":
            text = text[:at] + draw(st.text(max_size=6)) + text[at:]
        elif op == "delete":
            text = text[:at] + text[at + draw(st.integers(1, 12)):]
        elif op == "replace" and at < len(text):
            text = text[:at] + draw(st.characters()) + text[at + 1:]
        elif op == "repeat":
            piece = text[at:at + draw(st.integers(1, 20))]
            text = text[:at] + piece * draw(st.integers(2, 5)) + text[at:]
    return text


# ------------------------------------------------------------------ JSON

OP_TYPES = ["H", "X", "CNOT", "Rx", "U", "Cu", "CCX", "iSWAP", "Measure", "Barrier", "Reset", "UNITARY",
            "MeasureAll", "rx", "Input", "", "my_gate"]
scalar = st.one_of(st.none(), st.booleans(), st.integers(-2**70, 2**70), st.floats(allow_nan=False, allow_infinity=False),
                   st.text(max_size=8))
junk = st.recursive(scalar, lambda inner: st.one_of(st.lists(inner, max_size=4),
                                                    st.dictionaries(st.text(max_size=6), inner, max_size=4)),
                    max_leaves=10)
small = st.one_of(st.integers(0, 5), st.integers(0, 5), junk)


def maybe(value):
    """The value, something else of any type, or nothing (the key left out)."""
    return st.one_of(value, value, value, junk, st.just(None))


@st.composite
def json_op(draw):
    fields = [
        (draw(st.sampled_from(["op_type", "op_type", "name"])), draw(maybe(st.sampled_from(OP_TYPES)))),
        ("qubits", draw(maybe(st.lists(small, max_size=4)))),
        ("classical_bits", draw(maybe(st.lists(small, max_size=3)))),
        ("params", draw(maybe(st.lists(st.one_of(st.floats(allow_nan=False, allow_infinity=False), small),
                                       max_size=4)))),
        ("param_names", draw(maybe(st.lists(st.sampled_from(["", "theta", "phi", "θ"]), max_size=4)))),
    ]
    return shape(draw, fields)


def shape(draw, fields):
    """A record as an object (keys possibly dropped, doubled or joined by
    unknown ones) or as an array of its values in order."""
    if draw(st.integers(0, 9)) == 0:
        return [v for _, v in fields][:draw(st.integers(0, len(fields) + 1))]
    obj = [(k, v) for k, v in fields if v is not None or draw(st.booleans())]
    if draw(st.integers(0, 9)) == 0 and obj:
        obj.append(obj[draw(st.integers(0, len(obj) - 1))])  # a duplicate key
    if draw(st.booleans()):
        obj.append((draw(st.text(max_size=5)), draw(junk)))
    return obj


def dumps(value):
    """JSON text of nested (key, value) lists as objects, keeping doubled keys."""
    if isinstance(value, list) and value and all(isinstance(x, tuple) and len(x) == 2 for x in value):
        return "{" + ", ".join(f"{json.dumps(k)}: {dumps(v)}" for k, v in value) + "}"
    if isinstance(value, list):
        return "[" + ", ".join(dumps(v) for v in value) + "]"
    return json.dumps(value)


@st.composite
def json_circuit(draw):
    sizes = st.one_of(st.integers(0, 6), st.sampled_from([10**15, 2**64 - 1, 2**64, -1, 1.5]))
    meta = [("name", draw(maybe(st.text(max_size=5)))), ("target_backend", draw(maybe(st.text(max_size=5)))),
            ("optimization_level", draw(maybe(st.integers(-1, 300))))]
    fields = [
        ("n_qubits", draw(maybe(sizes))),
        ("n_cbits", draw(maybe(sizes))),
        (draw(st.sampled_from(["instructions", "gates"])), draw(maybe(st.lists(json_op(), max_size=8)))),
        ("metadata", draw(st.one_of(st.just(shape(draw, meta)), junk))),
        ("parameters", draw(maybe(st.lists(st.text(max_size=4), max_size=3)))),
    ]
    return dumps(shape(draw, fields))


@st.composite
def valid_json_text(draw):
    n = draw(st.integers(1, 4))
    d = zl.QuantumDAG(n, n)
    for _ in range(draw(st.integers(0, 6))):
        q = draw(st.integers(0, n - 1))
        kind = draw(st.sampled_from(["h", "rx", "u", "measure"]))
        if kind == "measure":
            d.add_measure(q, draw(st.integers(0, n - 1)))
        else:
            d.add_gate(kind, [q], [draw(st.sampled_from([0.5, "theta", -1e-7]))])
    return d.to_json()


deep = st.integers(1, 20000).map(lambda k: '{"n_qubits": ' + "[" * k + "]" * (k // 2))

# ------------------------------------------------------------------ driver

TARGETS = [
    ("qasm", read_qasm, st.text()),
    ("qasm", read_qasm, st.text(alphabet=st.characters(blacklist_categories=()))),  # lone surrogates too
    ("qasm", read_qasm, qasm_program()),
    ("qasm", read_qasm, mutated(qasm_program())),
    ("json", read_json, st.text()),
    ("json", read_json, junk.map(json.dumps)),
    ("json", read_json, json_circuit()),
    ("json", read_json, mutated(valid_json_text())),
    ("json", read_json, deep),
]


def run_round(round_no, examples):
    for i, (_, read, strategy) in enumerate(TARGETS):
        @seed(round_no * len(TARGETS) + i)
        @settings(max_examples=examples, deadline=None, database=None, derandomize=False,
                  phases=[Phase.generate, Phase.shrink],
                  suppress_health_check=list(HealthCheck))
        @given(strategy)
        def fuzz(text):
            read(text)

        fuzz()


PIECES = ["[", "]", "(", ")", ";", ",", "->", "{", "}", '"', ":", "0", "1", "9", "-", "+", ".", "e", "pi", " ",
          "\n", "\t", "\u00a0", "\ud800", "\x00", "null", "[[[[", "18446744073709551616", "qreg q[", "measure "]


def mutate(rng, text):
    """A few random edits; fast enough for thousands of inputs a second."""
    for _ in range(rng.randint(1, 6)):
        at = rng.randint(0, len(text))
        op = rng.randrange(5)
        if op == 0:
            text = text[:at] + rng.choice(PIECES) + text[at:]
        elif op == 1:
            text = text[:at] + text[at + rng.randint(1, 16):]
        elif op == 2 and text:
            text = text[:at] + chr(rng.randrange(0x80 if rng.random() < 0.8 else 0x3100)) + text[at + 1:]
        elif op == 3:
            text = text[:at] + text[at:at + rng.randint(1, 24)] * rng.randint(2, 4) + text[at:]
        else:
            other = rng.randint(0, len(text))
            text = text[:min(at, other)] + text[max(at, other):] + text[min(at, other):max(at, other)]
    return text


def corpus():
    """Valid texts to mutate: the example file and samples of the grammars."""
    example = Path(__file__).resolve().parents[2] / "examples" / "bell.qasm"
    qasm = [example.read_text()] if example.exists() else []
    texts = {"qasm": qasm, "json": []}

    @seed(0)
    @settings(max_examples=200, database=None, suppress_health_check=list(HealthCheck))
    @given(qasm_program(), valid_json_text())
    def collect(q, j):
        texts["qasm"].append(q)
        texts["json"].append(j)

    collect()
    return texts


def run_mutations(seconds, rng):
    texts = corpus()
    readers = {"qasm": read_qasm, "json": read_json}
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for _ in range(50):
            kind = rng.choice(["qasm", "json"])
            readers[kind](mutate(rng, rng.choice(texts[kind])))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=60.0, help="total time; about half goes to each phase")
    parser.add_argument("--examples-per-round", type=int, default=40)
    parser.add_argument("--memory-gb", type=float, default=4.0,
                        help="address-space limit, so that large register sizes fail fast")
    parser.add_argument("--skip-mid-sizes", action="store_true",
                        help="skip texts with integers from 1e5 to 1e12 (for sanitizer builds)")
    args = parser.parse_args()
    SKIP["mid_sizes"] = args.skip_mid_sizes
    if args.memory_gb > 0:  # 0 leaves the limit alone (sanitizer builds map huge shadow regions)
        limit = int(args.memory_gb * 2**30)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    faulthandler.enable()
    start = time.monotonic()
    round_no = 0
    while time.monotonic() - start < args.seconds / 2:
        run_round(round_no, args.examples_per_round)
        round_no += 1
    generated = dict(COUNTS)
    run_mutations(max(0.0, args.seconds - (time.monotonic() - start)), random.Random(1234))
    LastInput.remove()
    total = sum(COUNTS.values())
    print(f"fuzz: {total} inputs ({COUNTS['qasm']} QASM, {COUNTS['json']} JSON; "
          f"{sum(generated.values())} from the strategies in {round_no} rounds, "
          f"{total - sum(generated.values())} quick mutations) in {time.monotonic() - start:.0f} s: "
          f"every input gave a circuit or an allowed exception"
          + (f"; {SKIP['skipped']} skipped for their sizes" if SKIP["skipped"] else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
