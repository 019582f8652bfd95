import inspect

import numpy as np
import pytest

from _zl_core import PulseSchedule

LAST_TIME = 2**64 - 1


def state(schedule):
    return schedule.duration(), schedule.n_instructions(), schedule.channels()


@pytest.mark.parametrize(
    "name, signature, doc",
    [
        ("play_gaussian", "(qubit, duration, sigma, amp)", "Play a Gaussian pulse on a drive channel."),
        ("play_drag", "(qubit, duration, sigma, amp, beta)", "Play a DRAG pulse on a drive channel."),
        ("play_square", "(qubit, duration, amp)", "Play a square pulse."),
        ("barrier", "()", "Barrier all channels."),
        ("channels", "()", None),
        ("duration", "()", None),
        ("n_instructions", "()", None),
    ],
)
def test_signatures_and_docs(name, signature, doc):
    bound = getattr(PulseSchedule("s"), name)
    assert str(inspect.signature(bound)) == signature
    if doc is not None:
        assert bound.__doc__ == doc


def test_class_signature_and_doc():
    assert str(inspect.signature(PulseSchedule)) == "(name)"
    assert PulseSchedule.__doc__ == "Python wrapper around pulse schedules."


@pytest.mark.parametrize("name", ["x", "", "cal 'q0'", "ünï"])
def test_new_schedule(name):
    schedule = PulseSchedule(name)
    assert state(schedule) == (0, 0, [])
    assert repr(schedule) == f"PulseSchedule(name='{name}', duration=0, instructions=0)"
    assert PulseSchedule(name=name).n_instructions() == 0


def test_pulses_on_one_channel_follow_each_other():
    schedule = PulseSchedule("x")
    assert schedule.play_gaussian(0, 160, 40.0, 0.5) is None
    schedule.play_square(0, 100, 0.2)
    assert state(schedule) == (260, 2, ["d0"])
    assert repr(schedule) == "PulseSchedule(name='x', duration=260, instructions=2)"


def test_barrier_brings_channels_to_the_latest_clock():
    schedule = PulseSchedule("x")
    schedule.play_drag(0, 160, 40.0, 0.5, 0.1)
    schedule.play_square(1, 50, 0.2)
    assert schedule.duration() == 160
    assert schedule.barrier() is None
    schedule.play_square(1, 10, 0.2)  # starts at 160, not 50
    assert state(schedule) == (170, 3, ["d0", "d1"])
    # A channel first used after the barrier starts at 0.
    schedule.play_square(2, 5, 0.2)
    assert state(schedule) == (170, 4, ["d0", "d1", "d2"])


def test_barrier_alone_changes_nothing_visible():
    schedule = PulseSchedule("x")
    schedule.barrier()
    assert state(schedule) == (0, 0, [])
    schedule.play_square(2, 100, 0.3)
    schedule.barrier()
    assert state(schedule) == (100, 1, ["d2"])


def test_clock_moved_by_barrier_alone_does_not_count():
    schedule = PulseSchedule("x")
    schedule.play_square(0, 300, 0.1)
    schedule.play_square(1, 10, 0.1)
    schedule.barrier()
    schedule.play_square(0, 0, 0.1)
    assert schedule.duration() == 300


def test_channels_sort_by_text():
    schedule = PulseSchedule("x")
    for qubit in (2, 10, 2, 1):
        schedule.play_gaussian(qubit, 20, 5.0, 0.1)
    assert schedule.channels() == ["d1", "d10", "d2"]


def test_zero_duration_pulse_adds_channel_without_moving_clocks():
    schedule = PulseSchedule("x")
    schedule.play_square(0, 40, 0.1)
    schedule.play_square(3, 0, 0.1)
    assert state(schedule) == (40, 2, ["d0", "d3"])
    schedule.play_square(0, 0, 0.1)
    schedule.play_square(0, 10, 0.1)
    assert state(schedule) == (50, 4, ["d0", "d3"])
    schedule.barrier()
    schedule.play_square(3, 1, 0.1)  # the barrier moved d3 to 50
    assert schedule.duration() == 51


def test_clock_overflow_is_refused_without_change():
    schedule = PulseSchedule("x")
    schedule.play_square(0, LAST_TIME, 0.1)
    with pytest.raises(ValueError, match="ends past the last time step"):
        schedule.play_square(0, 1, 0.1)
    assert state(schedule) == (LAST_TIME, 1, ["d0"])
    schedule.play_square(0, 0, 0.1)
    assert schedule.n_instructions() == 2


def test_numeric_conversions():
    schedule = PulseSchedule("x")
    schedule.play_drag(np.uint8(1), np.int64(20), np.float32(4.0), 1, True)
    schedule.play_gaussian(qubit=True, duration=5, sigma=np.float64(1.5), amp=0)
    assert state(schedule) == (25, 2, ["d1"])  # True is qubit 1: the same channel


@pytest.mark.parametrize(
    "call, exc, match",
    [
        (lambda s: s.play_square(-1, 10, 0.1), OverflowError, None),
        (lambda s: s.play_square(0, -10, 0.1), OverflowError, None),
        (lambda s: s.play_square(0, 2**64, 0.1), OverflowError, None),
        (lambda s: s.play_square(0, 10.0, 0.1), TypeError, "^argument 'duration': "),
        (lambda s: s.play_gaussian(0, 10, "1", 0.1), TypeError, "^argument 'sigma': "),
        (lambda s: s.play_gaussian(0, 10, 1.0, None), TypeError, "^argument 'amp': "),
        (lambda s: s.play_drag(0, 10, 1.0, 0.1, [0.1]), TypeError, "^argument 'beta': "),
        (lambda s: s.play_square("0", 10, 0.1), TypeError, "^argument 'qubit': "),
        # The first bad argument is the one reported.
        (lambda s: s.play_square(-1, "x", 0.1), OverflowError, None),
        (lambda s: s.play_square(0, 10), TypeError, "missing 1 required positional argument: 'amp'"),
        (lambda s: s.barrier(0), TypeError, "takes 0 positional arguments but 1 was given"),
    ],
)
def test_argument_errors_leave_schedule_unchanged(call, exc, match):
    schedule = PulseSchedule("x")
    schedule.play_square(0, 7, 0.1)
    with pytest.raises(exc, match=match):
        call(schedule)
    assert state(schedule) == (7, 1, ["d0"])


@pytest.mark.parametrize("name", [None, 3, b"x", ["x"]])
def test_name_must_be_str(name):
    with pytest.raises(TypeError, match="^argument 'name': "):
        PulseSchedule(name)
