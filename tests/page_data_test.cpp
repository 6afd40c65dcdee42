// The viewer page's data: the layout's shortest map, the move text, and
// the traces refused as no compaction's.

#include "page_data.hpp"
#include "disk_layout.hpp"
#include "literal_pass.hpp"
#include "move_source.hpp"
#include "record_lines.hpp"
#include "trace_record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace diskcompact::picture {

namespace {

std::string layoutTextOfTrace(const std::string& trace, std::string& problem) {
    const TraceRecord record = recordTrace(trace);
    ShortestMap layout;
    const bool made = shortestMapOf(traceSource(record), layout);
    problem = layout.problem;
    return made ? layout.digits : "";
}

std::string mapLayoutText(const std::string& map) {
    DiskLayout layout = layOutMap(parseDiskMap(map));
    ShortestMap shortest;
    EXPECT_TRUE(shortestMapOf(mapSource(layout), shortest)) << shortest.problem;
    return shortest.digits;
}

// The shortest map of the same cells, whatever the map gave its gaps.
TEST(PageData, TheLayoutIsTheShortestMapOfItsCells) {
    struct Case {
        std::string map;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {"13102", "13102"},
             {"2022200", "20222"},
             {"021", "021"},
             {"19091", "19091"},
             {"10091", "19001"},  // the free cells in the first gap that holds them
             {"1a1", "101"},
             {"1909", "1909"},  // nine free cells to a gap, at the end too
             {"0", ""},
             {"05", "05"},
             {"00000", ""},
             {"10001", "10001"},         // one file of no cells: "00" is shorter than "(1)"
             {"1000001", "1(2)01"},      // two: their count
             {"190000001", "190(2)01"},  // the free cells in the first gap, then the count
             {"1" + std::string(39, '0') + "1", "1(19)01"},
         }) {
        SCOPED_TRACE(c.map);
        EXPECT_EQ(mapLayoutText(c.map), c.text);
        if (c.text.empty()) {
            continue;  // no cells: no trace to compare with
        }
        std::string problem;
        EXPECT_EQ(layoutTextOfTrace(literalTrace(c.map), problem), c.text) << problem;
    }
}

// However high the numbers a first line names, its text follows its cells.
TEST(PageData, FilesOfNoCellsAreCounted) {
    std::string problem;
    EXPECT_EQ(layoutTextOfTrace("[0 100000000]\n", problem), "1(99999999)01") << problem;
    EXPECT_EQ(layoutTextOfTrace("[300000000 . .]\n", problem), "0(299999999)012") << problem;
}

TEST(PageData, RefusesAFirstLineNoMapLaysOut) {
    struct Case {
        const char* line;
        const char* problem;
    };
    for (const Case& c : std::vector<Case>{
             {"[0 0 0 0 0 0 0 0 0 0]", "file 0 has more than nine cells"},
             {"[1 0]", "file 0 is out of order"},
             {"[0 1 0]", "file 0 is out of order"},
             {"[. 0]", "more free cells before file 0 than the gaps before it hold"},
             {"[0 . . . . . . . . . . 1]", "more free cells before file 1"},
             {"[2147483647]", "file 2147483647 is beyond the viewer's highest"},
         }) {
        SCOPED_TRACE(c.line);
        std::string problem;
        EXPECT_EQ(layoutTextOfTrace(std::string(c.line) + "\n", problem), "");
        EXPECT_TRUE(problem.starts_with(c.problem)) << problem;
    }
}

TEST(PageData, MovesAreWrittenFiveBitsACharacter) {
    MoveText moves = startMoveText(9);
    addMoveText(moves, 9, 0, 1);  // right below the highest + 1, to cell 0
    EXPECT_EQ(moves.pieces.back(), "AA");
    addMoveText(moves, 5, 40, 2);  // 3 files skipped; 40 = 8 + 1 x 32
    EXPECT_EQ(moves.pieces.back(), "AADoB");
    addMoveText(moves, 4, 32 * 32 * 31 + 31, 3);
    EXPECT_EQ(moves.pieces.back(), "AADoBA_gf");
    EXPECT_EQ(moves.moves, 3);
    EXPECT_EQ(moves.cellsMoved, 6);
}

TEST(PageData, RefusesATraceThatIsNoCompaction) {
    struct Case {
        const char* name;
        const char* trace;
        std::int64_t line;
        const char* problem;
    };
    for (const Case& c : std::vector<Case>{
             {"two cells at once", "[0 . 1]\n[0 1 .]\n[0 1 .]\n", 2, "more than one cell changes"},
             {"a line between halves", "[0 . 1]\n[0 1 1]\n[0 1 1]\n[0 1 .]\n[0 1 .]\n", 3,
              "no cell changes"},
             {"the end inside a move", "[0 . 1]\n[0 1 1]\n", 2, "the trace ends inside a move"},
             {"no final list", "[0 . 1]\n[0 1 1]\n[0 1 .]\n", 3,
              "the trace ends before its final list"},
             {"a line after the final list", "[0 . 1]\n[0 1 1]\n[0 1 .]\n[0 1 .]\n[0 1 .]\n", 5,
              "a line after the final list"},
             {"a write where a free was due", "[0 . . 1]\n[0 1 . 1]\n[0 1 1 1]\n", 3,
              "not the next step of a move: cell 2 changes"},
             {"a free first", "[0 . 1]\n[0 . .]\n[0 . .]\n", 2,
              "no move from the highest file down starts here"},
             {"a file moved twice", "[0 . . 1]\n[0 1 . 1]\n[0 1 . .]\n[0 1 1 .]\n", 4,
              "no move from the highest file down starts here"},
             {"one line", "[0 . 1]\n", 1, "the trace ends before its final list"},
         }) {
        SCOPED_TRACE(c.name);
        const TraceCheck found = checkTraceMoves(recordTrace(c.trace));
        EXPECT_EQ(found.line, c.line);
        EXPECT_EQ(found.problem, c.problem);
    }
}

}  // namespace

}  // namespace diskcompact::picture
