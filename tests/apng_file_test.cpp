// The APNG files the animation writes are ones pngcheck, a checker of its
// own, accepts: chunks, checksums and sequence numbers, at every grid.

#include "scratch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace diskcompact::picture {

namespace fs = std::filesystem;

namespace {

const fs::path examples = fs::path(DISKCOMPACT_SOURCE_DIR) / "examples";

TEST(ApngFile, PngcheckAcceptsTheFiles) {
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "pngcheck is not installed (tools/install-deps test)";
    }
    for (const auto& entry : fs::directory_iterator(examples)) {
        SCOPED_TRACE(entry.path().filename().string());
        const ScratchDir dir;
        const ProgramRun run = runScript(
            dir.path,
            "for a in '' '--block 1' '--block 7' '--width 7 --height 5' '--width 2000 --height 20' "
            "'--frames 2'; do "
            "\"$PICTURE\" --map --format apng $a -o a.apng '" +
                (entry.path() / "test").string() +
                "' && pngcheck -q a.apng || exit 1; done >\"$OUT\" 2>\"$ERR\"; "
                "echo $? >\"$STATUS\"");
        EXPECT_EQ(run.status, 0) << run.out << run.err;
    }
}

}  // namespace

}  // namespace diskcompact::picture
