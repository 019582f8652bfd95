/*
 * Builds virtual-to-physical qubit permutations together with their inverses. identity fills both
 * tables with 0..n-1. from_layout first checks that every entry is below the layout's length, then
 * inverts the layout.
 */
#include "ir/qubits.hpp"

#include <numeric>

#include "core/error.hpp"
#include "core/format.hpp"

namespace zl::ir {

QubitMapping QubitMapping::identity(uint64_t n) {
  QubitMapping m;
  m.virtual_to_physical.resize(n);
  std::iota(m.virtual_to_physical.begin(), m.virtual_to_physical.end(), uint64_t{0});
  m.physical_to_virtual = m.virtual_to_physical;
  m.n_qubits = n;
  return m;
}

QubitMapping QubitMapping::from_layout(std::vector<uint64_t> layout) {
  const uint64_t n = layout.size();
  for (uint64_t p : layout)
    if (p >= n) core::fatal(core::fmt("Physical qubit {} out of range (layout has {} qubits)", p, n));
  QubitMapping m;
  m.physical_to_virtual.assign(n, 0);
  // For layout {2, 0, 1}, physical 2 gets virtual 0, physical 0 gets 1 and physical 1 gets 2,
  // which gives {1, 2, 0}.
  for (uint64_t v = 0; v < n; ++v) m.physical_to_virtual[layout[v]] = v;
  m.virtual_to_physical = std::move(layout);
  m.n_qubits = n;
  return m;
}

}  // namespace zl::ir
