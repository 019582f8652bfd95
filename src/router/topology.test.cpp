/*
 * Checks CouplingMap against values worked out independently: each generator's edge list and size,
 * every hop count against a Floyd-Warshall table built from edges(), and the edge and range cases
 * of the adjacency queries. Heavy-hex maps of many sizes are compared with the row rule rebuilt
 * from scratch, the two device presets with their known counts, and a 1200-qubit grid with
 * Manhattan distances. The last test covers refused input: endpoints out of range, queries out of
 * range, and qubit counts whose n x n table cannot exist.
 */
#include "router/topology.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/error.hpp"
#include "core/error_testing.hpp"

namespace zl::router {
namespace {

using Edges = std::vector<Edge>;

// All-pairs hop counts by Floyd-Warshall over edges(), independent of the
// map's own breadth-first table.
std::vector<uint64_t> reference_distances(const CouplingMap& map) {
  const uint64_t n = map.n_qubits();
  std::vector<uint64_t> d(n * n, kUnreachable);
  for (uint64_t q = 0; q < n; ++q) d[q * n + q] = 0;
  // Each listed pair is one hop both ways; a self pair is never listed, so the diagonal stays 0.
  for (auto [a, b] : map.edges()) d[a * n + b] = d[b * n + a] = 1;
  // Relaxation through each intermediate k; the check skips kUnreachable, since adding to the
  // maximum value would wrap round to a small count and pass the min.
  for (uint64_t k = 0; k < n; ++k)
    for (uint64_t i = 0; i < n; ++i)
      for (uint64_t j = 0; j < n; ++j)
        if (d[i * n + k] != kUnreachable && d[k * n + j] != kUnreachable)
          d[i * n + j] = std::min(d[i * n + j], d[i * n + k] + d[k * n + j]);
  return d;
}

void expect_distances_match_edges(const CouplingMap& map, const std::string& label) {
  const uint64_t n = map.n_qubits();
  const auto want = reference_distances(map);
  // Every ordered pair is compared, diagonal included; ASSERT leaves this helper at the first
  // mismatch, so a bad table reports one pair rather than n² lines.
  for (uint64_t a = 0; a < n; ++a)
    for (uint64_t b = 0; b < n; ++b) ASSERT_EQ(map.distance(a, b), want[a * n + b]) << label << " " << a << "," << b;
}

TEST(CouplingMap, GeneratorEdges) {
  struct Case { const char* label; CouplingMap map; uint64_t n; Edges edges; };
  // Worked heavy_hex(10): width is 4 (3*3 < 10 <= 16), rows 0-3, 4-7, 8-9; links run along each
  // row, and down from columns 0 and 2 (0-4, 2-6, 4-8), while 6-10 is dropped as 10 is not a
  // qubit.
  const Case cases[] = {
      {"linear(3)", CouplingMap::linear(3), 3, {{0, 1}, {1, 2}}},
      {"linear(1)", CouplingMap::linear(1), 1, {}},
      {"linear(0)", CouplingMap::linear(0), 0, {}},
      {"grid(2,3)", CouplingMap::grid(2, 3), 6, {{0, 1}, {0, 3}, {1, 2}, {1, 4}, {2, 5}, {3, 4}, {4, 5}}},
      {"grid(0,5)", CouplingMap::grid(0, 5), 0, {}},
      {"grid(1,3)", CouplingMap::grid(1, 3), 3, {{0, 1}, {1, 2}}},
      {"all_to_all(4)", CouplingMap::all_to_all(4), 4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
      {"heavy_hex(0)", CouplingMap::heavy_hex(0), 0, {}},
      {"heavy_hex(1)", CouplingMap::heavy_hex(1), 1, {}},
      {"heavy_hex(4)", CouplingMap::heavy_hex(4), 4, {{0, 1}, {0, 2}, {2, 3}}},
      {"heavy_hex(10)", CouplingMap::heavy_hex(10), 10,
       {{0, 1}, {0, 4}, {1, 2}, {2, 3}, {2, 6}, {4, 5}, {4, 8}, {5, 6}, {6, 7}, {8, 9}}},
      {"repeated pair", CouplingMap::from_edges(4, Edges{{1, 0}, {0, 1}}), 4, {{0, 1}}},
      {"self pair", CouplingMap::from_edges(2, Edges{{1, 1}}), 2, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.map.n_qubits(), c.n) << c.label;
    EXPECT_EQ(c.map.edges(), c.edges) << c.label;
    // n_edges() must agree with edges(), so the repeated pair counts once and the self pair not at
    // all.
    EXPECT_EQ(c.map.n_edges(), c.edges.size()) << c.label;
    expect_distances_match_edges(c.map, c.label);
  }
}

TEST(CouplingMap, AdjacencyQueries) {
  const auto line = CouplingMap::linear(3);
  EXPECT_EQ(line.distance(0, 2), 2u);
  // is_connected means directly linked, not reachable: 0 and 2 are two hops apart yet report
  // false.
  EXPECT_FALSE(line.is_connected(0, 2));
  EXPECT_TRUE(line.is_connected(2, 1));

  const auto split = CouplingMap::from_edges(4, Edges{{1, 0}, {0, 1}});
  // Qubits 2 and 3 have no links, so they are unreachable from 0 and from each other, though each
  // is 0 hops from itself.
  EXPECT_EQ(split.distance(0, 2), kUnreachable);
  EXPECT_EQ(split.distance(2, 3), kUnreachable);
  EXPECT_EQ(split.distance(3, 3), 0u);

  const auto self = CouplingMap::from_edges(2, Edges{{1, 1}});
  EXPECT_TRUE(self.is_connected(1, 1));
  EXPECT_FALSE(self.is_connected(0, 1));
  // The self pair makes 1 its own neighbour even though edges() lists nothing.
  EXPECT_EQ(std::vector<uint64_t>(self.neighbours(1).begin(), self.neighbours(1).end()), std::vector<uint64_t>{1});

  // Equal endpoints answer without a range check; others never read past the table.
  EXPECT_TRUE(self.is_connected(7, 7));
  // Out of range with unequal endpoints gives false here, while distance throws for the same pair.
  EXPECT_FALSE(self.is_connected(0, 7));
  EXPECT_FALSE(self.is_connected(7, 0));
  EXPECT_EQ(self.distance(7, 7), 0u);
  // linear(0) has no qubits, yet equal endpoints still answer true.
  EXPECT_TRUE(CouplingMap::linear(0).is_connected(0, 0));

  const auto grid = CouplingMap::grid(2, 3);
  // In grid(2,3) qubit 4 is (1, 1): 1 above, 3 to the left, 5 to the right, in ascending order.
  EXPECT_EQ(std::vector<uint64_t>(grid.neighbours(4).begin(), grid.neighbours(4).end()),
            (std::vector<uint64_t>{1, 3, 5}));
}

TEST(CouplingMap, HeavyHexFollowsRowRule) {
  // Horizontal links inside a row, vertical links from even columns down.
  for (uint64_t n : {2, 3, 5, 7, 9, 16, 17, 30, 50, 64, 99, 127, 200}) {
    const auto map = CouplingMap::heavy_hex(n);
    // w ends as the smallest width with w*w >= n, which is ceil(sqrt(n)); for n = 17 that is 5.
    uint64_t w = 1;
    while (w * w < n) ++w;
    Edges want;
    for (uint64_t a = 0; a < n; ++a)
      for (uint64_t b = a + 1; b < n; ++b) {
        // Same row required, so the last qubit of a row never links to the first of the next.
        const bool along = b == a + 1 && a / w == b / w;
        // Only even columns link down, and b < n by the loop bound, so a short last row gets just
        // the links whose lower end exists.
        const bool down = b == a + w && (a % w) % 2 == 0;
        if (along || down) want.emplace_back(a, b);
      }
    EXPECT_EQ(map.edges(), want) << "heavy_hex(" << n << ")";
    expect_distances_match_edges(map, "heavy_hex");
  }
}

TEST(CouplingMap, DevicePresets) {
  const auto eagle = HardwareTopology::ibm_eagle();
  EXPECT_EQ(eagle.n_qubits(), 127u);
  EXPECT_EQ(eagle.edges(), CouplingMap::heavy_hex(127).edges());
  // 10 full rows of 12: 110 links along, 58 down (the last full row reaches
  // only 120..126), plus 6 along the short last row.
  EXPECT_EQ(eagle.n_edges(), 174u);
  EXPECT_EQ(eagle.repr(), "CouplingMap(n_qubits=127, n_edges=174)");
  EXPECT_EQ(eagle.distance(0, 126), 16u);  // down column 0, then along the last row
  // Every row reaches the next through column 0, so no pair in the preset may be unreachable.
  for (uint64_t a = 0; a < 127; ++a)
    for (uint64_t b = 0; b < 127; ++b) ASSERT_NE(eagle.distance(a, b), kUnreachable);

  const auto forte = HardwareTopology::ionq_forte();
  EXPECT_EQ(forte.n_qubits(), 36u);
  // All 36*35/2 pairs are linked.
  EXPECT_EQ(forte.n_edges(), 630u);
  EXPECT_EQ(forte.repr(), "CouplingMap(n_qubits=36, n_edges=630)");
  for (uint64_t a = 0; a < 36; ++a)
    for (uint64_t b = 0; b < 36; ++b) ASSERT_EQ(forte.distance(a, b), a == b ? 0u : 1u);
}

TEST(CouplingMap, LargeMapsSplitTheSearchAcrossWorkers) {
  // Above the parallel threshold; grid hop counts are Manhattan distances.
  const uint64_t rows = 40, cols = 30;
  const auto grid = CouplingMap::grid(rows, cols);
  // Every seventh source against all 1200 targets keeps the run short while still crossing the
  // parallel split.
  for (uint64_t a = 0; a < rows * cols; a += 7)
    for (uint64_t b = 0; b < rows * cols; ++b) {
      // Absolute differences are taken with a branch, since subtracting the larger unsigned value
      // would wrap.
      const uint64_t dr = a / cols > b / cols ? a / cols - b / cols : b / cols - a / cols;
      const uint64_t dc = a % cols > b % cols ? a % cols - b % cols : b % cols - a % cols;
      ASSERT_EQ(grid.distance(a, b), dr + dc) << a << "," << b;
    }
}

TEST(CouplingMap, InvalidInputIsRefusedBeforeAllocation) {
  const std::string message =
      core::message_of<core::ValueError>([] { CouplingMap::from_edges(3, Edges{{0, 1}, {2, 5}}); });
  // The refused pair must be named in the message, written as given.
  EXPECT_NE(message.find("(2, 5)"), std::string::npos) << message;
  // With no qubits even (0, 0) is out of range.
  EXPECT_THROW(CouplingMap::from_edges(0, Edges{{0, 0}}), core::ValueError);

  const auto line = CouplingMap::linear(2);
  // Unequal endpoints with one out of range throw here, unlike is_connected.
  EXPECT_THROW(line.distance(0, 2), core::ValueError);
  EXPECT_THROW(line.distance(9, 1), core::ValueError);
  EXPECT_THROW(line.neighbours(2), core::ValueError);

  // Sizes whose n x n table cannot be addressed, or whose product overflows.
  const uint64_t big = uint64_t{1} << 32;
  // 2^32 squared is 2^64, one past what uint64_t holds, so the table size cannot be formed.
  EXPECT_THROW(CouplingMap::linear(big), core::ValueError);
  EXPECT_THROW(CouplingMap::all_to_all(big), core::ValueError);
  EXPECT_THROW(CouplingMap::heavy_hex(UINT64_MAX), core::ValueError);
  // rows * cols itself overflows before any table size is taken.
  EXPECT_THROW(CouplingMap::grid(big, big), core::ValueError);
  EXPECT_THROW(CouplingMap::grid(UINT64_MAX, 3), core::ValueError);
  // An empty edge list is still refused, since the count is checked before edges are read.
  EXPECT_THROW(CouplingMap::from_edges(UINT64_MAX, {}), core::ValueError);
}

}  // namespace
}  // namespace zl::router
