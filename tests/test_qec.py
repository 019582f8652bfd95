import inspect
import random

import numpy as np
import pytest

import _zl_core
from _zl_core import MWPMDecoder, QECCode, UnionFindDecoder

DECODERS = [MWPMDecoder, UnionFindDecoder]


def residual_syndrome(syndrome_qubit_map, syndrome, corrections):
    """The syndrome left after applying `corrections` to the error behind `syndrome`."""
    flipped = set()
    for qubit, letter in corrections:
        assert letter == "X"
        flipped ^= {qubit}
    return [
        (bit != 0) ^ (len(flipped.intersection(watched)) % 2 == 1)
        for bit, watched in zip(syndrome, syndrome_qubit_map)
    ]


# ---------------------------------------------------------------- codes


@pytest.mark.parametrize(
    "code, code_type, n_data, n_ancilla, distance",
    [
        (QECCode.repetition(3), "repetition", 3, 2, 3),
        (QECCode.repetition(5), "repetition", 5, 4, 5),
        (QECCode.surface(3), "surface", 9, 6, 3),
        (QECCode.surface(5), "surface", 25, 20, 5),
        (QECCode.steane(), "steane", 7, 6, 3),
    ],
)
def test_code_sizes(code, code_type, n_data, n_ancilla, distance):
    assert code.code_type() == code_type
    assert code.n_data() == n_data
    assert code.n_ancilla() == n_ancilla
    assert code.distance() == distance
    assert code.total_qubits() == n_data + n_ancilla
    assert repr(code) == (
        f"QECCode(type='{code_type}', n_data={n_data}, n_ancilla={n_ancilla}, distance={distance})"
    )


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda: QECCode.repetition(2), "Repetition code needs n >= 3"),
        (lambda: QECCode.repetition(0), "Repetition code needs n >= 3"),
        (lambda: QECCode.surface(4), "Distance must be odd >= 3"),
        (lambda: QECCode.surface(1), "Distance must be odd >= 3"),
        (lambda: QECCode.surface(0), "Distance must be odd >= 3"),
    ],
)
def test_invalid_code_sizes_are_fatal(make, message):
    try:
        make()
    except Exception:  # noqa: BLE001 - the fatal error must not land here
        pytest.fail("a fatal error was caught by `except Exception`")
    except BaseException as error:
        assert isinstance(error, _zl_core.FatalError)
        assert str(error) == message
    else:
        pytest.fail("no error raised")


@pytest.mark.parametrize(
    "name, signature, doc",
    [
        ("repetition", "(n)", "Create a repetition code."),
        ("surface", "(distance)", "Create a surface code."),
        ("steane", "()", "Create a Steane [[7,1,3]] code."),
        ("n_data", "()", None),
        ("n_ancilla", "()", None),
        ("distance", "()", None),
        ("code_type", "()", None),
        ("total_qubits", "()", None),
    ],
)
def test_code_signatures_and_docs(name, signature, doc):
    bound = getattr(QECCode.steane(), name)
    assert str(inspect.signature(bound)) == signature
    if doc is not None:
        assert bound.__doc__ == doc


def test_code_class_has_no_constructor():
    assert QECCode.__doc__ == "Python wrapper around QEC codes."
    with pytest.raises(TypeError):
        QECCode()


@pytest.mark.parametrize(
    "call, exc, match",
    [
        (lambda: QECCode.repetition(-3), OverflowError, None),
        (lambda: QECCode.surface("3"), TypeError, "^argument 'distance': "),
        (lambda: QECCode.repetition(3.0), TypeError, "^argument 'n': "),
        (lambda: QECCode.repetition(2**64 - 1), ValueError, "too large"),
        (lambda: QECCode.surface(2**33 + 1), ValueError, "too large"),
    ],
)
def test_code_argument_errors(call, exc, match):
    with pytest.raises(exc, match=match):
        call()


# ------------------------------------------------------------- decoders


@pytest.mark.parametrize("cls", DECODERS)
def test_decoder_signatures(cls):
    assert str(inspect.signature(cls)) == "(n_data, syndrome_qubit_map)"
    assert str(inspect.signature(cls.for_repetition)) == "(n)"
    assert str(inspect.signature(cls.for_repetition(3).decode)) == "(syndrome)"


