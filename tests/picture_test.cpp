// The picture tool's parts: recording a trace from its changed cells, the
// choice of rows and columns when scaling, and the colours.

#include "colour_map.hpp"
#include "drawing.hpp"
#include "line_compare.hpp"
#include "plain_trace.hpp"
#include "png_file.hpp"
#include "png_read.hpp"
#include "progress.hpp"
#include "scratch.hpp"
#include "trace_input.hpp"
#include "trace_record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace diskcompact::picture {

namespace {

// Tests that check the picture tool's parts against plain reference results, mostly by round
// trips. For the trace record, cell values become text with cellListText, record feeds the text
// line by line to a recorder, and rebuild replays the recorded changes so the result can be
// compared with the text that went in. The input tests send the same kind of text through a pipe,
// and the drawing and PNG tests decode finished pictures and look at their pixels. Random inputs
// come from generators with fixed seeds, so a failing case comes back on the next run.
std::string cellListText(const std::vector<std::int64_t>& cells) {
    std::string text = "[";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // A blank goes before each cell but the first, so free, 7 and 12 give "[. 7 12]". The
        // recorder refuses doubled or trailing blanks, so this exact form matters.
        text += (i == 0 ? "" : " ") + (cells[i] == freeCell ? "." : std::to_string(cells[i]));
    }
    return text + "]";
}

TraceRecord record(const std::vector<std::string>& lines) {
    TraceRecorder recorder;
    // The loop variable is a copy, so the caller's lines stay untouched for the later comparison
    // with the rebuilt ones.
    for (std::string line : lines) {
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. A refused line is reported and the loop goes on.
        EXPECT_TRUE(addTraceLine(recorder, line)) << line << ": " << recorder.error;
    }
    return recorder.record;
}

// Every line as the record rebuilds it from the first line and the changes.
std::vector<std::string> rebuild(const TraceRecord& record) {
    std::vector<std::string> lines;
    std::vector<std::int64_t> cells = firstLineCells(record);
    ChangeCursor cursor;
    CellChange change;
    // One change is always read ahead, because only its line number tells whether it belongs to
    // the line being built or to a later one.
    bool pending = nextChange(record, cursor, change);
    for (std::int64_t line = 0; line < record.lines; ++line) {
        for (; pending && change.line == line; pending = nextChange(record, cursor, change)) {
            std::int64_t& cell = cells[static_cast<std::size_t>(change.cell)];
            // The old value stored in the change is checked before it is overwritten, so a wrong
            // `from` shows up even where the rebuilt text would be right.
            EXPECT_EQ(cell, change.from) << "line " << line << ", cell " << change.cell;
            cell = change.to;
        }
        lines.push_back(cellListText(cells));
    }
    EXPECT_FALSE(pending) << "a change after the last line";
    return lines;
}

TEST(TraceRecord, RebuildsEveryLineOfRandomTraces) {
    std::minstd_rand random(7);
    for (int trace = 0; trace < 300; ++trace) {
        // At least one cell, since max_element below is dereferenced and an empty list would give
        // it nothing to point to.
        std::vector<std::int64_t> cells(1 + random() % 40);
        // Every third trace has one-digit IDs, so its edits keep the length of the text. In the
        // others an edit such as 5 to 48213 shifts all the text after it.
        const std::int64_t idRange = trace % 3 == 0 ? 10 : 100000;  // IDs of changing lengths
        const auto randomCell = [&] {
            return random() % 3 == 0 ? freeCell : static_cast<std::int64_t>(random() % idRange);
        };
        for (std::int64_t& cell : cells) {
            cell = randomCell();
        }
        std::vector<std::string> lines{cellListText(cells)};
        std::int64_t highest = *std::max_element(cells.begin(), cells.end());
        for (int line = 1 + static_cast<int>(random() % 30); line > 0; --line) {
            // Between 0 and 3 edits, so some lines repeat the one before. An edit may also hit the
            // same cell twice or draw the value already there.
            for (int edit = static_cast<int>(random() % 4); edit > 0; --edit) {
                cells[random() % cells.size()] = randomCell();
            }
            // Taken over all lines so far, not just the last: an ID that a later edit overwrites
            // still counts towards the record's highestID.
            highest = std::max(highest, *std::max_element(cells.begin(), cells.end()));
            lines.push_back(cellListText(cells));
        }
        const TraceRecord recorded = record(lines);
        ASSERT_EQ(rebuild(recorded), lines);
        EXPECT_EQ(recorded.highestID, highest);
    }
}

