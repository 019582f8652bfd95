/*
 * Reads a chain from a syndrome-to-qubit map and turns syndrome defects into X corrections along
 * it. The constructor derives, once, the qubit linking each pair of consecutive bits, a free qubit
 * at each end, and running counts of missing links; the two decoders then only choose which
 * defects to join. MWPMDecoder pairs defects through `greedy_matching`, and UnionFindDecoder
 * groups runs of adjacent defects with `DisjointSets`. Both emit corrections only through
 * `correct_pair` and `correct_to_boundary`, which drop any path crossing a missing link.
 */
#include "qec/decoders.hpp"

#include <algorithm>
#include <functional>
#include <numeric>
#include <queue>
#include <tuple>
#include <utility>

#include "core/error.hpp"
#include "core/format.hpp"

namespace zl::qec {

namespace {

// Sorted copies serve `watches`' binary search; the map entries keep their listed order, which
// `first_where` scans.
std::vector<uint64_t> sorted_copy(const std::vector<uint64_t>& xs) {
  std::vector<uint64_t> out(xs);
  std::sort(out.begin(), out.end());
  return out;
}

bool watches(const std::vector<uint64_t>& sorted, uint64_t q) {
  return std::binary_search(sorted.begin(), sorted.end(), q);
}

// First qubit of `from` (in its order, or reversed) that `other_sorted`
// does (or does not) watch.
template <typename It>
std::optional<uint64_t> first_where(It begin, It end, const std::vector<uint64_t>& other_sorted, bool shared) {
  // Returns the first hit in iteration order, so reversed iterators yield the last qubit that
  // qualifies.
  for (It it = begin; it != end; ++it)
    if (watches(other_sorted, *it) == shared) return *it;
  return std::nullopt;
}

// Disjoint sets with union by rank and path compression.
class DisjointSets {
 public:
  // Every element starts as its own root with rank 0.
  explicit DisjointSets(size_t n) : parent_(n), rank_(n, 0) { std::iota(parent_.begin(), parent_.end(), 0); }

  size_t find(size_t x) {
    size_t root = x;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[x] != root) x = std::exchange(parent_[x], root);
    return root;
  }

  void unite(size_t x, size_t y) {
    const size_t rx = find(x), ry = find(y);
    if (rx == ry) return;
    // The lower-rank root goes under the higher one; only on equal ranks does the surviving root's
    // rank grow, which keeps ranks near log2 of the element count.
    if (rank_[rx] < rank_[ry]) {
      parent_[rx] = ry;
    } else if (rank_[rx] > rank_[ry]) {
      parent_[ry] = rx;
    } else {
      parent_[ry] = rx;
      ++rank_[rx];
    }
  }

 private:
  std::vector<size_t> parent_;
  std::vector<uint32_t> rank_;
};

}  // namespace

const char* correction_letter(CorrectionType type) {
  switch (type) {
    case CorrectionType::X: return "X";
    case CorrectionType::Z: return "Z";
    case CorrectionType::Y: return "Y";
  }
  // Reached only for a value outside the three enumerators, such as one cast from an out-of-range
  // integer.
  return "?";
}

ChainDecoder::ChainDecoder(uint64_t n_data, std::vector<std::vector<uint64_t>> syndrome_qubit_map)
    : n_data_(n_data), map_(std::move(syndrome_qubit_map)) {
  const size_t m = map_.size();
  // With an empty map, `links_`, `missing_before_` and both ends stay empty; `defects` then covers
  // no bits, so decoding never reads them.
  if (m == 0) return;
  links_.resize(m - 1);
  std::vector<uint64_t> prev = sorted_copy(map_[0]);
  for (size_t j = 0; j + 1 < m; ++j) {
    // For a repetition map, bit 1 = {1,2} and bit 0 = {0,1} share qubit 1, so links_[0] = 1; with
    // no shared qubit the link is empty.
    links_[j] = first_where(map_[j + 1].begin(), map_[j + 1].end(), prev, true);
    prev = sorted_copy(map_[j + 1]);
  }
  // A lone bit has no neighbour to share with: its first and last qubits are the ends.
  const std::vector<uint64_t> none;
  // When m == 1 both lists are empty, so every qubit of the single bit is unshared: for {0,1} the
  // left end is 0 and the right end is 1.
  const std::vector<uint64_t> second = m > 1 ? sorted_copy(map_[1]) : none;
  const std::vector<uint64_t> second_last = m > 1 ? sorted_copy(map_[m - 2]) : none;
  missing_before_.assign(m, 0);
  // Prefix counts of empty links: for the map {{0,1},{},{2,3}} both links are empty and
  // missing_before_ = [0, 1, 2].
  for (size_t j = 0; j + 1 < m; ++j) missing_before_[j + 1] = missing_before_[j] + !links_[j];
  left_end_ = first_where(map_[0].begin(), map_[0].end(), second, false);
  right_end_ = first_where(map_[m - 1].rbegin(), map_[m - 1].rend(), second_last, false);
}

