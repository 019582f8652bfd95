// Index arithmetic for gates on chosen qubits of a 2^n vector.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zl::core {

// Inserts a 0 bit at each position of `sorted` (ascending) into g.
template <typename Q>
inline uint64_t insert_zero_bits(uint64_t g, std::span<const Q> sorted) {
  for (const Q p : sorted) g = ((g >> p) << (p + 1)) | (g & ((uint64_t{1} << p) - 1));
  return g;
}

// offset[i]: the global index bits of local index i, local bit j standing
// for qubits[j] (2^k entries).
template <typename Q>
inline std::vector<uint64_t> group_offsets(std::span<const Q> qubits) {
  std::vector<uint64_t> offset(uint64_t{1} << qubits.size(), 0);
  for (uint64_t i = 0; i < offset.size(); ++i)
    for (size_t j = 0; j < qubits.size(); ++j)
      if ((i >> j) & 1) offset[i] |= uint64_t{1} << qubits[j];
  return offset;
}

}  // namespace zl::core
