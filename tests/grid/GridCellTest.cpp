#include "grid/GridCell.h"
#include <gtest/gtest.h>
TEST(GridCell, Placeholder) { CGridCell c; EXPECT_EQ(c.GetPropertyMask(), 0u); }