std::vector<uint64_t> ChainDecoder::defects(std::span<const uint8_t> syndrome) const {
  std::vector<uint64_t> out;
  // A syndrome shorter than the map leaves its missing bits as non-defects.
  const size_t covered = std::min(syndrome.size(), map_.size());
  for (size_t i = 0; i < covered; ++i)
    if (syndrome[i] != 0) out.push_back(i);
  return out;
}

void ChainDecoder::flip(const std::optional<uint64_t>& qubit, std::vector<Correction>& out) const {
  if (qubit) out.push_back({*qubit, CorrectionType::X});
}

bool ChainDecoder::links_complete(uint64_t from, uint64_t to) const {
  // Equal counts mean none of links_[from .. to-1] is empty; this needs from <= to.
  return missing_before_[to] == missing_before_[from];
}

void ChainDecoder::correct_pair(uint64_t a, uint64_t b, std::vector<Correction>& out) const {
  if (!links_complete(a, b)) return;
  // Flips b - a link qubits: defects 0 and 3 on repetition(5) flip qubits 1, 2, 3.
  for (uint64_t j = a; j < b; ++j) flip(links_[j], out);
}

void ChainDecoder::correct_to_boundary(uint64_t a, std::vector<Correction>& out) const {
  const uint64_t m = map_.size();
  const bool left_ok = left_end_ && links_complete(0, a);
  const bool right_ok = right_end_ && links_complete(a, m - 1);
  // Going left costs a links plus one end flip (a + 1); going right costs m - a. A tie goes left.
  // For m = 4 and a = 2, the costs are 3 versus 2, so the right path wins. If neither side is
  // complete, nothing is emitted.
  if (left_ok && (a + 1 <= m - a || !right_ok)) {
    flip(left_end_, out);
    correct_pair(0, a, out);
  } else if (right_ok) {
    correct_pair(a, m - 1, out);
    flip(right_end_, out);
  }
}

std::vector<std::vector<uint64_t>> repetition_map(uint64_t n) {
  // n == 1 gives an empty map, since a single qubit has no pair to check.
  if (n == 0) throw core::ValueError("A repetition decoder needs n >= 1");
  std::vector<std::vector<uint64_t>> map;
  // Tested before `reserve`, so an oversize n surfaces as a ValueError rather than a length error.
  if (n - 1 > map.max_size()) throw core::ValueError(core::fmt("A repetition decoder of size {} is too large", n));
  map.reserve(n - 1);
  // Bit i watches i and i+1, so link j is qubit j+1, the left end is qubit 0 and the right end is
  // qubit n-1.
  for (uint64_t i = 0; i + 1 < n; ++i) map.push_back({i, i + 1});
  return map;
}

