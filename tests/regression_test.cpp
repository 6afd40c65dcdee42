// Every input that ever broke a rule of the trace, and every sample map,
// checked against all of those rules; every input that ever broke the
// picture tool's reading, and every sample trace, checked against a plain
// reading.

#include "format_check.hpp"
#include "picture_check.hpp"
#include "scratch.hpp"
#include "trace_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace diskcompact::picture {

namespace fs = std::filesystem;

namespace {

using Check = std::string (*)(std::string_view);

void checkEveryInput(const fs::path& directory, const fs::path& name, Check check) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file() || (!name.empty() && entry.path().filename() != name)) {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(check(readFile(entry.path())), "");
    }
}

TEST(Regression, FuzzFindingsStayFixed) {
    checkEveryInput(fs::path(DISKCOMPACT_SOURCE_DIR) / "tests" / "fuzz" / "trace_regressions", {},
                    checkTrace);
}

TEST(Regression, SampleMapsKeepEveryRule) {
    checkEveryInput(fs::path(DISKCOMPACT_SOURCE_DIR) / "examples", "test", checkTrace);
}

TEST(Regression, PictureFuzzFindingsStayFixed) {
    checkEveryInput(fs::path(DISKCOMPACT_SOURCE_DIR) / "tests" / "fuzz" / "picture_regressions", {},
                    checkPictureReading);
}

TEST(Regression, FormatFuzzFindingsStayFixed) {
    const fs::path fuzz = fs::path(DISKCOMPACT_SOURCE_DIR) / "tests" / "fuzz";
    checkEveryInput(fuzz / "format_regressions", {}, checkFormats);
    checkEveryInput(fuzz / "format_seeds", {}, checkFormats);
}

TEST(Regression, SampleTracesAreReadAsTheyArePrinted) {
    checkEveryInput(fs::path(DISKCOMPACT_SOURCE_DIR) / "examples", "expected", checkPictureReading);
}

}  // namespace

}  // namespace diskcompact::picture
