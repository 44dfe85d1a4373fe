#pragma once
// One start of the real launcher, left to finish its update and closed as its close button does:
// its final status, with the header checked to name `version` and the exit checked clean.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/launcher_folder.hpp"

namespace qm_test {

inline std::string start_and_close(const std::filesystem::path& dir, const std::filesystem::path& log, const std::string& version,
                                   std::vector<std::string> env = {}, std::string* output = nullptr) {
    launcher_run run(dir, log, std::move(env));
    EXPECT_TRUE(run.started());
    const std::string status = run.final_status();
    EXPECT_EQ(run.header(), "Version " + version) << status;
    EXPECT_EQ(run.quit(), 0) << run.output();
    if (output != nullptr) *output += run.output();
    return status;
}

}  // namespace qm_test
