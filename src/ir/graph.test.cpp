/*
 * Tests StableGraph: newest-first edge lists, unlinking from the middle, reuse of freed indices in
 * last-freed-first order, removal of incident edges with a node, independent copies, and fatal
 * errors for missing indices.
 */
#include "ir/graph.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/error.hpp"

namespace zl::ir {
namespace {

using Graph = StableGraph<std::string, int>;

std::vector<EdgeIndex> list(const Graph& g, NodeIndex n, Direction d) {
  std::vector<EdgeIndex> out;
  for (EdgeIndex e : g.edges(n, d)) out.push_back(e);
  return out;
}

TEST(StableGraph, EdgeListsAreNewestFirst) {
  Graph g;
  const NodeIndex a = g.add_node("a"), b = g.add_node("b"), c = g.add_node("c");
  const EdgeIndex ab1 = g.add_edge(a, b, 1), ac = g.add_edge(a, c, 2), ab2 = g.add_edge(a, b, 3);
  const EdgeIndex cb = g.add_edge(c, b, 4);
  // The edges were added as ab1, ac, ab2, so a's outgoing list reads them in reverse.
  EXPECT_EQ(list(g, a, Direction::Outgoing), (std::vector<EdgeIndex>{ab2, ac, ab1}));
  EXPECT_EQ(list(g, b, Direction::Incoming), (std::vector<EdgeIndex>{cb, ab2, ab1}));

  // Unlinking from the middle keeps the order of the rest.
  EXPECT_EQ(g.remove_edge(ac), 2);
  EXPECT_EQ(list(g, a, Direction::Outgoing), (std::vector<EdgeIndex>{ab2, ab1}));
  EXPECT_TRUE(g.in_edges(c).empty());
  EXPECT_EQ(g.remove_edge(ac), std::nullopt);

  // The freed edge index is taken by the next edge, which goes to the front.
  EXPECT_EQ(g.add_edge(a, c, 5), ac);
  EXPECT_EQ(list(g, a, Direction::Outgoing), (std::vector<EdgeIndex>{ac, ab2, ab1}));
  EXPECT_EQ(g.edge_weight(ac), 5);
  EXPECT_EQ(g.source(cb), c);
  EXPECT_EQ(g.target(cb), b);
  EXPECT_EQ(g.edge_count(), 4u);
}

TEST(StableGraph, RemovedNodesLeaveHolesReusedMostRecentFirst) {
  Graph g;
  for (int i = 0; i < 5; ++i) g.add_node(std::to_string(i));
  g.add_edge(0, 1, 0);
  g.add_edge(1, 2, 0);
  g.add_edge(1, 1, 0);  // self-loop
  g.add_edge(3, 1, 0);
  g.add_edge(2, 4, 0);

  // Removing node 1 drops 0→1, 1→2, the self-loop and 3→1. That leaves only 2→4, as the edge count
  // below confirms.
  EXPECT_EQ(g.remove_node(1), "1");
  EXPECT_EQ(g.remove_node(3), "3");
  EXPECT_EQ(g.remove_node(3), std::nullopt);
  EXPECT_EQ(g.node_count(), 3u);
  EXPECT_EQ(g.node_bound(), 5u);
  EXPECT_EQ(g.edge_count(), 1u);  // only 2 -> 4 is left
  EXPECT_TRUE(g.out_edges(0).empty());
  EXPECT_TRUE(g.in_edges(2).empty());
  EXPECT_EQ(g.node_indices(), (std::vector<NodeIndex>{0, 2, 4}));
  EXPECT_EQ(g[4], "4");

  // The nodes were freed as 1 then 3, so 3 is reused first, then 1, and only then is index 5
  // appended.
  EXPECT_EQ(g.add_node("x"), 3u);
  EXPECT_EQ(g.add_node("y"), 1u);
  EXPECT_EQ(g.add_node("z"), 5u);
  EXPECT_EQ(g[1], "y");
  EXPECT_TRUE(g.out_edges(1).empty());

  // Copies are independent.
  Graph copy = g;
  copy[1] = "changed";
  copy.remove_node(0);
  EXPECT_EQ(g[1], "y");
  EXPECT_TRUE(g.contains_node(0));
}

TEST(StableGraph, MissingIndicesAreFatal) {
  Graph g;
  const NodeIndex a = g.add_node("a");
  g.remove_node(a);
  EXPECT_THROW(g[a], core::FatalError);
  EXPECT_THROW(g.add_edge(a, a, 0), core::FatalError);
  // Index 7 was never added.
  EXPECT_THROW(g.out_edges(7), core::FatalError);
  EXPECT_THROW(g.edge_weight(0), core::FatalError);
  EXPECT_EQ(g.edge_count(), 0u);
}

}  // namespace
}  // namespace zl::ir