std::vector<Match> greedy_matching(std::span<const uint64_t> defects) {
  const size_t k = defects.size();
  std::vector<Match> matches;
  if (k == 0) return matches;
  // k/2 pairs plus at most one boundary match.
  matches.reserve(k / 2 + 1);
  // In an ascending list the closest pair is always a pair of neighbours, and
  // removing a pair only makes its outer neighbours adjacent: a heap of
  // neighbour gaps, keyed (gap, left position), finds each step's pair.
  constexpr size_t kNone = SIZE_MAX;
  std::vector<size_t> prev(k), next(k);
  std::vector<char> alive(k, 1);
  for (size_t i = 0; i < k; ++i) {
    prev[i] = i == 0 ? kNone : i - 1;
    next[i] = i + 1 == k ? kNone : i + 1;
  }
  using Gap = std::tuple<uint64_t, size_t, size_t>;
  // A min-heap on (gap, left, right): among equal gaps the leftmost pair pops first, matching the
  // tie rule. Because `defects` ascends, the subtraction never wraps.
  std::priority_queue<Gap, std::vector<Gap>, std::greater<>> gaps;
  for (size_t i = 0; i + 1 < k; ++i) gaps.emplace(defects[i + 1] - defects[i], i, i + 1);
  size_t remaining = k;
  while (remaining >= 2) {
    const auto [gap, i, j] = gaps.top();
    gaps.pop();
    if (!alive[i] || next[i] != j) continue;  // stale: one side was matched since
    matches.push_back({defects[i], defects[j]});
    alive[i] = alive[j] = 0;
    remaining -= 2;
    // Splices the matched pair out and queues the gap that now joins its outer neighbours. For
    // {0,5,6,20}, matching 5-6 queues (20, 0, 3); the older entries (5,0,1) and (14,2,3) are then
    // skipped as stale, and 0-20 is matched last.
    const size_t before = prev[i], after = next[j];
    if (before != kNone) next[before] = after;
    if (after != kNone) prev[after] = before;
    if (before != kNone && after != kNone) gaps.emplace(defects[after] - defects[before], before, after);
  }
  // An odd k leaves exactly one defect alive.
  if (remaining == 1) {
    for (size_t i = 0; i < k; ++i)
      if (alive[i]) matches.push_back({defects[i], std::nullopt});
  }
  return matches;
}

MWPMDecoder MWPMDecoder::for_repetition(uint64_t n) { return MWPMDecoder(n, repetition_map(n)); }

std::vector<Correction> MWPMDecoder::decode(std::span<const uint8_t> syndrome) const {
  std::vector<Correction> out;
  for (const Match& match : greedy_matching(defects(syndrome))) {
    if (match.second) {
      // `first` is always the smaller defect, since each pair is taken as (left, right) from the
      // ascending list, so the a <= b rule holds.
      correct_pair(match.first, *match.second, out);
    } else {
      correct_to_boundary(match.first, out);
    }
  }
  return out;
}

UnionFindDecoder UnionFindDecoder::for_repetition(uint64_t n) { return UnionFindDecoder(n, repetition_map(n)); }

std::vector<Correction> UnionFindDecoder::decode(std::span<const uint8_t> syndrome) const {
  const std::vector<uint64_t> d = defects(syndrome);
  const size_t k = d.size();
  DisjointSets sets(k);
  // Ascending and free of repeats: only list neighbours can be one bit apart.
  for (size_t i = 0; i + 1 < k; ++i)
    if (d[i + 1] - d[i] <= 1) sets.unite(i, i + 1);

  // Clusters in order of their first defect, each ascending.
  std::vector<std::vector<uint64_t>> clusters;
  // Indexed by root; scanning i upward numbers the clusters by their first defect and keeps each
  // one ascending.
  std::vector<size_t> slot(k, SIZE_MAX);
  for (size_t i = 0; i < k; ++i) {
    size_t& s = slot[sets.find(i)];
    if (s == SIZE_MAX) {
      s = clusters.size();
      clusters.emplace_back();
    }
    clusters[s].push_back(d[i]);
  }

  std::vector<Correction> out;
  const uint64_t m = chain_length();
  for (const auto& c : clusters) {
    size_t from = 0, to = c.size();
    if (c.size() % 2 == 1) {
      // Uses the same cost measure as `correct_to_boundary`: if the cluster's front is nearer the
      // left end, the front defect goes to the boundary and the rest pair up; otherwise the back
      // defect is held out. In both cases `correct_to_boundary` still picks the end itself. For
      // {1,1,1,0} with m = 4: 1 <= 2, so defect 0 flips qubit 0 and the pair (1,2) flips qubit 2.
      if (c.front() + 1 <= m - c.back()) {
        correct_to_boundary(c[from++], out);
      } else {
        --to;
      }
    }
    for (size_t t = from; t + 1 < to; t += 2) correct_pair(c[t], c[t + 1], out);
    // True only when the back defect was held out of the pairing.
    if (to < c.size()) correct_to_boundary(c.back(), out);
  }
  return out;
}

}  // namespace zl::qec