TEST(TraceRecord, TakesALineExactlyWhenItIsACellListOfTheSameLength) {
    // Random damage to the second line: a byte changed, dropped or added.
    const std::string alphabet = "0123456789. []x\r";
    std::minstd_rand random(11);
    for (int attempt = 0; attempt < 3000; ++attempt) {
        const std::vector<std::string> starts = {"[0 10 . 7 . 123]", "[. . 5]", "[1]",
                                                 "[9 9 . 10 11 .]"};
        const std::string first = starts[random() % starts.size()];
        std::string second = first;
        for (int damage = 1 + static_cast<int>(random() % 2); damage > 0; --damage) {
            // The position may be one past the end, which lets an insertion append. Changing or
            // dropping a byte there does nothing, so the second line can also stay equal to the
            // first.
            const std::size_t at = random() % (second.size() + 1);
            const char byte = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
            case 0:
                if (at < second.size()) {
                    second[at] = byte;
                }
                break;
            case 1:
                if (at < second.size()) {
                    second.erase(at, 1);
                }
                break;
            default:
                second.insert(at, 1, byte);
            }
        }
        const std::optional<PlainCells> firstCells = plainCellList(first);
        ASSERT_TRUE(firstCells);
        const std::optional<PlainCells> secondCells = plainCellList(second);
        // The plain parser decides what the recorder must answer. From "[1]", adding a 0 after the
        // digit gives "[10]", still one cell and valid. Adding a blank and a 5 gives "[1 5]", a
        // proper list but of two cells, so it must be refused.
        const bool valid = secondCells && secondCells->size() == firstCells->size();
        TraceRecorder recorder;
        std::string line = first;
        ASSERT_TRUE(addTraceLine(recorder, line));
        line = second;
        ASSERT_EQ(addTraceLine(recorder, line), valid) << first << " then " << second;
        if (valid) {
            EXPECT_EQ(rebuild(recorder.record).back(), second);
        }
    }
}

TEST(TraceRecord, SaysWhyALineIsNotPartOfTheTrace) {
    const std::string crlf =
        "ends in a carriage return (a CRLF file?); a trace's lines end in a newline alone";
    struct Case {
        std::vector<std::string> lines;
        std::string error;
    };
    // In each case the last line is the one refused, and the error belongs to it. The 20-digit ID
    // is too large for a signed 64-bit number, whose largest value has 19 digits, and counts as no
    // cell list instead of wrapping round.
    const std::vector<Case> cases = {
        {{"[0 . 1]", "[0 1 1 1]"}, "4 cells where line 1 has 3"},
        {{"[0 . 1]", "[0 1]"}, "2 cells where line 1 has 3"},
        {{"[0 . 1]", "[0 01 1]"}, "not a cell list"},
        {{"[0 . 1]", "[0  1]"}, "not a cell list"},
        {{"[0 . 1]", "[0 . 1] "}, "not a cell list"},
        {{"[0 . 1]", "0 . 1]"}, "not a cell list"},
        {{"[0 . 1]", ""}, "empty line, where a cell list belongs"},
        {{""}, "empty line, where a cell list belongs"},
        {{"[0 . -1]"}, "not a cell list"},
        {{"[0 . 1]\r"}, crlf},
        {{"[0 . 1]", "[0 1 1]\r"}, crlf},
        {{"[0 . 1]", "[0 . 1]\r"}, crlf},
        {{"[0 . 99999999999999999999]"}, "not a cell list"},
        {{"[]"}, "no cells to draw"},
    };
    for (const Case& c : cases) {
        TraceRecorder recorder;
        bool taken = true;
        for (std::string line : c.lines) {
            // Overwritten on each pass, so what remains is the answer to the last line.
            taken = addTraceLine(recorder, line);
        }
        EXPECT_FALSE(taken) << c.lines.back();
        EXPECT_EQ(recorder.error, c.error) << c.lines.back();
    }
}

