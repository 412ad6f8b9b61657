#include "trim/delete_set.h"

#include <gtest/gtest.h>

namespace pak {
namespace {

TEST(DeleteSet, RangesOverlapAndComeInAnyOrder) {
  DeleteSet set;
  set.MarkRange(10, 20);
  set.MarkRange(2, 2);
  set.MarkRange(15, 30);
  set.MarkRange(9, 3);  // first above last: nothing
  for (uint32_t n : {0u, 1u, 3u, 5u, 9u, 31u, 4294967295u}) EXPECT_TRUE(set.IsKept(n)) << n;
  for (uint32_t n : {2u, 10u, 20u, 21u, 30u}) EXPECT_FALSE(set.IsKept(n)) << n;
}

TEST(DeleteSet, CoversTheWholeThirtyTwoBitRange) {
  DeleteSet set;
  set.MarkRange(65536, 4294967295u);
  EXPECT_TRUE(set.IsKept(65535));
  EXPECT_FALSE(set.IsKept(65536));
  EXPECT_FALSE(set.IsKept(4294967295u));
  set.MarkRange(0, 0);
  EXPECT_FALSE(set.IsKept(0));
  EXPECT_TRUE(set.IsKept(1));
}

TEST(DeleteSet, EmptySetKeepsEverything) {
  DeleteSet set;
  EXPECT_TRUE(set.IsKept(0));
  EXPECT_TRUE(set.IsKept(1));
}

}  // namespace
}  // namespace pak
