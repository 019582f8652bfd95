/*
 * Checks that a SmallVec with room for two values spills to the heap as nine are pushed, that a
 * copy is deep, that a moved-from vector is left empty, and that assignment works between inline
 * and heap-backed vectors.
 */
#include "ir/small_vec.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zl::ir {
namespace {

TEST(SmallVec, SpillsToTheHeapAndCopiesDeeply) {
  SmallVec<uint64_t, 2> v{1, 2};
  EXPECT_TRUE(v.is_inline());
  // Pushing 3 grows the capacity to 4, pushing 5 grows it to 8, and pushing 9 grows it to 16.
  for (uint64_t i = 3; i <= 9; ++i) v.push_back(i);
  EXPECT_FALSE(v.is_inline());
  EXPECT_EQ(std::vector<uint64_t>(v.begin(), v.end()), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

  SmallVec<uint64_t, 2> copy = v;
  copy[0] = 42;
  EXPECT_EQ(v[0], 1u);
  SmallVec<uint64_t, 2> moved = std::move(copy);
  EXPECT_EQ(moved.size(), 9u);
  EXPECT_EQ(moved.front(), 42u);
  EXPECT_TRUE(copy.empty());

  SmallVec<uint64_t, 2> small{7};
  small = v;  // inline target takes a heap-sized list
  EXPECT_EQ(small, v);
  small = SmallVec<uint64_t, 2>{5};
  EXPECT_EQ(small.back(), 5u);
  EXPECT_EQ(small.span().size(), 1u);
}

}  // namespace
}  // namespace zl::ir
