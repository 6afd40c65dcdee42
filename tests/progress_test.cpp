// Tests of the progress line: what fits the terminal, and when all is shown.

#include "progress.hpp"

#include <gtest/gtest.h>

#include <string>

namespace diskcompact::picture {

namespace {

TEST(Progress, FitsTheTerminalDroppingFieldsAndShowsAllOnlyAtTheEnd) {
    constexpr std::int64_t mebibyte = 1 << 20;
    const ProgressFigures half{512 * mebibyte, 1234567, 1024 * mebibyte, 2, false};
    const std::string whole =
        "diskcompact-picture: 1234567 lines, 512.0 MiB read, 256.0 MiB/s, 50%, 0:02 left";
    struct Case {
        std::size_t columns;
        std::string line;
    };
    const std::vector<Case> cases = {
        {0, whole},
        {whole.size() + 1, whole},
        {whole.size(), "diskcompact-picture: 1234567 lines, 512.0 MiB read, 256.0 MiB/s, 50%"},
        {60, "diskcompact-picture: 1234567 lines, 512.0 MiB read, 50%"},
        {40, "diskcompact-picture: 1234567 lines"},
        {20, "1234567 lines"},
        {10, "1234567 l"},
        {1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progressLine(half, c.columns), c.line) << c.columns;
    }
    for (std::size_t columns = 1; columns < 100; ++columns) {
        EXPECT_LT(progressLine(half, columns).size(), columns);
    }
    // Every byte read but the end not yet seen: 99%, and no time left shown.
    ProgressFigures end{1000, 10, 1000, 1, false};
    EXPECT_EQ(progressLine(end, 0), "diskcompact-picture: 10 lines, 1000 B read, 1000 B/s, 99%");
    end.finished = true;
    EXPECT_EQ(progressLine(end, 0), "diskcompact-picture: 10 lines, 1000 B read, 1000 B/s, 100%");
    end.bytes = 999;
    EXPECT_EQ(progressLine(end, 0), "diskcompact-picture: 10 lines, 999 B read, 999 B/s, 99%");
}

}  // namespace

}  // namespace diskcompact::picture