// The lines of a random trace: mostly one cell changed a line, IDs of
// changing lengths, some lines repeated, some with many cells changed.
std::vector<std::string> randomTrace(std::minstd_rand& random, std::size_t cells,
                                     std::size_t lines) {
    std::vector<std::int64_t> line(cells);
    const auto randomCell = [&] {
        return random() % 3 == 0 ? freeCell : static_cast<std::int64_t>(random() % 20000);
    };
    for (std::int64_t& cell : line) {
        cell = randomCell();
    }
    std::vector<std::string> trace{cellListText(line)};
    // The starting line is already in the trace, so `lines` counts it too.
    while (trace.size() < lines) {
        // One line in eight gets 0 to 8 edits, where 0 repeats the line before. The others get a
        // single edit.
        const int edits = random() % 8 == 0 ? static_cast<int>(random() % 9) : 1;
        for (int edit = 0; edit < edits; ++edit) {
            line[random() % cells] = randomCell();
        }
        trace.push_back(cellListText(line));
    }
    return trace;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // The last line ends in a newline too, as a complete trace file does.
        text += line + "\n";
    }
    return text;
}

// Reads bytes from a pipe that a thread fills `piece` bytes at a time.
TraceRecord readThroughPipe(const std::string& bytes, std::size_t piece) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    // The writing needs its own thread because a pipe holds a limited number of bytes. Writing a
    // large trace before reading any of it would block for good.
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            // The last piece is whatever remains: 10 bytes in pieces of 7 are written as 7 and 3.
            const std::size_t size = std::min(piece, bytes.size() - at);
            EXPECT_EQ(write(ends[1], bytes.data() + at, size), static_cast<ssize_t>(size));
        }
        // Closing the write end is what gives the reader its end of input. Left open, it would
        // keep the reader waiting after the last byte.
        close(ends[1]);
    });
    TraceRecord record;
    Progress quiet;
    const TraceFailure failure = readTrace(ends[0], record, quiet);
    // Joined before the read end is closed, as writing to a pipe without a reader raises SIGPIPE.
    // The thread also uses this function's locals by reference, so it must end before they do.
    writer.join();
    close(ends[0]);
    EXPECT_FALSE(failed(failure.failure)) << failure.line << ": " << failure.failure.reason;
    return record;
}

TEST(TraceInput, ReadsEveryLineWhereverTheReadsCutIt) {
    // Reads of one byte cut every line; a trace of more than the reader's
    // block moves the line before and the next to the block's start; lines
    // longer than the block make it grow.
    struct Shape {
        const char* name;
        std::size_t cells;
        std::size_t lines;
        std::size_t piece;
    };
    const std::vector<Shape> shapes = {
        {"one-cell lines, a byte a read", 1, 200, 1},
        {"short lines, a few bytes a read", 5, 300, 7},
        {"lines of 40 KB, in pieces of 64 KiB", 8000, 400, 65536},
        {"lines of 7 MB, two longer than the block", 1500000, 3, 1 << 20},
    };
    std::minstd_rand random(11);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::vector<std::string> lines = randomTrace(random, shape.cells, shape.lines);
        const TraceRecord recorded = readThroughPipe(joinLines(lines), shape.piece);
        ASSERT_EQ(recorded.lines, static_cast<std::int64_t>(lines.size()));
        // Compared inside EXPECT_TRUE so that a mismatch does not print both traces, which can run
        // to megabytes.
        EXPECT_TRUE(rebuild(recorded) == lines);
    }
}

