#pragma once

// The data a viewer page replays, in the page's compact text forms: the
// layout as the shortest disk map that lays it out, and the moves as a
// file and the cell it goes to. Both come from the cells alone, so a map
// and the trace that diskcompact prints of it give the same text.

#include "colour_map.hpp"
#include "move_source.hpp"
#include "trace_record.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace diskcompact::picture {

// Builds the layout's map from its runs of equal cells, in cell order:
// every file as one digit, zero-size files where IDs are skipped, and the
// free cells between two files spread over the gaps there, nine at most
// to a gap and the earliest first. Where that would write "00" again and
// again, for files of no cells with nothing free between them, the text
// holds their count instead: "(k)" stands for k times "00", whenever that
// is shorter, so the text follows the cells and not the files' numbers.
inline constexpr char emptyRunOpen = '(';
inline constexpr char emptyRunClose = ')';

struct ShortestMap {
    std::string digits;
    std::int64_t nextID = 0;       // the next file the map can hold
    std::int64_t pendingFree = 0;  // free cells since the last file
    std::string problem;           // why the runs are no map's layout
};

// The highest file number a page can hold: the page counts in 32 bits.
inline constexpr std::int64_t maxViewerID = (std::int64_t{1} << 31) - 2;

// False, with problem set, when no map lays out these runs: a file of
// more than nine cells, files out of order, or more free cells between
// two files than their gaps hold.
bool addMapRun(ShortestMap& map, std::int64_t cell, std::int64_t count);
void finishShortestMap(ShortestMap& map);

// The shortest map of the source's layout; false, with problem set, when
// there is none.
bool shortestMapOf(const MoveSource& source, ShortestMap& map);

// Moves as text, 5 bits a character, low bits first; a character of the
// upper half of the alphabet says more follow. A move is how far below the
// last moved file (the highest ID + 1 at first) its file lies, less one,
// then its first new cell.
inline constexpr char moveAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef"
    "ghijklmnopqrstuvwxyz0123456789-_";

// Adds a number in that code.
void addCodedNumber(std::string& text, std::uint64_t value);

// Adds a change in that code: 2n for n >= 0, -2n - 1 below.
void addCodedChange(std::string& text, int change);

// Runs of equal colours over files or samples, each written when its
// colour first differs from the run's before: how far it begins past the
// run before, then its red, green and blue as changes from that run's.
struct ColourRuns {
    std::string text;
    Rgb last{};
    std::int64_t lastAt = 0;
    bool any = false;
};

// Adds the colour of what lies at `at`, which follows what was added.
void addColourRun(ColourRuns& runs, std::int64_t at, Rgb colour);

// The text is held in pieces of about movePieceBytes, each reserved whole,
// so that it is never copied as it grows; the last piece is the one added
// to, and may be empty.
inline constexpr std::size_t movePieceBytes = std::size_t{1} << 20;

struct MoveText {
    std::vector<std::string> pieces;
    std::int64_t lastFile = 0;
    std::int64_t moves = 0;
    std::int64_t cellsMoved = 0;
};

MoveText startMoveText(std::int64_t highestID);
void addMoveText(MoveText& moves, std::int64_t file, std::int64_t to, std::int64_t size);

// Where a recorded trace is no compaction's.
struct TraceCheck {
    std::int64_t line = 0;  // when failed: the line at fault, counted from 1
    std::string problem;    // empty when the trace is a compaction's
};

// Checks that every line of the trace but the first and the last changes
// one cell and that they make whole moves, from the highest file down,
// each file from where the layout put it.
TraceCheck checkTraceMoves(const TraceRecord& record);

// Why a page cannot hold the source, as a message says it, or empty when
// it can: a disk too large for the page's numbers, or a trace whose layout
// no map lays out or that is no compaction's.
std::string checkPageSource(const MoveSource& source);

}  // namespace diskcompact::picture
