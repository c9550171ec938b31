/*
 * A shot of the menu, then ESCAPE, must end the run.
 */
#include <gtest/gtest.h>
#include "tests/support/run.h"
TEST(Smoke, Starts) {
  qv::RunResult run = qv::Run("shot:menu\nkey:escape\n");
  EXPECT_TRUE(run.Ended()) << qv::Describe(run);
}
