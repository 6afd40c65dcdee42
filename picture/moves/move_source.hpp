#pragma once

// The source of moves that every format takes: a compaction's layout, and
// then its changes as runs of cells (CellRun), read from a recorded trace
// or replayed from a map by the program's own pass, in one shape whichever
// it came from. A trace's changes are runs of one cell, joined while they
// change the next cell the same way on the next line, so a compaction's
// trace gives the runs its map gives, one a half move.

#include "compaction.hpp"
#include "disk_layout.hpp"
#include "png_file.hpp"
#include "trace_record.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace diskcompact::picture {

struct MoveSource {
    std::variant<const TraceRecord*, DiskLayout*> input;
    std::int64_t cells = 0;
    std::int64_t lines = 0;
    std::int64_t highestID = freeCell;  // freeCell when no line holds a file
    std::int64_t halfMoves = -1;        // -1 until counted
    std::int64_t moves = -1;            // the files moved; -1 until counted
};

MoveSource traceSource(const TraceRecord& record);

// Replays the map's pass once, to count its lines and half moves. Throws
// std::bad_alloc when the gaps cannot be laid out.
MoveSource mapSource(DiskLayout& layout);

inline bool fromMap(const MoveSource& source) {
    return std::holds_alternative<DiskLayout*>(source.input);
}

// Runs of the same cell, in cell order, covering the layout.
template <typename Take>
void forEachLayoutRun(const MoveSource& source, Take take);

// The changes in line order; take returns false to stop.
template <typename Take>
void forEachRun(const MoveSource& source, Take take);

// The same changes a cell at a time, take(line, cell, from, to), a map's
// runs cut into their cells: for a consumer that takes each cell apart
// anyway, a trace's changes then cost no joining.
template <typename Take>
void forEachCellChange(const MoveSource& source, Take take);

// For a trace, one pass over its changes the first time, which counts
// both.
std::int64_t countHalfMoves(MoveSource& source);
std::int64_t countMoves(MoveSource& source);

// The moves counted run by run. A move writes its new cells, then frees
// its old ones: a run that writes after one that freed, or first of all,
// starts a move.
struct MoveCount {
    std::int64_t moves = 0;
    bool freeing = true;  // the run before freed cells, or there was none
};

// Counts the run; whether it starts a move.
bool countRun(MoveCount& count, const CellRun& run);

// The files that have cells in the layout. Throws std::bad_alloc.
std::int64_t countFilesWithCells(const MoveSource& source);

// Whether two runs in a row are of one half move: they change cells alike.
inline bool sameHalfMove(const CellRun& a, const CellRun& b) {
    return a.from == b.from && a.to == b.to;
}

// What a picture's file says of the compaction it shows.
std::vector<PngText> describe(const MoveSource& source, const std::string& software);

// ---

template <typename Take>
void forEachLayoutRun(const MoveSource& source, Take take) {
    if (fromMap(source)) {
        const DiskLayout& layout = *std::get<DiskLayout*>(source.input);
        LayoutRuns runs;
        CellRun run;
        while (nextLayoutRun(layout, runs, run)) {
            take(run);
        }
        return;
    }
    const TraceRecord& record = *std::get<const TraceRecord*>(source.input);
    FirstLineCursor cells;
    std::int64_t cell = 0;
    std::int64_t runStart = 0;
    std::int64_t runCell = freeCell;
    for (std::int64_t at = 0; nextFirstCell(record, cells, cell); ++at) {
        if (at > 0 && cell != runCell) {
            take(CellRun{0, runStart, at - runStart, runCell, runCell});
            runStart = at;
        }
        runCell = cell;
    }
    take(CellRun{0, runStart, record.cells - runStart, runCell, runCell});
}

template <typename Take>
void forEachRun(const MoveSource& source, Take take) {
    if (fromMap(source)) {
        Replay replay = startReplay(*std::get<DiskLayout*>(source.input));
        CellRun half;
        while (nextHalfMove(replay, half) && take(half)) {
        }
        return;
    }
    const TraceRecord& record = *std::get<const TraceRecord*>(source.input);
    CellRun run;
    bool stopped = false;
    forEachChange(record,
                  [&](std::int64_t line, std::int64_t cell, std::int64_t from, std::int64_t to) {
                      if (run.count > 0 && from == run.from && to == run.to &&
                          cell == run.first + run.count && line == run.line + run.count) {
                          ++run.count;
                          return true;
                      }
                      if (run.count > 0 && !take(run)) {
                          stopped = true;
                          return false;
                      }
                      run = CellRun{line, cell, 1, from, to};
                      return true;
                  });
    if (run.count > 0 && !stopped) {
        take(run);
    }
}

template <typename Take>
void forEachCellChange(const MoveSource& source, Take take) {
    if (!fromMap(source)) {
        forEachChange(
            *std::get<const TraceRecord*>(source.input),
            [&](std::int64_t line, std::int64_t cell, std::int64_t from, std::int64_t to) {
                take(line, cell, from, to);
                return true;
            });
        return;
    }
    forEachRun(source, [&](const CellRun& run) {
        for (std::int64_t i = 0; i < run.count; ++i) {
            take(run.line + i, run.first + i, run.from, run.to);
        }
        return true;
    });
}

}  // namespace diskcompact::picture
