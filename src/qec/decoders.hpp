// Syndrome decoders over a chain of checks.  A decoder knows only which data
// qubits each syndrome bit watches; consecutive bits j and j+1 are linked by
// a qubit both watch, and each end of the chain has a qubit only its end bit
// watches (the boundary).  Corrections flip the qubits along the chain
// between matched defects, or from a defect to its nearer end, so applying
// them always clears the syndrome they were decoded from.  A path that
// crosses a pair of bits sharing no qubit cannot be flipped and yields no
// correction (a defect falls back to its farther end in that case).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zl::qec {

enum class CorrectionType : uint8_t { X, Z, Y };

// "X", "Z" or "Y".
const char* correction_letter(CorrectionType type);

struct Correction {
  uint64_t qubit;
  CorrectionType type;
  bool operator==(const Correction&) const = default;
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // A non-zero byte marks a defect.  Bits past the map carry no information
  // and are ignored.
  virtual std::vector<Correction> decode(std::span<const uint8_t> syndrome) const = 0;
};

// The map and the chain read from it, shared by both decoders.
class ChainDecoder : public Decoder {
 public:
  // `n_data` is kept for callers; decoding reads only the map.
  ChainDecoder(uint64_t n_data, std::vector<std::vector<uint64_t>> syndrome_qubit_map);

  uint64_t n_data() const { return n_data_; }
  const std::vector<std::vector<uint64_t>>& syndrome_qubit_map() const { return map_; }

 protected:
  // Ascending indices of the defects the map covers.
  std::vector<uint64_t> defects(std::span<const uint8_t> syndrome) const;
  // Flips the links between bits a <= b.
  void correct_pair(uint64_t a, uint64_t b, std::vector<Correction>& out) const;
  // Flips the path from bit a to the nearer end of the chain (the left end on a tie).
  void correct_to_boundary(uint64_t a, std::vector<Correction>& out) const;
  uint64_t chain_length() const { return map_.size(); }

 private:
  void flip(const std::optional<uint64_t>& qubit, std::vector<Correction>& out) const;
  // Whether every link between bits from <= to exists.
  bool links_complete(uint64_t from, uint64_t to) const;

  uint64_t n_data_;
  std::vector<std::vector<uint64_t>> map_;
  std::vector<std::optional<uint64_t>> links_;  // links_[j]: watched by bits j and j+1
  std::vector<uint64_t> missing_before_;        // absent links among links_[0 .. j-1]
  std::optional<uint64_t> left_end_;
  std::optional<uint64_t> right_end_;
};

// The map of a repetition code of n data qubits: bit i watches [i, i+1].
// ValueError for n = 0.
std::vector<std::vector<uint64_t>> repetition_map(uint64_t n);

// One step of the greedy matching: a pair of defects, or one defect
// (second empty) matched with the boundary.
struct Match {
  uint64_t first;
  std::optional<uint64_t> second;
  bool operator==(const Match&) const = default;
};

// Repeatedly matches the closest remaining pair of defects (the leftmost on
// a tie); a last odd one goes to the boundary.  `defects` is ascending.
std::vector<Match> greedy_matching(std::span<const uint64_t> defects);

class MWPMDecoder final : public ChainDecoder {
 public:
  using ChainDecoder::ChainDecoder;
  static MWPMDecoder for_repetition(uint64_t n);
  // Greedy nearest-pair matching, corrections match by match.
  std::vector<Correction> decode(std::span<const uint8_t> syndrome) const override;
};

class UnionFindDecoder final : public ChainDecoder {
 public:
  using ChainDecoder::ChainDecoder;
  static UnionFindDecoder for_repetition(uint64_t n);
  // Clusters of adjacent defects, left to right: neighbours in a cluster are
  // paired; an odd cluster sends the end defect nearer its end of the chain
  // to the boundary.
  std::vector<Correction> decode(std::span<const uint8_t> syndrome) const override;
};

}  // namespace zl::qec
