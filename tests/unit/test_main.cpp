// Runs the native unit tests in a scratch directory that stands for drive C.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "native_platform/native_test_hooks.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    char pattern[] = "/tmp/tarnello-unit-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (root == nullptr) return 2;
    platform::test::setFileRoot(root);
    int result = RUN_ALL_TESTS();
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return result;
}
