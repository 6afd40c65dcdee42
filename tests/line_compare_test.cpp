// Tests of comparing two lines of a trace at every width the processor offers.

#include "line_compare.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace diskcompact::picture {

namespace {

TEST(LineCompare, EveryWidthFindsTheSameCommonStartAndBlanks) {
    std::minstd_rand random(5);
    for (int round = 0; round < 2000; ++round) {
        // Lengths around the widths and past the 255 blocks a counter holds.
        const std::size_t size = round % 10 == 0 ? 9000 + random() % 200 : random() % 200;
        std::string a(size, 'x');
        for (char& c : a) {
            c = random() % 3 == 0 ? ' ' : static_cast<char>('0' + random() % 10);
        }
        std::string b = a;
        const std::size_t differ = size == 0 ? 0 : random() % (size + 1);
        if (differ < size) {
            b[differ] = b[differ] == '5' ? '6' : '5';
        }
        if (random() % 4 == 0 && differ > 0) {
            b.resize(differ);  // one is a start of the other
        }
        const CommonStart expected = commonStart(a, b, CompareWidth::bytes);
        EXPECT_EQ(expected.length, std::min({differ, a.size(), b.size()}));
        for (const CompareWidth width : compareWidths()) {
            const CommonStart found = commonStart(a, b, width);
            EXPECT_EQ(found.length, expected.length) << static_cast<int>(width);
            EXPECT_EQ(found.blanks, expected.blanks) << static_cast<int>(width);
        }
        EXPECT_EQ(commonEnd(a, b, std::min(a.size(), b.size())),
                  commonEndOfShort(a, b, std::min(a.size(), b.size())));
    }
}

}  // namespace

}  // namespace diskcompact::picture
