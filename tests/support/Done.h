#pragma once
// Asserting on an Outcome: ASSERT_TRUE(Done(call)) passes when the call
// worked and otherwise prints the failure's line; ASSERT_FALSE prints that
// the call worked.

#include <gtest/gtest.h>

#include "device/Failure.h"

inline ::testing::AssertionResult Done(const kx518::Outcome& outcome) {
    if (outcome.ok()) return ::testing::AssertionSuccess() << "the call worked";
    return ::testing::AssertionFailure() << outcome.failure().Line().toStdString();
}
