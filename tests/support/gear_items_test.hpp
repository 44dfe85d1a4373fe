#pragma once
// A test fixture whose item catalogue is the gear list of item_fixtures.hpp.
#include <gtest/gtest.h>

#include "tests/support/item_fixtures.hpp"

namespace qm_test {

class gear_items_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(use_items(gear_items_json())); }
};

}  // namespace qm_test
