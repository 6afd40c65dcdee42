// Into a pipe by vmsplice, what is pending is written before it would take
// more than seven eighths of the pipe's slots, a slot for each page its
// pieces lie in, with as much again as the last line brought.

#include "output_sink.hpp"
#include "page_block.hpp"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace diskcompact {

namespace {

int unread(int readEnd) {
    int bytes = -1;
    return ioctl(readEnd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

TEST(OutputSink, WritesBatchesThatThePipeTakesWhole) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::size_t page = pageSize();
#ifdef F_SETPIPE_SZ
    const bool sized = fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(16 * page)) >= 0;
#else
    const bool sized = false;
#endif
    OutputSink sink = makeOutputSink(ends[1], {}, 1 << 16);
    if (!sized || !sink.splicing || sink.slotLimit == 0) {
        close(ends[0]);
        close(ends[1]);
        GTEST_SKIP() << "no pipe of a known size taking pages by vmsplice here";
    }
    ASSERT_EQ(sink.slotLimit, 14U);
    const PageBlock pages(32 * page);
    // Across a page boundary: two slots.
    ASSERT_TRUE(appendReference(sink, pages.data + 2 * page - 5, 10) && flushWhenFull(sink));
    std::size_t handed = 10;
    // Eleven pages of two pieces each, the second right after the first: a
    // slot a page.
    for (std::size_t i = 3; i < 14; ++i) {
        char* const start = pages.data + i * page;
        ASSERT_TRUE(appendReference(sink, start, 20) && appendReference(sink, start + 20, 20) &&
                    flushWhenFull(sink));
        handed += 40;
    }
    EXPECT_EQ(unread(ends[0]), 0) << "13 slots pending, and a line of one more fits";
    ASSERT_TRUE(appendReference(sink, pages.data + 20 * page, 30) && flushWhenFull(sink));
    handed += 30;
    EXPECT_EQ(unread(ends[0]), static_cast<int>(handed)) << "14 slots pending";
    std::string drained(handed, '\0');
    ASSERT_EQ(read(ends[0], drained.data(), handed), static_cast<ssize_t>(handed));
    handed = 0;
    // Seven whole pages: seven more would still fit.
    ASSERT_TRUE(appendReference(sink, pages.data, 7 * page) && flushWhenFull(sink));
    EXPECT_EQ(unread(ends[0]), static_cast<int>(handed)) << "7 slots pending";
    // One more page: a second line of one page fits too.
    ASSERT_TRUE(appendReference(sink, pages.data + 24 * page, page) && flushWhenFull(sink));
    EXPECT_EQ(unread(ends[0]), static_cast<int>(handed)) << "8 slots pending";
    // Four pages: four more would not fit, so the batch goes now.
    ASSERT_TRUE(appendReference(sink, pages.data + 26 * page, 4 * page) && flushWhenFull(sink));
    handed += 12 * page;
    EXPECT_EQ(unread(ends[0]), static_cast<int>(handed)) << "12 slots pending, the last 4";
    close(ends[0]);
    close(ends[1]);
}

}  // namespace

}  // namespace diskcompact
