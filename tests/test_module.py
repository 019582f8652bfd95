"""The module surface: registration, conventions, conversions, exceptions."""

import inspect
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import _zl_core as zl


def test_module_attributes():
    assert zl.__doc__ == "The Python module exposed to Python."
    assert zl.__version__ == "0.1.12"
    assert zl.gpu_available() is False
    assert zl.gpu_diagnose() == "GPU feature not compiled"
    assert zl.QuantumDAG.gpu_available() is False


def test_registration_order_is_kept():
    order = ["QuantumDAG", "GateSequence", "MPSState", "State", "StabilizerTableau", "pauli_twirl",
             "pauli_twirl_circuit", "Compiler", "CouplingMap", "Router", "PulseSchedule", "QECCode",
             "MWPMDecoder", "UnionFindDecoder", "gpu_available", "gpu_diagnose", "hamiltonian_expval",
             "rss_bytes", "__version__"]
    present = [name for name in vars(zl) if name in order]
    assert present == [name for name in order if name in present]


def test_rss_bytes():
    rss = zl.rss_bytes()
    assert rss > 0 and rss % 4096 == 0


def test_rss_bytes_without_statm(tmp_path):
    # In a mount namespace without /proc the function reports 0; emulate by
    # running under an interpreter that hides the file when unshare exists.
    script = textwrap.dedent("""
        import _zl_core, os
        print(_zl_core.rss_bytes())
    """)
    probe = subprocess.run(["unshare", "-rm", "sh", "-c", "mount -t tmpfs none /proc && " +
                            f"{sys.executable} -c '{script}'"], capture_output=True, text=True,
                           env={"PYTHONPATH": ":".join(sys.path)})
    if probe.returncode != 0:
        pytest.skip("cannot hide /proc here")
    assert probe.stdout.strip() == "0"


def test_signatures_from_docstrings():
    sig = inspect.signature(zl.QuantumDAG.add_gate)
    assert list(sig.parameters) == ["self", "gate_name", "qubits", "params"]
    assert str(inspect.signature(zl.QuantumDAG(1, 0).add_gate)) == "(gate_name, qubits, params)"
    assert str(inspect.signature(zl.QuantumDAG)) == "(n_qubits, n_cbits)"
    assert str(inspect.signature(zl.rss_bytes)) == "()"
    assert zl.QuantumDAG.depth.__doc__ == "Get the circuit depth."
    assert str(inspect.signature(zl.QuantumDAG.gpu_available)) == "()"
    for name, member in vars(zl.QuantumDAG).items():
        if callable(member) and not name.startswith("__"):
            inspect.signature(member)  # every method has one


@pytest.mark.parametrize("call, message", [
    (lambda d: d.add_gate("h", [0]), "QuantumDAG.add_gate() missing 1 required positional argument: 'params'"),
    (lambda d: d.add_gate("h"), "QuantumDAG.add_gate() missing 2 required positional arguments: 'qubits' and 'params'"),
    (lambda d: d.add_gate(), "QuantumDAG.add_gate() missing 3 required positional arguments: 'gate_name', 'qubits', and 'params'"),
    (lambda d: d.add_gate("h", [0], [], qubits=[1]), "QuantumDAG.add_gate() got multiple values for argument 'qubits'"),
    (lambda d: d.add_gate("h", [0], [], colour=1), "QuantumDAG.add_gate() got an unexpected keyword argument 'colour'"),
    (lambda d: d.add_gate("h", [0], [], 4), "QuantumDAG.add_gate() takes 3 positional arguments but 4 were given"),
    (lambda d: d.depth(1), "QuantumDAG.depth() takes 0 positional arguments but 1 was given"),
    (lambda d: zl.QuantumDAG(2), "QuantumDAG.__new__() missing 1 required positional argument: 'n_cbits'"),
])
def test_argument_parsing_errors(call, message):
    with pytest.raises(TypeError) as info:
        call(zl.QuantumDAG(2, 1))
    assert str(info.value) == message


