/*
 * Keeps the bookkeeping for a pulse schedule. play appends each pulse to an instruction list and
 * moves a per-channel clock, held in a map keyed by channel name, to that pulse's end. The
 * drive-channel helpers forward to play. barrier lifts every clock in the map to the latest one.
 * duration is recomputed from the stored instructions, not from the clocks.
 */
#include "pulse/schedule.hpp"

#include <algorithm>

#include "core/error.hpp"
#include "core/format.hpp"

namespace zl::pulse {

uint64_t waveform_duration(const Waveform& waveform) {
  return std::visit([](const auto& w) { return w.duration; }, waveform);
}

std::string_view channel_prefix(ChannelKind kind) {
  switch (kind) {
    case ChannelKind::Drive: return "d";
    case ChannelKind::Control: return "u";
    case ChannelKind::Measure: return "m";
    case ChannelKind::Acquire: return "a";
  }
  // Reached only for a value outside the four listed kinds.
  return "?";
}

std::string channel_name(ChannelKind kind, uint64_t qubit) {
  return std::string(channel_prefix(kind)) + std::to_string(qubit);
}

PulseSchedule::PulseSchedule(std::string name) : name_(std::move(name)) {}

void PulseSchedule::play(const Waveform& waveform, ChannelKind kind, uint64_t qubit, std::optional<uint64_t> at) {
  std::string channel = channel_name(kind, qubit);
  const auto known = channel_times_.find(channel);
  // The start is the explicit time when one is given, otherwise the channel's clock, or 0 for a
  // channel not yet in the map.
  const uint64_t start = at ? *at : known == channel_times_.end() ? 0 : known->second;
  const uint64_t length = waveform_duration(waveform);
  uint64_t end = 0;
  // Fails only when start + length passes 2^64 - 1. Start UINT64_MAX - 1 with length 2 throws
  // before anything is changed, while length 1 gives end UINT64_MAX and is accepted.
  if (__builtin_add_overflow(start, length, &end)) {
    throw core::ValueError(core::fmt("A pulse of duration {} starting at {} on channel {} ends past the last time step",
                                     length, start, channel));
  }
  // The clock is only set once the instruction is safely stored.
  auto [slot, inserted] = channel_times_.try_emplace(std::move(channel), 0);
  try {
    instructions_.push_back({waveform, start, qubit, kind});
  } catch (...) {
    // The entry is removed only if this call created it, so a failed push leaves the map exactly
    // as it was.
    if (inserted) channel_times_.erase(slot);
    throw;
  }
  // The clock takes the pulse's end even when that end is earlier. A pulse at 5 on a clock of 510
  // sets the clock to 15.
  slot->second = end;
}

void PulseSchedule::play_gaussian(uint64_t qubit, uint64_t duration, double sigma, double amp) {
  // The struct order is duration, amp, sigma, while the parameters arrive as sigma, amp.
  play(Gaussian{duration, amp, sigma}, ChannelKind::Drive, qubit);
}

void PulseSchedule::play_drag(uint64_t qubit, uint64_t duration, double sigma, double amp, double beta) {
  play(Drag{duration, amp, sigma, beta}, ChannelKind::Drive, qubit);
}

void PulseSchedule::play_square(uint64_t qubit, uint64_t duration, double amp) {
  play(Square{duration, amp}, ChannelKind::Drive, qubit);
}

void PulseSchedule::barrier() {
  uint64_t latest = 0;
  // One pass finds the maximum and a second pass writes it. Channels not yet in the map are not
  // created.
  for (const auto& [name, time] : channel_times_) latest = std::max(latest, time);
  for (auto& [name, time] : channel_times_) time = latest;
}

std::vector<std::string> PulseSchedule::channels() const {
  std::vector<std::string> out;
  out.reserve(channel_times_.size());
  for (const auto& [name, time] : channel_times_) out.push_back(name);
  return out;
}

uint64_t PulseSchedule::duration() const {
  uint64_t latest = 0;
  // start + duration cannot wrap here, because play refused every pulse whose end did not fit.
  for (const auto& inst : instructions_) latest = std::max(latest, inst.start + waveform_duration(inst.waveform));
  return latest;
}

std::string PulseSchedule::repr() const {
  return core::fmt("PulseSchedule(name='{}', duration={}, instructions={})", name_, duration(), instructions_.size());
}

}  // namespace zl::pulse
