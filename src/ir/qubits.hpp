// Virtual <-> physical qubit permutation, as routing produces it.
#pragma once

#include <cstdint>
#include <vector>

namespace zl::ir {

struct QubitMapping {
  std::vector<uint64_t> virtual_to_physical;
  std::vector<uint64_t> physical_to_virtual;
  uint64_t n_qubits = 0;

  static QubitMapping identity(uint64_t n);
  // Keeps `layout` as virtual_to_physical and inverts it.  An entry not below
  // the layout's length is a FatalError; repeated entries are accepted (a
  // physical qubit no entry maps to keeps virtual 0).
  static QubitMapping from_layout(std::vector<uint64_t> layout);

  friend bool operator==(const QubitMapping&, const QubitMapping&) = default;
};

}  // namespace zl::ir