def test_keywords_are_accepted():
    d = zl.QuantumDAG(n_qubits=2, n_cbits=0)
    d.add_gate(params=[0.5], qubits=[1], gate_name="rx")
    assert d.gate_count() == 1


def test_conversion_errors():
    d = zl.QuantumDAG(2, 0)
    with pytest.raises(OverflowError):
        d.add_gate("h", [-1], [])
    with pytest.raises(OverflowError):
        zl.QuantumDAG(-1, 0)
    with pytest.raises(TypeError, match=r"^argument 'qubits': "):
        d.add_gate("h", "01", [])
    with pytest.raises(TypeError, match=r"^argument 'qubits': "):
        d.add_gate("h", 3, [])
    with pytest.raises(TypeError, match=r"^argument 'gate_name': "):
        d.add_gate(7, [0], [])
    with pytest.raises(TypeError, match=r"^argument 'n_qubits': "):
        zl.QuantumDAG(2.0, 0)
    with pytest.raises(TypeError, match=r"^argument 'values': "):
        d.bind({"a": "b"})
    with pytest.raises(TypeError, match=r"^argument 'values': "):
        d.bind([("a", 1.0)])
    with pytest.raises(TypeError, match="'ndarray' object cannot be converted"):
        d.add_unitary([0], np.eye(2))  # float64, not complex128
    # Sequences other than lists are accepted.
    d.add_gate("cx", (0, 1), ())
    d.add_gate("h", range(1), [])
    d.add_gate("x", np.array([1], dtype=np.uint64), [])
    assert d.gate_count() == 3


def test_fatal_errors_are_base_exceptions_and_leave_the_object_usable():
    d = zl.QuantumDAG(2, 0)
    d.add_gate("h", [0], [])
    caught = None
    try:
        try:
            d.add_gate("h", [2], [])
        except Exception:  # noqa: BLE001 - must not catch it
            pytest.fail("a fatal error was caught by 'except Exception'")
    except BaseException as exc:  # noqa: B036
        caught = exc
    assert isinstance(caught, zl.FatalError)
    assert not isinstance(caught, Exception)
    assert str(caught) == "Qubit 2 out of range (circuit has 2 qubits)"
    assert d.gate_count() == 1
    d.add_gate("x", [1], [])
    assert d.gate_count() == 2


def test_method_error_falls_back_to_runtime_error():
    # The package's MethodError when importable, RuntimeError otherwise;
    # checked in a fresh interpreter without the package on the path.
    script = textwrap.dedent("""
        import sys
        sys.modules['zorlith'] = None  # import of zorlith.* fails
        import _zl_core
        d = _zl_core.QuantumDAG(1, 0)
        d.add_gate('rx', [0], ['a'])
        if not hasattr(d, 'adjoint_grad'):
            print('skip')
        else:
            try:
                d.adjoint_grad([([3], 1.0, 0.0)], {})
            except RuntimeError as e:
                print(type(e).__name__, e)
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         env={"PYTHONPATH": ":".join(sys.path)})
    if out.stdout.strip() == "skip":
        pytest.skip("no method raises MethodError yet")
    assert out.stdout.startswith("RuntimeError no value provided for parameter(s): a.")


def test_borrow_flags_refuse_reentrant_access():
    d = zl.QuantumDAG(2, 0)

    class ReadsWhileWriting:
        def __index__(self):
            d.depth()  # a shared borrow during add_gate's exclusive one
            return 0

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        d.add_gate("rx", [ReadsWhileWriting()], [0.5])

    class WritesWhileReading:
        def __float__(self):
            d.add_gate("h", [0], [])  # an exclusive borrow during bind's shared one
            return 1.0

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        d.bind({"a": WritesWhileReading()})
    assert d.gate_count() == 0
    d.add_gate("h", [0], [])  # both borrows were released
    assert d.gate_count() == 1
