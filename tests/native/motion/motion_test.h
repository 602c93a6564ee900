// Every motion test runs against the scripted transfer and starts from the divisor cache's
// defaults.
#pragma once
#include <gtest/gtest.h>

#include "library/lifecycle.h"
#include "scripted_transfer.h"
#include "test_values.h"

namespace kav::test {

class MotionTest : public ::testing::Test {
 protected:
  void SetUp() override { motion::onLibraryLoad(); }
  void TearDown() override { motion::onLibraryLoad(); }
  ScriptedTransfer board;
};

}  // namespace kav::test