@pytest.mark.parametrize(
    "cls, syndrome, expected",
    [
        (MWPMDecoder, [0, 1, 1, 0], [(2, "X")]),
        (MWPMDecoder, [1, 0, 0, 0], [(0, "X")]),
        (MWPMDecoder, [0, 0, 0, 1], [(4, "X")]),
        (MWPMDecoder, [1, 0, 0, 1], [(1, "X"), (2, "X"), (3, "X")]),
        # 0 and 1 pair first; 2 goes to its nearer (right) end.
        (MWPMDecoder, [1, 1, 1, 0], [(1, "X"), (3, "X"), (4, "X")]),
        (MWPMDecoder, [0, 0, 0, 0], []),
        (MWPMDecoder, [], []),
        (UnionFindDecoder, [1, 1, 1, 0], [(0, "X"), (2, "X")]),
        (UnionFindDecoder, [0, 1, 1, 0], [(2, "X")]),
        (UnionFindDecoder, [1, 0, 0, 1], [(0, "X"), (4, "X")]),
        (UnionFindDecoder, [0, 0, 0, 0], []),
        # Bits past the map carry nothing.
        (MWPMDecoder, [0, 0, 0, 0, 1, 1, 1], []),
        (UnionFindDecoder, [0, 0, 0, 1, 1, 1], [(4, "X")]),
    ],
)
def test_repetition_decoding(cls, syndrome, expected):
    corrections = cls.for_repetition(5).decode(syndrome)
    assert sorted(corrections) == sorted(expected)
    assert all(type(q) is int and type(letter) is str for q, letter in corrections)


@pytest.mark.parametrize("cls", DECODERS)
@pytest.mark.parametrize(
    "syndrome_qubit_map",
    [
        [[i, i + 1] for i in range(8)],
        # Entries in any order, with extra qubits watched by one bit only.
        [[1, 0], [2, 1, 10], [3, 2], [11, 4, 3], [4, 5]],
        [[0, 1]],
    ],
)
def test_corrections_clear_random_syndromes(cls, syndrome_qubit_map):
    decoder = cls(12, syndrome_qubit_map)
    rng = random.Random(2024)
    m = len(syndrome_qubit_map)
    for _ in range(200):
        syndrome = [rng.choice([0, 0, 1, 7, 255]) for _ in range(m)]
        corrections = decoder.decode(syndrome)
        assert not any(residual_syndrome(syndrome_qubit_map, syndrome, corrections))


@pytest.mark.parametrize("cls", DECODERS)
def test_corrections_clear_repetition_syndromes_of_every_size(cls):
    rng = random.Random(5)
    for n in range(2, 12):
        decoder = cls.for_repetition(n)
        chain = [[i, i + 1] for i in range(n - 1)]
        for _ in range(50):
            syndrome = [rng.randrange(2) for _ in range(n - 1)]
            assert not any(residual_syndrome(chain, syndrome, decoder.decode(syndrome)))


@pytest.mark.parametrize("cls", DECODERS)
def test_missing_map_entries_give_no_correction(cls):
    decoder = cls(3, [[0, 1], []])
    assert decoder.decode([1, 1]) == []


@pytest.mark.parametrize("cls", DECODERS)
def test_repetition_sizes_at_the_edge(cls):
    with pytest.raises(ValueError, match="n >= 1"):
        cls.for_repetition(0)
    # One data qubit: no checks, nothing to decode.
    assert cls.for_repetition(1).decode([1, 1]) == []


@pytest.mark.parametrize("cls", DECODERS)
@pytest.mark.parametrize(
    "syndrome",
    [(0, 1, 1, 0), range(0, 2), np.array([0, 1, 1, 0], dtype=np.uint8), np.array([0, 1, 1, 0])],
)
def test_syndrome_accepts_sequences(cls, syndrome):
    expected = cls.for_repetition(5).decode(list(syndrome))
    assert cls.for_repetition(5).decode(syndrome) == expected


@pytest.mark.parametrize("cls", DECODERS)
@pytest.mark.parametrize(
    "call, exc, match",
    [
        (lambda cls: cls.for_repetition(3).decode([0, 256]), OverflowError, None),
        (lambda cls: cls.for_repetition(3).decode([0, -1]), OverflowError, None),
        (lambda cls: cls.for_repetition(3).decode("01"), TypeError, "^argument 'syndrome': "),
        (lambda cls: cls.for_repetition(3).decode([0.5]), TypeError, "^argument 'syndrome': "),
        (lambda cls: cls.for_repetition(-1), OverflowError, None),
        (lambda cls: cls.for_repetition(2**64 - 1), ValueError, "too large"),
        (lambda cls: cls(-1, "ab"), OverflowError, None),  # converted in order
        (lambda cls: cls(2, "ab"), TypeError, "^argument 'syndrome_qubit_map': "),
        (lambda cls: cls(2, [0, 1]), TypeError, "^argument 'syndrome_qubit_map': "),
        (lambda cls: cls(2, [[0, -1]]), OverflowError, None),
        (lambda cls: cls(n_data=2), TypeError, "missing 1 required positional argument"),
    ],
)
def test_decoder_argument_errors(cls, call, exc, match):
    with pytest.raises(exc, match=match):
        call(cls)


def test_keyword_construction():
    decoder = UnionFindDecoder(syndrome_qubit_map=[[0, 1], [1, 2]], n_data=3)
    assert decoder.decode(syndrome=[1, 1]) == [(1, "X")]
