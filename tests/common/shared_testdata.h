#pragma once
// The shared scanner data beside the source tree (../shared/testdata). A checkout without it
// skips the tests that read it, saying which folder is missing, instead of failing them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testing_support {

// $QUORVEL_SOURCE/../shared/testdata (from the working folder when QUORVEL_SOURCE is unset),
// followed by `relative`.
std::string SharedTestData(const std::string& relative = "");

}  // namespace testing_support

// First statement of a test that reads the shared data.
#define SKIP_WITHOUT_SHARED_TESTDATA()                                                                  \
    if (!std::filesystem::is_directory(::testing_support::SharedTestData()))                           \
    GTEST_SKIP() << "the shared test data is absent (" << ::testing_support::SharedTestData()          \
                 << "): this test needs its real scanner files"
