// PulseSchedule: plays drive-channel pulses at each channel's clock.
#include "pulse/schedule.hpp"
#include "python/class.hpp"
#include "python/register.hpp"

namespace zl::py {

using pulse::PulseSchedule;

// The name under which PulseSchedule is exposed to Python.
template <>
struct ClassName<PulseSchedule> {
  static constexpr const char* value = "PulseSchedule";
};

namespace {

// The text before "--" is the constructor's text signature for inspect.
constexpr char kClassDoc[] =
    "PulseSchedule(name)\n--\n\n"
    "Python wrapper around pulse schedules.";
PulseSchedule make(Args& a) { return PulseSchedule(a.get<std::string>(0)); }

constexpr char kPlayGaussian[] =
    "play_gaussian($self, qubit, duration, sigma, amp)\n--\n\n"
    "Play a Gaussian pulse on a drive channel.";
// Each play method converts its arguments in order, calls the schedule method of the same name and
// returns None.
PyObject* play_gaussian(PulseSchedule& s, Args& a) {
  const auto [qubit, duration, sigma, amp] = a.get_each<uint64_t, uint64_t, double, double>();
  s.play_gaussian(qubit, duration, sigma, amp);
  return none();
}

constexpr char kPlayDrag[] =
    "play_drag($self, qubit, duration, sigma, amp, beta)\n--\n\n"
    "Play a DRAG pulse on a drive channel.";
// Same as play_gaussian, with beta read as a fifth argument.
PyObject* play_drag(PulseSchedule& s, Args& a) {
  const auto [qubit, duration, sigma, amp, beta] =
      a.get_each<uint64_t, uint64_t, double, double, double>();
  s.play_drag(qubit, duration, sigma, amp, beta);
  return none();
}

constexpr char kPlaySquare[] =
    "play_square($self, qubit, duration, amp)\n--\n\n"
    "Play a square pulse.";
// No sigma here: a square pulse takes only a duration and an amplitude.
PyObject* play_square(PulseSchedule& s, Args& a) {
  const auto [qubit, duration, amp] = a.get_each<uint64_t, uint64_t, double>();
  s.play_square(qubit, duration, amp);
  return none();
}

constexpr char kBarrier[] =
    "barrier($self)\n--\n\n"
    "Barrier all channels.";
// The Args parameter goes unused but keeps the signature every method in the table shares.
PyObject* barrier(PulseSchedule& s, Args&) {
  s.barrier();
  return none();
}

// These doc strings hold only the text signature, so help() shows the signature with no further
// text.
constexpr char kChannels[] = "channels($self)\n--\n\n";
// Getters take the schedule by const reference, so calling them never changes it.
PyObject* channels(const PulseSchedule& s, Args&) { return to_py(s.channels()); }

constexpr char kDuration[] = "duration($self)\n--\n\n";
PyObject* duration(const PulseSchedule& s, Args&) { return to_py(s.duration()); }

constexpr char kNInstructions[] = "n_instructions($self)\n--\n\n";
PyObject* n_instructions(const PulseSchedule& s, Args&) { return to_py(s.n_instructions()); }

// The Python repr is the schedule's own repr text, unchanged.
std::string repr_of(const PulseSchedule& s) { return s.repr(); }

}  // namespace

void register_pulse_schedule(PyObject* m) {
  static PyMethodDef methods[] = {
      method<kPlayGaussian, play_gaussian>(),
      method<kPlayDrag, play_drag>(),
      method<kPlaySquare, play_square>(),
      method<kBarrier, barrier>(),
      method<kChannels, channels>(),
      method<kDuration, duration>(),
      method<kNInstructions, n_instructions>(),
      {},
  };
  // Registered with a constructor, unlike QECCode, so PulseSchedule(name) can be called from
  // Python.
  add_class<PulseSchedule>(
      m, ClassSpec{kClassDoc, methods, construct<PulseSchedule, kClassDoc, make>,
                   repr<PulseSchedule, repr_of>});
}

}  // namespace zl::py
