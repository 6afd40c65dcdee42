// Every input that ever broke a rule of the trace, and every sample map,
// checked against all of those rules.

#include "scratch.hpp"
#include "trace_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

void checkEveryInput(const fs::path& directory, const fs::path& name) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file() || (!name.empty() && entry.path().filename() != name)) {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(checkTrace(readFile(entry.path())), "");
    }
}

TEST(Regression, FuzzFindingsStayFixed) {
    checkEveryInput(fs::path(DISKCOMPACT_SOURCE_DIR) / "tests" / "fuzz_regressions", {});
}

TEST(Regression, SampleMapsKeepEveryRule) {
    checkEveryInput(fs::path(DISKCOMPACT_SOURCE_DIR) / "examples", "test");
}

}  // namespace
