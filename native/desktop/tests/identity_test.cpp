/*
 * Checks the window identity's title and app id, and that its size meets its minimum.
 */
#include <gtest/gtest.h>

#include "lib/identity.hpp"

TEST(Identity, WindowFitsItsMinimum) {
  const auto& id = ombrix::identity();
  EXPECT_EQ(id.title, "Ombrix");
  EXPECT_EQ(id.app_id, "app.taluse.desktop");
  EXPECT_GE(id.width, id.min_width);
  EXPECT_GE(id.height, id.min_height);
}
