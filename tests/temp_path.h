// Paths for test files. CTest runs each test case as its own process, several at
// once, so every name carries the process id: cases of one fixture never write
// each other's files. What is left under those names goes when the tests end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vireo::test {

inline std::string ProcessTempPrefix() {
    return "vireo_" + std::to_string(getpid()) + "_";
}

inline std::string ProcessTempPath(const std::string &name) {
    return ::testing::TempDir() + "/" + ProcessTempPrefix() + name;
}

class ProcessTempFiles : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ec;
        const std::string prefix = ProcessTempPrefix();
        for (const auto &entry : std::filesystem::directory_iterator(::testing::TempDir(), ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove_all(entry.path(), ec);
    }
};
inline ::testing::Environment *const g_ProcessTempFiles = ::testing::AddGlobalTestEnvironment(new ProcessTempFiles);

}  // namespace vireo::test
