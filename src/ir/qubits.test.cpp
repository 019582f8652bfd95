/*
 * Checks the mapping constructors: the identity on three qubits, a rotated layout and its inverse,
 * a layout with a repeated entry, the empty layout equalling identity(0), and an out-of-range
 * entry raising FatalError.
 */
#include "ir/qubits.hpp"

#include <gtest/gtest.h>

#include "core/error.hpp"

namespace zl::ir {
namespace {

TEST(QubitMapping, IdentityAndLayouts) {
  const QubitMapping id = QubitMapping::identity(3);
  EXPECT_EQ(id.virtual_to_physical, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(id.physical_to_virtual, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(id.n_qubits, 3u);

  const QubitMapping m = QubitMapping::from_layout({2, 0, 1});
  EXPECT_EQ(m.virtual_to_physical, (std::vector<uint64_t>{2, 0, 1}));
  EXPECT_EQ(m.physical_to_virtual, (std::vector<uint64_t>{1, 2, 0}));
  EXPECT_EQ(m.n_qubits, 3u);

  // Repeats are accepted; an unmapped physical qubit keeps virtual 0.
  EXPECT_EQ(QubitMapping::from_layout({1, 1, 2}).physical_to_virtual, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(QubitMapping::from_layout({}), QubitMapping::identity(0));
  // 3 is not below the layout length of 3, so the range check throws before any inversion is done.
  EXPECT_THROW(QubitMapping::from_layout({0, 3, 1}), core::FatalError);
}

}  // namespace
}  // namespace zl::ir
