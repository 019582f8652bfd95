// Directed multigraph with stable indices: removing a node or edge leaves a
// hole, and the next addition reuses the most recently freed index.  Each
// node keeps its outgoing and incoming edges as lists, newest edge first.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/format.hpp"

namespace zl::ir {

using NodeIndex = uint32_t;
using EdgeIndex = uint32_t;
inline constexpr uint32_t kNoIndex = UINT32_MAX;

enum class Direction : uint8_t { Outgoing = 0, Incoming = 1 };

template <typename N, typename E>
class StableGraph {
  struct NodeSlot {
    std::optional<N> weight;
    EdgeIndex head[2] = {kNoIndex, kNoIndex};  // newest outgoing, newest incoming
  };
  struct EdgeSlot {
    std::optional<E> weight;
    NodeIndex ends[2] = {kNoIndex, kNoIndex};  // source, target
    EdgeIndex next[2] = {kNoIndex, kNoIndex};  // next in the source's / target's list
  };

 public:
  // Walks one node's edge list, newest first.  Adding or removing edges of
  // that node while walking invalidates the walk.
  class EdgeList {
   public:
    class iterator {
     public:
      iterator(const StableGraph* g, EdgeIndex e, int dir) : g_(g), e_(e), dir_(dir) {}
      EdgeIndex operator*() const { return e_; }
      iterator& operator++() {
        e_ = g_->edges_[e_].next[dir_];
        return *this;
      }
      bool operator==(const iterator& o) const { return e_ == o.e_; }

     private:
      const StableGraph* g_;
      EdgeIndex e_;
      int dir_;
    };
    EdgeList(const StableGraph* g, EdgeIndex first, int dir) : g_(g), first_(first), dir_(dir) {}
    iterator begin() const { return {g_, first_, dir_}; }
    iterator end() const { return {g_, kNoIndex, dir_}; }
    bool empty() const { return first_ == kNoIndex; }

   private:
    const StableGraph* g_;
    EdgeIndex first_;
    int dir_;
  };

  void reserve(size_t nodes, size_t edges) {
    nodes_.reserve(nodes);
    edges_.reserve(edges);
  }

  NodeIndex add_node(N weight) {
    const NodeIndex n = claim(nodes_, free_nodes_, std::move(weight), "Graph node capacity exceeded");
    ++node_count_;
    return n;
  }

  EdgeIndex add_edge(NodeIndex a, NodeIndex b, E weight) {
    require_node(a);
    require_node(b);
    const EdgeIndex e = claim(edges_, free_edges_, std::move(weight), "Graph edge capacity exceeded");
    EdgeSlot& s = edges_[e];
    s.ends[0] = a;
    s.ends[1] = b;
    s.next[0] = nodes_[a].head[0];
    s.next[1] = nodes_[b].head[1];
    nodes_[a].head[0] = e;
    nodes_[b].head[1] = e;
    ++edge_count_;
    return e;
  }

  std::optional<E> remove_edge(EdgeIndex e) {
    if (!contains_edge(e)) return std::nullopt;
    EdgeSlot& s = edges_[e];
    for (int d = 0; d < 2; ++d) {
      EdgeIndex* link = &nodes_[s.ends[d]].head[d];
      while (*link != e) link = &edges_[*link].next[d];
      *link = s.next[d];
    }
    std::optional<E> w = std::move(s.weight);
    s.weight.reset();
    s.ends[0] = s.ends[1] = kNoIndex;
    s.next[0] = s.next[1] = kNoIndex;
    free_edges_.push_back(e);
    --edge_count_;
    return w;
  }

  // Removes the node and every edge touching it.
  std::optional<N> remove_node(NodeIndex n) {
    if (!contains_node(n)) return std::nullopt;
    for (int d = 0; d < 2; ++d)
      while (nodes_[n].head[d] != kNoIndex) remove_edge(nodes_[n].head[d]);
    std::optional<N> w = std::move(nodes_[n].weight);
    nodes_[n].weight.reset();
    free_nodes_.push_back(n);
    --node_count_;
    return w;
  }

  bool contains_node(NodeIndex n) const { return n < nodes_.size() && nodes_[n].weight.has_value(); }
  bool contains_edge(EdgeIndex e) const { return e < edges_.size() && edges_[e].weight.has_value(); }

  // Checked access: a missing node or edge is a FatalError.
  const N& operator[](NodeIndex n) const { return *nodes_[require_node(n)].weight; }
  N& operator[](NodeIndex n) { return *nodes_[require_node(n)].weight; }
  const E& edge_weight(EdgeIndex e) const { return *edges_[require_edge(e)].weight; }
  E& edge_weight(EdgeIndex e) { return *edges_[require_edge(e)].weight; }
  NodeIndex source(EdgeIndex e) const { return edges_[require_edge(e)].ends[0]; }
  NodeIndex target(EdgeIndex e) const { return edges_[require_edge(e)].ends[1]; }

  EdgeList edges(NodeIndex n, Direction d) const {
    const int dir = static_cast<int>(d);
    return {this, nodes_[require_node(n)].head[dir], dir};
  }
  EdgeList out_edges(NodeIndex n) const { return edges(n, Direction::Outgoing); }
  EdgeList in_edges(NodeIndex n) const { return edges(n, Direction::Incoming); }

  size_t node_count() const { return node_count_; }
  size_t edge_count() const { return edge_count_; }
  // One past the largest node / edge index in use or vacant.
  size_t node_bound() const { return nodes_.size(); }
  size_t edge_bound() const { return edges_.size(); }

  // Live node indices in increasing order.
  std::vector<NodeIndex> node_indices() const {
    std::vector<NodeIndex> out;
    out.reserve(node_count_);
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (nodes_[i].weight) out.push_back(static_cast<NodeIndex>(i));
    return out;
  }

 private:
  // The most recently freed slot, else a new one at the end.
  template <typename Slot, typename W>
  static uint32_t claim(std::vector<Slot>& slots, std::vector<uint32_t>& free, W&& weight, const char* full) {
    if (!free.empty()) {
      const uint32_t i = free.back();
      slots[i].weight.emplace(std::forward<W>(weight));
      free.pop_back();
      return i;
    }
    core::check(slots.size() < kNoIndex, full);
    slots.push_back(Slot{std::forward<W>(weight)});
    return static_cast<uint32_t>(slots.size() - 1);
  }

  NodeIndex require_node(NodeIndex n) const {
    if (!contains_node(n)) core::fatal(core::fmt("Node index {} is not in the graph", n));
    return n;
  }
  EdgeIndex require_edge(EdgeIndex e) const {
    if (!contains_edge(e)) core::fatal(core::fmt("Edge index {} is not in the graph", e));
    return e;
  }

  std::vector<NodeSlot> nodes_;
  std::vector<EdgeSlot> edges_;
  std::vector<NodeIndex> free_nodes_;  // most recently freed last
  std::vector<EdgeIndex> free_edges_;
  size_t node_count_ = 0;
  size_t edge_count_ = 0;
};

}  // namespace zl::ir
