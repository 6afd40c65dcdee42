// Draws a map's compaction straight from the map, without the trace.

#include "map_drawing.hpp"

#include "compaction.hpp"

#include <utility>

namespace diskcompact::picture {

namespace {

// The layout prints once, every move twice for each of its cells (written,
// then freed), and the final list once.
void countLines(DiskLayout& layout, DrawnTrace& drawn) {
    Compaction compaction = startCompaction(layout);
    FileMove move;
    drawn.lines = 2;
    while (nextMove(compaction, layout, move)) {
        drawn.lines += 2 * move.size;
        ++drawn.moves;
    }
}

std::int64_t highestFileWithCells(const DiskLayout& layout) {
    for (std::int64_t id = layout.fileCount - 1; id >= 0; --id) {
        if (fileSize(layout, id) > 0) {
            return id;
        }
    }
    return freeCell;
}

void addLayout(Drawing& drawing, const DiskLayout& layout) {
    std::int64_t cell = 0;
    for (std::size_t entry = 0; entry < layout.diskMap.size(); ++entry) {
        const std::int64_t size = layout.diskMap[entry];
        if (size > 0) {
            const auto id = static_cast<std::int64_t>(entry / 2);
            addFirstLineRun(drawing, cell, size, entry % 2 == 0 ? id : freeCell);
        }
        cell += size;
    }
}

// Every move writes its new cells, one a line, before it frees the old ones.
void replayMoves(Drawing& drawing, DiskLayout& layout) {
    Compaction compaction = startCompaction(layout);
    FileMove move;
    std::int64_t line = 0;
    while (nextMove(compaction, layout, move)) {
        for (std::int64_t i = 0; i < move.size; ++i) {
            changeCell(drawing, ++line, move.to + i, freeCell, move.file);
        }
        for (std::int64_t i = 0; i < move.size; ++i) {
            changeCell(drawing, ++line, move.from + i, move.file, freeCell);
        }
    }
}

}  // namespace

DrawnTrace measureMap(DiskLayout& layout) {
    DrawnTrace drawn;
    drawn.cells = layout.cellCount;
    if (drawn.cells == 0) {
        return drawn;
    }
    if (layout.gapsLaidOut) {
        layOutGaps(layout);  // an earlier pass lowered the gaps' counts
    }
    countLines(layout, drawn);
    drawn.highestID = highestFileWithCells(layout);
    return drawn;
}

Picture drawMeasuredMap(DiskLayout& layout, const DrawnTrace& measured, PictureBounds bounds,
                        PngStream* stream, Compression compression, RowOut rowOut) {
    if (measured.cells == 0) {
        return {};
    }
    if (layout.gapsLaidOut) {
        layOutGaps(layout);  // the counting pass lowered the gaps' counts
    }
    Drawing drawing = startDrawing(measured.cells, measured.lines, measured.highestID, bounds,
                                   stream, compression, std::move(rowOut));
    addLayout(drawing, layout);
    replayMoves(drawing, layout);
    return finishDrawing(drawing);
}

DrawnTrace drawMap(DiskLayout& layout, PictureBounds bounds, Compression compression) {
    DrawnTrace drawn = measureMap(layout);
    drawn.picture = drawMeasuredMap(layout, drawn, bounds, nullptr, compression);
    return drawn;
}

}  // namespace diskcompact::picture