TEST(TraceRecord, NeverTakesMoreThanTheTrace) {
    // The shapes where the text is shortest for what changes: one-cell lines,
    // every cell changed, one-digit cells, and long lines changed at both ends.
    struct Shape {
        const char* name;
        std::vector<std::string> cycle;  // repeated to 3000 lines
    };
    const std::vector<Shape> shapes = {
        {"[0] and [1]", {"[0]", "[1]"}},
        {"[.] and [9]", {"[.]", "[9]"}},
        {"one cell of growing IDs", {"[7]", "[70]", "[700]", "[7000]", "[70000]"}},
        {"every cell changed", {"[0 1 2 3 4 5 6 7]", "[1 2 3 4 5 6 7 0]"}},
        {"the first and the last cell", {"[0 . . . . 1]", "[1 . . . . 0]"}},
        {"19-digit IDs and free cells", {"[1000000000000000000 5]", "[. 5]"}},
        {"one line repeated", {"[0 1 2]"}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<std::string> lines;
        std::size_t textBytes = 0;
        while (lines.size() < 3000) {
            lines.push_back(shape.cycle[lines.size() % shape.cycle.size()]);
            // The added 1 is the newline. For "[0]" and "[1]" that makes 4 bytes a line, 12000 in
            // all, so each of the 2999 changes has about 4 bytes to spend.
            textBytes += lines.back().size() + 1;
        }
        const TraceRecord recorded = record(lines);
        EXPECT_TRUE(rebuild(recorded) == lines);
        // The first line is kept as text and counts against the same limit as the changes after
        // it.
        std::size_t used = recorded.firstLine.size();
        for (const RecordChunk& chunk : recorded.changes) {
            used += chunk.used;
        }
        EXPECT_LE(used, textBytes);
    }
}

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
        // Where the two texts part. A value equal to the size leaves them the same.
        const std::size_t differ = size == 0 ? 0 : random() % (size + 1);
        if (differ < size) {
            // Writes a 5, or a 6 where a 5 already stands, so the byte is sure to differ.
            b[differ] = b[differ] == '5' ? '6' : '5';
        }
        if (random() % 4 == 0 && differ > 0) {
            // With a 10 bytes long and `differ` 4, b shrinks to its first 4 bytes, and the common
            // start must stop at b's end instead of at a differing byte.
            b.resize(differ);  // one is a start of the other
        }
        // The byte-wise comparison is the reference for the wider ones. Its length is itself
        // checked against the known position, its count of blanks is not.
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

TEST(Progress, FitsTheTerminalDroppingFieldsAndShowsAllOnlyAtTheEnd) {
    constexpr std::int64_t mebibyte = 1 << 20;
    // Bytes read, lines, bytes in total, seconds and whether the end was seen. 512 MiB in 2
    // seconds is 256 MiB/s, and the other 512 MiB at that speed take 2 more seconds.
    const ProgressFigures half{512 * mebibyte, 1234567, 1024 * mebibyte, 2, false};
    const std::string whole =
        "diskcompact-picture: 1234567 lines, 512.0 MiB read, 256.0 MiB/s, 50%, 0:02 left";
    struct Case {
        std::size_t columns;
        std::string line;
    };
    // Zero columns means no limit. Otherwise the line must stay one short of the width, so the
    // whole text of 79 characters needs 80 columns. As room shrinks, the time left goes first,
    // then the speed, the bytes with the percentage, and the program's name. At 10 columns the
    // line count itself is cut to 9 characters.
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
    // Finished, but one byte short of the total: 100% needs both the end seen and all bytes read.
    end.bytes = 999;
    EXPECT_EQ(progressLine(end, 0), "diskcompact-picture: 10 lines, 999 B read, 999 B/s, 99%");
}

TEST(Drawing, PicksEvenlySpreadLinesAndCoversEveryCellOnce) {
    // 11 lines on 4 rows: the first row is the layout, the last the final list.
    EXPECT_EQ(lineOfRow(0, 4, 11), 0);
    // The 10 steps between first and last line are spread over 3 gaps between rows and rounded
    // down: 10/3 gives 3, 20/3 gives 6, 30/3 gives 10.
    EXPECT_EQ(lineOfRow(1, 4, 11), 3);
    EXPECT_EQ(lineOfRow(2, 4, 11), 6);
    EXPECT_EQ(lineOfRow(3, 4, 11), 10);
    // A single row has no gap to spread lines over and shows the first line.
    EXPECT_EQ(lineOfRow(0, 1, 7), 0);
    for (const std::int64_t cells : {7, 100, 1921, 999983}) {
        for (const std::int64_t columns : {1, 3, 7}) {
            EXPECT_EQ(firstCellOfColumn(0, columns, cells), 0);
            EXPECT_EQ(firstCellOfColumn(columns, columns, cells), cells);
            for (std::int64_t column = 0; column < columns; ++column) {
                // Strictly growing bounds from 0 to `cells` mean that no column is empty and no
                // cell is shared or left out. This holds with at least as many cells as columns; 7
                // cells in 7 columns is the tightest case here.
                EXPECT_LT(firstCellOfColumn(column, columns, cells),
                          firstCellOfColumn(column + 1, columns, cells));
            }
        }
    }
}

TEST(Drawing, ScalesToTheBoundsOnlyWhereTheTraceIsLarger) {
    // Width and height are limited separately: 5000 cells shrink to 1920 columns while the 30
    // lines keep a row each.
    const Picture wide = sizePicture(5000, 30, {1920, 1080});
    EXPECT_EQ(wide.width, 1920);
    EXPECT_EQ(wide.height, 30);
    const Picture small = sizePicture(11, 12, {1920, 1080});
    EXPECT_EQ(small.width, 11);
    EXPECT_EQ(small.height, 12);
}

TEST(Drawing, AScaledRowShowsItsLineAndAColumnBlendsItsCells) {
    // Line k holds file k in its first two cells; 5 lines on 3 rows show
    // lines 0, 2 and 4, and 6 cells in 3 columns pair them up.
    std::vector<std::string> lines;
    for (int k = 0; k < 5; ++k) {
        lines.push_back("[" + std::to_string(k) + " " + std::to_string(k) + " . . 4 4]");
    }
    const DecodedPng picture = readPicture(drawTrace(record(lines), {3, 3}));
    ASSERT_TRUE(picture.ok);
    ASSERT_EQ(picture.width, 3);
    ASSERT_EQ(picture.height, 3);
    for (std::int64_t row = 0; row < 3; ++row) {
        EXPECT_EQ(picture.pixel(0, row), fileColour(2 * row, 4));
        EXPECT_EQ(picture.pixel(1, row), freeColour);
        EXPECT_EQ(picture.pixel(2, row), fileColour(4, 4));
    }
}

int distance(Rgb a, Rgb b) {
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

TEST(Drawing, BlendsInProportionToTheCells) {
    const auto blend = [](const std::string& line) {
        // A picture of one pixel forces the whole line into a single blend.
        return readPicture(drawTrace(record({line}), {1, 1})).pixel(0, 0);
    };
    const Rgb file = fileColour(0, 0);
    const Rgb oneQuarter = blend("[0 . . .]");
    const Rgb half = blend("[0 0 . .]");
    const Rgb threeQuarters = blend("[0 0 0 .]");
    // Only the order of the distances is checked, so the test does not depend on exact blended
    // values.
    EXPECT_LT(distance(file, threeQuarters), distance(file, half));
    EXPECT_LT(distance(file, half), distance(file, oneQuarter));
    EXPECT_LT(distance(freeColour, oneQuarter), distance(freeColour, half));
    // In linear light a half-and-half mix is brighter than the mean of the
    // two sRGB values.
    EXPECT_GT(half.green, (file.green + freeColour.green) / 2);
}

double lightness(Rgb colour) {
    const auto linear = toLinear(colour);
    // The weights are those of relative luminance and add up to 1. They apply to linear light,
    // hence the conversion before them.
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
}

// Pictures whose rows filter to long runs of zeros (of every length around
// the own encoder's longest back-reference, 258), to rows alike but for a
// few bytes, to a pattern across the row, and to noise, each compressed a
// row at a time both ways, written and read back by libpng.
TEST(PngFile, WritesPixelsThatLibpngReadsBack) {
    struct Pixels {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::vector<std::uint8_t> rgb;
    };
    std::mt19937 random(258);
    std::vector<Pixels> pictures;
    const auto blank = [](std::int64_t width, std::int64_t height) {
        return Pixels{width, height,
                      std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 3))};
    };
    pictures.push_back(blank(1, 1));
    pictures.push_back(blank(700, 3));  // all zeros: the longest runs
    // At 3 bytes a pixel, widths 85 to 88 give rows of 255, 258, 261 and 264 bytes, close around
    // the longest back-reference.
    for (const std::int64_t width : {1, 2, 85, 86, 87, 88, 100, 173, 300}) {
        Pixels picture = blank(width, 6);
        for (std::size_t i = 0; i < picture.rgb.size(); ++i) {
            // Rows alike but for a few bytes, at random places and values.
            const std::size_t column = i % static_cast<std::size_t>(width * 3);
            picture.rgb[i] = static_cast<std::uint8_t>(column * 7);
            if (random() % 97 == 0) {
                picture.rgb[i] = static_cast<std::uint8_t>(random());
            }
        }
        pictures.push_back(std::move(picture));
    }
    // Alternating rows of a pattern, past the stretch after which zlib's
    // runs give way to its search.
    Pixels pattern = blank(2000, 200);
    for (std::size_t i = 0; i < pattern.rgb.size(); ++i) {
        // A row is 6000 bytes, so i / 6000 is the row and i / 3 the pixel. Their sum's parity
        // makes a checkerboard: the first pixel is 0, 1, 2, and both its right and lower
        // neighbours are 200, 201, 202.
        pattern.rgb[i] = static_cast<std::uint8_t>(((i / 3 + i / 6000) % 2) * 200 + i % 3);
    }
    pictures.push_back(std::move(pattern));
    Pixels noise = blank(64, 64);
    for (std::uint8_t& byte : noise.rgb) {
        byte = static_cast<std::uint8_t>(random());
    }
    pictures.push_back(std::move(noise));
    const ScratchDir dir;
    for (const auto& [pixels, compression] : [&] {
             std::vector<std::pair<Pixels, Compression>> runs;
             for (const Pixels& p : pictures) {
                 runs.emplace_back(p, Compression::zlib);
                 runs.emplace_back(p, Compression::fast);
             }
             return runs;
         }()) {
        SCOPED_TRACE(std::to_string(pixels.width) + "x" + std::to_string(pixels.height) +
                     (compression == Compression::fast ? ", fast" : ", zlib"));
        Picture picture{pixels.width, pixels.height, {}};
        const auto rowSize = static_cast<std::size_t>(pixels.width * 3);
        RowDeflate rows = startRows(rowSize, compression);
        for (std::size_t at = 0; at < pixels.rgb.size(); at += rowSize) {
            const std::span<const std::uint8_t> all(pixels.rgb);
            // Rows go in from top to bottom, each with the one above it. The first has none and
            // gets an empty span.
            addRow(rows, all.subspan(at, rowSize),
                   at == 0 ? all.first(0) : all.subspan(at - rowSize, rowSize));
        }
        finishRows(rows);
        const std::span<const std::uint8_t> compressed = compressedBytes(rows);
        // The span is only a view, so the bytes are copied into the picture, after finishRows has
        // completed the stream.
        picture.imageData.assign(compressed.begin(), compressed.end());
        const std::filesystem::path path = dir.path / "p.png";
        std::FILE* const out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        const std::vector<PngText> texts = {{"Lines", "6"}};
        const Failure result = writePng(out, picture, texts);
        // Closing flushes what is still buffered, so it must succeed before the file is read back.
        // It also comes before the check of `result`, so the file is closed even if writing
        // failed.
        ASSERT_EQ(std::fclose(out), 0);
        ASSERT_FALSE(failed(result)) << reasonFor(result);
        const DecodedPng png = readPng(path);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, pixels.width);
        EXPECT_EQ(png.height, pixels.height);
        EXPECT_TRUE(png.rgb == pixels.rgb);
        EXPECT_EQ(png.texts.at("Lines"), "6");
    }
}

