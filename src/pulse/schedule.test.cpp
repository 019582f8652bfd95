/*
 * Tests PulseSchedule through its public calls. The cases cover an empty schedule, per-channel
 * clocks with and without explicit starts, barriers, channel naming and order, zero-length pulses,
 * and refusal of pulses whose end would overflow 64 bits.
 */
#include "pulse/schedule.hpp"

#include <gtest/gtest.h>

#include "core/error.hpp"

namespace zl::pulse {
namespace {

using Names = std::vector<std::string>;

TEST(PulseSchedule, EmptySchedule) {
  PulseSchedule s("x");
  EXPECT_EQ(s.duration(), 0u);
  EXPECT_TRUE(s.channels().empty());
  EXPECT_EQ(s.n_instructions(), 0u);
  EXPECT_EQ(s.repr(), "PulseSchedule(name='x', duration=0, instructions=0)");
  // A barrier on a schedule with no channels adds none.
  s.barrier();
  EXPECT_EQ(s.duration(), 0u);
  EXPECT_TRUE(s.channels().empty());
}

TEST(PulseSchedule, EachChannelKeepsItsOwnClock) {
  PulseSchedule s("cal");
  s.play_gaussian(0, 160, 40.0, 0.5);
  s.play_square(0, 100, 0.2);
  s.play_square(3, 30, 0.1);
  ASSERT_EQ(s.n_instructions(), 3u);
  const auto& in = s.instructions();
  // The second pulse on d0 starts at 160, where the 160-step Gaussian ends, while the pulse on d3
  // starts from its own clock at 0.
  EXPECT_EQ(in[1].start, 160u);
  EXPECT_EQ(in[2].start, 0u);
  EXPECT_EQ(in[2].qubit, 3u);
  EXPECT_EQ(in[2].channel, ChannelKind::Drive);
  const auto& g = std::get<Gaussian>(in[0].waveform);
  EXPECT_EQ(g.duration, 160u);
  EXPECT_EQ(g.sigma, 40.0);
  EXPECT_EQ(g.amp, 0.5);
  // The latest end is 160 + 100 = 260 on d0.
  EXPECT_EQ(s.duration(), 260u);
  EXPECT_EQ(s.channels(), (Names{"d0", "d3"}));
  EXPECT_EQ(s.repr(), "PulseSchedule(name='cal', duration=260, instructions=3)");

  // An explicit start sets the clock to that pulse's end, earlier or later.
  s.play(Square{10, 0.3}, ChannelKind::Drive, 0, 500);
  EXPECT_EQ(s.channel_times().at("d0"), 510u);
  s.play(Square{10, 0.3}, ChannelKind::Drive, 0, 5);
  EXPECT_EQ(s.channel_times().at("d0"), 15u);
  // The clock was moved back to 15, but duration is the largest instruction end, which is still
  // 510.
  EXPECT_EQ(s.duration(), 510u);
}

TEST(PulseSchedule, BarrierAlignsTheChannelsInUse) {
  PulseSchedule s("b");
  s.play_drag(0, 160, 40.0, 0.5, 0.1);
  s.play_square(1, 50, 0.2);
  s.barrier();
  // Before the barrier d0 was at 160 and d1 at 50; the barrier lifts both to 160.
  EXPECT_EQ(s.channel_times(), (std::map<std::string, uint64_t>{{"d0", 160}, {"d1", 160}}));
  s.play_square(1, 10, 0.2);
  EXPECT_EQ(s.instructions().back().start, 160u);
  // The last pulse runs from 160 to 160 + 10 = 170.
  EXPECT_EQ(s.duration(), 170u);
  EXPECT_EQ(s.n_instructions(), 3u);
  EXPECT_EQ(std::get<Drag>(s.instructions()[0].waveform).beta, 0.1);

  // Clocks moved by a barrier alone do not lengthen the schedule, and
  // channels first used after it start from 0.
  s.barrier();
  // This barrier moves d0 from 160 to 170 without recording an instruction, so duration stays 170.
  EXPECT_EQ(s.duration(), 170u);
  s.play_square(7, 5, 0.2);
  // d7 was not in the map when the barrier ran, so it starts at 0.
  EXPECT_EQ(s.instructions().back().start, 0u);
}

TEST(PulseSchedule, ChannelNamesAndZeroLengthPulses) {
  PulseSchedule s("n");
  s.play_square(2, 100, 0.1);
  s.play_square(10, 0, 0.1);
  // Names sort bytewise, and '1' comes before '2'.
  EXPECT_EQ(s.channels(), (Names{"d10", "d2"}));
  // A zero-length pulse still creates its channel, here at clock 0.
  EXPECT_EQ(s.channel_times().at("d10"), 0u);
  s.play(Square{0, 0.1}, ChannelKind::Drive, 2);
  // It starts at d2's clock of 100 and leaves that clock unchanged, since 100 + 0 = 100.
  EXPECT_EQ(s.instructions().back().start, 100u);
  EXPECT_EQ(s.channel_times().at("d2"), 100u);
  EXPECT_EQ(s.duration(), 100u);
  EXPECT_EQ(s.n_instructions(), 3u);

  s.play(Gaussian{8, 0.1, 2.0}, ChannelKind::Measure, 3);
  s.play(Gaussian{8, 0.1, 2.0}, ChannelKind::Control, 12);
  s.play(Gaussian{8, 0.1, 2.0}, ChannelKind::Acquire, 0);
  // The prefixes a, d, m and u order these names.
  EXPECT_EQ(s.channels(), (Names{"a0", "d10", "d2", "m3", "u12"}));
}

TEST(PulseSchedule, ClockOverflowIsRefusedWithNothingChanged) {
  PulseSchedule s("o");
  s.play_square(0, UINT64_MAX, 0.1);
  EXPECT_EQ(s.duration(), UINT64_MAX);
  // Adding 1 to a clock at UINT64_MAX would wrap.
  EXPECT_THROW(s.play_square(0, 1, 0.1), core::ValueError);
  // UINT64_MAX - 1 + 2 wraps, and the new channel d5 is not left in the map.
  EXPECT_THROW(s.play(Square{2, 0.1}, ChannelKind::Drive, 5, UINT64_MAX - 1), core::ValueError);
  EXPECT_EQ(s.n_instructions(), 1u);
  EXPECT_EQ(s.channels(), Names{"d0"});
  EXPECT_EQ(s.channel_times().at("d0"), UINT64_MAX);
  // A pulse that ends exactly at the last time step still fits.
  s.play(Square{1, 0.1}, ChannelKind::Drive, 5, UINT64_MAX - 1);
  // UINT64_MAX - 1 + 1 is exactly UINT64_MAX.
  EXPECT_EQ(s.channel_times().at("d5"), UINT64_MAX);
}

}  // namespace
}  // namespace zl::pulse
