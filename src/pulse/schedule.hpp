// Pulse schedules: timed pulses on named per-qubit channels, each channel
// with its own clock.  Only the bookkeeping; no samples are computed.
// Times and durations are in device time steps.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zl::pulse {

// Parameters are kept as given; only the duration enters any computation.
struct Gaussian {
  uint64_t duration;
  double amp;
  double sigma;
};

struct Drag {
  uint64_t duration;
  double amp;
  double sigma;
  double beta;
};

struct Square {
  uint64_t duration;
  double amp;
};

using Waveform = std::variant<Gaussian, Drag, Square>;

uint64_t waveform_duration(const Waveform& waveform);

// Channel names are the kind's prefix ("d", "u", "m", "a") and the qubit.
enum class ChannelKind : uint8_t { Drive, Control, Measure, Acquire };

std::string_view channel_prefix(ChannelKind kind);
std::string channel_name(ChannelKind kind, uint64_t qubit);

struct PulseInstruction {
  Waveform waveform;
  uint64_t start;
  uint64_t qubit;
  ChannelKind channel;
};

// Python class doc: "Python wrapper around pulse schedules."
class PulseSchedule {
 public:
  explicit PulseSchedule(std::string name);

  // Appends at `at`, or at the channel's clock, and moves the clock to the
  // pulse's end.  ValueError, with nothing changed, when that end does not
  // fit in 64 bits.
  void play(const Waveform& waveform, ChannelKind kind, uint64_t qubit, std::optional<uint64_t> at = {});

  // Drive-channel forms, in the Python argument order.
  // Python doc: "Play a Gaussian pulse on a drive channel."
  void play_gaussian(uint64_t qubit, uint64_t duration, double sigma, double amp);
  // Python doc: "Play a DRAG pulse on a drive channel."
  void play_drag(uint64_t qubit, uint64_t duration, double sigma, double amp, double beta);
  // Python doc: "Play a square pulse."
  void play_square(uint64_t qubit, uint64_t duration, double amp);

  // Brings every channel used so far to the latest clock; adds no channel
  // and records no instruction.  Python doc: "Barrier all channels."
  void barrier();

  // Used channels, sorted by byte order ("d10" before "d2").
  std::vector<std::string> channels() const;
  // Latest end of any instruction; clocks moved only by barriers do not count.
  uint64_t duration() const;
  uint64_t n_instructions() const { return instructions_.size(); }

  const std::string& name() const { return name_; }
  const std::vector<PulseInstruction>& instructions() const { return instructions_; }
  // A channel absent from the map is at time 0.
  const std::map<std::string, uint64_t>& channel_times() const { return channel_times_; }

  // "PulseSchedule(name='{}', duration={}, instructions={})"
  std::string repr() const;

 private:
  std::string name_;
  std::vector<PulseInstruction> instructions_;
  std::map<std::string, uint64_t> channel_times_;
};

}  // namespace zl::pulse