TEST(ColourMap, RunsFromDarkVioletToYellowAndBrightensThroughout) {
    const Rgb low = fileColour(0, 255);
    const Rgb high = fileColour(255, 255);
    // The tolerance of 12 is for the three channels together, not for each.
    EXPECT_LE(distance(low, Rgb{0x44, 0x01, 0x54}), 12);
    EXPECT_LE(distance(high, Rgb{0xfd, 0xe7, 0x25}), 12);
    for (std::int64_t id = 0; id <= 255; ++id) {
        EXPECT_NE(fileColour(id, 255), freeColour);
    }
    // Within a step of 1/255 the 8-bit colours may not brighten.
    for (std::int64_t id = 8; id <= 255; id += 8) {
        EXPECT_GT(lightness(fileColour(id, 255)), lightness(fileColour(id - 8, 255))) << id;
    }
    // The colour follows the ID's share of the highest one, so the top ID of a small trace looks
    // like that of a large one.
    EXPECT_EQ(fileColour(7, 7), high);
}

TEST(ColourMap, TurnsLinearLightBackIntoTheSameColour) {
    for (int level = 0; level < 256; ++level) {
        const auto byte = static_cast<std::uint8_t>(level);
        const LinearRgb linear = toLinear({byte, byte, byte});
        EXPECT_EQ(toSrgb({linear[0], linear[1], linear[2]}, 1), (Rgb{byte, byte, byte}));
        // toSrgb takes a sum of light and the number of cells in it. Five equal cells must give
        // back their exact colour, so a scaled picture keeps even areas unchanged.
        EXPECT_EQ(toSrgb({5 * linear[0], 5 * linear[1], 5 * linear[2]}, 5),
                  (Rgb{byte, byte, byte}));
    }
}

}  // namespace

}  // namespace diskcompact::picture
