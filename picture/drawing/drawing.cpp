// Draws a compaction from its source of moves, one row per printed line.

#include "drawing.hpp"

#include "processors.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

namespace diskcompact::picture {

namespace {

std::size_t index(std::int64_t value) { return static_cast<std::size_t>(value); }

// The last column c with firstCellOfColumn(c) <= cell.
std::int64_t columnOfCell(const Drawing& drawing, std::int64_t cell) {
    return ((cell + 1) * drawing.picture.width - 1) / drawing.cells;
}

// A cell's colour where the lookup has it not at hand, and the span sought
// anew. Inline, so that the span of a lookup of the caller's own, which the
// next cell asks first, stays in registers; a colour new to the recent two
// is made and kept by the colour map.
inline LinearRgb lookUpColour(ColourLookup& lookup, std::int64_t cell) {
    RecentColours& recent = lookup.recent;
    if (cell < 0) {
        return keepRecent(recent, cell);
    }
    // Files mostly move from the highest down, so a span is sought from
    // below the cell first, as far below as the last span was long.
    const std::int64_t reach = (lookup.span.end - lookup.span.first) / 2;
    if (reach > 0 && cell > reach) {
        const std::int64_t from = cell - reach;
        const std::int64_t end = from + 1 + filesOfTheSameColour(from, recent.highestID);
        if (end > cell) {
            const LinearRgb colour = toLinear(fileColour(from, recent.highestID));
            lookup.span = {from, end, colour};
            return colour;
        }
    }
    const LinearRgb colour = keepRecent(recent, cell);
    const std::int64_t end = cell + 1 + filesOfTheSameColour(cell, recent.highestID);
    lookup.span = {cell, end, colour};
    return colour;
}

// A cell's colour in linear light, from the lookup where it has it.
inline LinearRgb colourOf(ColourLookup& lookup, std::int64_t cell) {
    if (cell >= lookup.span.first && cell < lookup.span.end) {
        return lookup.span.colour;
    }
    const RecentColours& recent = lookup.recent;
    for (std::size_t i = 0; i < recent.ids.size(); ++i) {
        if (recent.ids[i] == cell) {
            return recent.colours[i];
        }
    }
    return lookUpColour(lookup, cell);
}

// What a cell changed from one colour to another does to its column's sum:
// the difference of the two, modulo 2^64 as the sum is, so that the sum is
// changed once a channel (twice, one after the other, costs more than the
// arithmetic). The parts drawn on threads add up such changes too.
LinearSum difference(const LinearRgb& was, const LinearRgb& now) {
    LinearSum change{};
    for (std::size_t channel = 0; channel < change.size(); ++channel) {
        change[channel] = std::uint64_t{now[channel]} - was[channel];
    }
    return change;
}

void addChange(LinearSum& sum, const LinearSum& change) {
    for (std::size_t channel = 0; channel < sum.size(); ++channel) {
        sum[channel] += change[channel];
    }
}

void paintColumns(const Drawing& drawing, std::uint8_t* row) {
    for (const std::size_t column : drawing.changedColumns) {
        const Rgb colour = toSrgb(drawing.sums[column], drawing.counts[column]);
        row[3 * column] = colour.red;
        row[3 * column + 1] = colour.green;
        row[3 * column + 2] = colour.blue;
    }
}

// Row 0 shows the first line, every column painted; every later row the
// one above it, with the columns changed since then painted anew. Then
// the row goes to be compressed, or to rowOut.
void paintRow(Drawing& drawing) {
    if (drawing.nextRow > 0) {
        std::swap(drawing.row, drawing.above);
        std::copy(drawing.above.begin(), drawing.above.end(), drawing.row.begin());
    }
    paintColumns(drawing, drawing.row.data());
    if (drawing.rowOut) {
        drawing.rowOut(drawing.row);
    } else {
        addRow(drawing.rows, drawing.row,
               drawing.nextRow == 0 ? std::span<const std::uint8_t>{} : drawing.above);
    }
    for (const std::size_t column : drawing.changedColumns) {
        drawing.changed[column] = false;
    }
    drawing.changedColumns.clear();
    ++drawing.nextRow;
}

// The line the next row to paint shows, or past every line when none is left.
std::int64_t lineOfNextRow(const Drawing& drawing) {
    const std::int64_t rows = drawing.picture.height;
    return drawing.nextRow < rows ? lineOfRow(drawing.nextRow, rows, drawing.lines)
                                  : std::numeric_limits<std::int64_t>::max();
}

// The column is to be painted anew in the next row.
inline void markChanged(Drawing& drawing, std::size_t column) {
    if (!drawing.changed[column]) {
        drawing.changed[column] = true;
        drawing.changedColumns.push_back(column);
    }
}

inline void changeColumn(Drawing& drawing, std::size_t column, const LinearSum& change) {
    addChange(drawing.sums[column], change);
    markChanged(drawing, column);
}

inline void placeChange(Drawing& drawing, ChangePlace& place, std::int64_t line, std::int64_t cell,
                        const LinearRgb& was, const LinearRgb& now) {
    if (line > place.nextRowLine) {
        while (lineOfNextRow(drawing) < line) {
            paintRow(drawing);
        }
        place.nextRowLine = lineOfNextRow(drawing);
    }
    if (cell < place.columnFirst || cell >= place.columnEnd) {
        const std::int64_t column = columnOfCell(drawing, cell);
        place.column = index(column);
        place.columnFirst = firstCellOfColumn(column, drawing.picture.width, drawing.cells);
        place.columnEnd = firstCellOfColumn(column + 1, drawing.picture.width, drawing.cells);
    }
    changeColumn(drawing, place.column, difference(was, now));
}

// The place is the caller's own while it draws, so that it stays in
// registers from one change to the next.
inline void drawRunAt(Drawing& drawing, ChangePlace& place, const CellRun& run) {
    const LinearRgb was = colourOf(drawing.lookup, run.from);
    const LinearRgb now = colourOf(drawing.lookup, run.to);
    for (std::int64_t i = 0; i < run.count; ++i) {
        placeChange(drawing, place, run.line + i, run.first + i, was, now);
    }
}

}  // namespace

Picture sizePicture(std::int64_t cells, std::int64_t lines, PictureBounds bounds) {
    Picture picture;
    picture.width = std::min(cells, bounds.width);
    picture.height = std::min(lines, bounds.height);
    return picture;
}

std::int64_t lineOfRow(std::int64_t row, std::int64_t rows, std::int64_t lines) {
    if (rows <= 1) {
        return 0;
    }
    return row * (lines - 1) / (rows - 1);
}

std::int64_t firstCellOfColumn(std::int64_t column, std::int64_t columns, std::int64_t cells) {
    return column * cells / columns;
}

Drawing startDrawing(std::int64_t cells, std::int64_t lines, std::int64_t highestID,
                     PictureBounds bounds, PngStream* stream, Compression compression,
                     RowOut rowOut) {
    Drawing drawing;
    drawing.picture = sizePicture(cells, lines, bounds);
    drawing.row.resize(index(drawing.picture.width * 3));
    drawing.above.resize(drawing.row.size());
    if (!rowOut) {
        drawing.rows = startRows(drawing.row.size(), stream, compression);
    }
    drawing.rowOut = std::move(rowOut);
    drawing.cells = cells;
    drawing.lines = lines;
    drawing.lookup.recent.highestID = highestID;
    const std::size_t columns = index(drawing.picture.width);
    drawing.sums.resize(columns);
    drawing.counts.resize(columns);
    drawing.changed.assign(columns, true);
    drawing.changedColumns.resize(columns);
    std::iota(drawing.changedColumns.begin(), drawing.changedColumns.end(), std::size_t{0});
    return drawing;
}

void addLayoutRun(Drawing& drawing, const CellRun& run) {
    const LinearRgb colour = colourOf(drawing.lookup, run.to);
    std::int64_t first = run.first;
    const std::int64_t end = first + run.count;
    for (std::int64_t column = columnOfCell(drawing, first); first < end; ++column) {
        const std::int64_t columnEnd =
            firstCellOfColumn(column + 1, drawing.picture.width, drawing.cells);
        const auto taken = static_cast<std::uint64_t>(std::min(end, columnEnd) - first);
        addColour(drawing.sums[index(column)], colour, taken);
        drawing.counts[index(column)] += taken;
        first = std::min(end, columnEnd);
    }
}

Drawing drawLayout(const MoveSource& source, PictureBounds bounds, PngStream* stream,
                   Compression compression, RowOut rowOut) {
    Drawing drawing = startDrawing(source.cells, source.lines, source.highestID, bounds, stream,
                                   compression, std::move(rowOut));
    forEachLayoutRun(source, [&](const CellRun& run) { addLayoutRun(drawing, run); });
    return drawing;
}

void drawRun(Drawing& drawing, const CellRun& run) { drawRunAt(drawing, drawing.place, run); }

Picture finishDrawing(Drawing& drawing) {
    while (drawing.nextRow < drawing.picture.height) {
        paintRow(drawing);
    }
    if (!drawing.rowOut) {
        drawing.picture.imageData = finishRows(drawing.rows);
    }
    return std::move(drawing.picture);
}

namespace {

// A trace's changes drawn on several threads. The changes are cut at the
// record's marks into a part a thread, of about the same bytes. Each thread
// reads its part once and keeps each column's change of sum since the
// part's start (sums add modulo 2^64, so a part's change adds to whatever
// came before it), and for each row whose line falls in its part, the
// columns changed since the row before with their change so far. Then the
// caller's thread paints the rows in order from those: a column's sum at a
// row is its sum at the part's start and its change in the part so far.

// A record smaller than this is drawn on one thread: starting threads
// would cost more than they save.
constexpr std::size_t smallestSharedRecord = std::size_t{1} << 20;
constexpr unsigned mostDrawingThreads = 8;

struct ColumnChange {
    std::size_t column = 0;
    LinearSum change{};
};

struct PartDrawing {
    const ChangeMark* from = nullptr;
    const ChangeMark* to = nullptr;  // null for the last part
    std::int64_t firstRow = 0;       // the rows whose lines fall in the part
    std::int64_t endRow = 0;
    std::vector<LinearSum> change;         // a column's change since the part's start
    std::vector<bool> touched;             // since the last row
    std::vector<std::size_t> touchedList;  // the same, in order; after the last row, the rest
    std::vector<ColumnChange> columns;     // the rows' changed columns, row after row
    std::vector<std::size_t> rowEnds;      // where each row's columns end
    std::size_t most = 0;                  // columns kept at most
    bool tooMany = false;
    bool outOfMemory = false;
};

// The first row whose line is at least `line`.
std::int64_t firstRowFrom(const Drawing& drawing, std::int64_t line) {
    const std::int64_t rows = drawing.picture.height;
    if (rows <= 1) {
        return line <= 0 ? 0 : rows;
    }
    std::int64_t row =
        std::min(rows, line * (rows - 1) / std::max<std::int64_t>(drawing.lines - 1, 1));
    while (row > 0 && lineOfRow(row - 1, rows, drawing.lines) >= line) {
        --row;
    }
    while (row < rows && lineOfRow(row, rows, drawing.lines) < line) {
        ++row;
    }
    return row;
}

// Keeps the columns changed since the row before; false when the part
// would keep more than it may.
bool keepRow(PartDrawing& part) {
    if (part.columns.size() + part.touchedList.size() > part.most) {
        part.tooMany = true;
        return false;
    }
    for (const std::size_t column : part.touchedList) {
        part.columns.push_back({column, part.change[column]});
        part.touched[column] = false;
    }
    part.touchedList.clear();
    part.rowEnds.push_back(part.columns.size());
    return true;
}

void drawPart(const Drawing& drawing, const TraceRecord& record, ColourLookup lookup,
              PartDrawing& part) {
    try {
        const std::size_t columns = drawing.sums.size();
        part.change.assign(columns, LinearSum{});
        part.touched.assign(columns, false);
        part.columns.reserve(std::min<std::size_t>(part.most, 1024));
        part.rowEnds.reserve(static_cast<std::size_t>(part.endRow - part.firstRow));
        const std::int64_t rows = drawing.picture.height;
        std::int64_t nextRow = part.firstRow;
        const auto lineOf = [&](std::int64_t row) {
            return row < part.endRow ? lineOfRow(row, rows, drawing.lines)
                                     : std::numeric_limits<std::int64_t>::max();
        };
        std::int64_t nextRowLine = lineOf(nextRow);
        ChangePlace place;
        forEachChangeBetween(
            record, *part.from, part.to,
            [&](std::int64_t line, std::int64_t cell, std::int64_t from, std::int64_t to) {
                while (line > nextRowLine) {
                    if (!keepRow(part)) {
                        return false;
                    }
                    nextRowLine = lineOf(++nextRow);
                }
                if (cell < place.columnFirst || cell >= place.columnEnd) {
                    const std::int64_t column = columnOfCell(drawing, cell);
                    place.column = index(column);
                    place.columnFirst =
                        firstCellOfColumn(column, drawing.picture.width, drawing.cells);
                    place.columnEnd =
                        firstCellOfColumn(column + 1, drawing.picture.width, drawing.cells);
                }
                addChange(part.change[place.column],
                          difference(colourOf(lookup, from), colourOf(lookup, to)));
                if (!part.touched[place.column]) {
                    part.touched[place.column] = true;
                    part.touchedList.push_back(place.column);
                }
                return true;
            });
        for (; !part.tooMany && nextRow < part.endRow; ++nextRow) {
            keepRow(part);
        }
    } catch (const std::bad_alloc&) {
        part.outOfMemory = true;
    }
}

// The parts, of about the same bytes each, or none when the record is
// better drawn on one thread.
std::vector<PartDrawing> cutIntoParts(const Drawing& drawing, const TraceRecord& record) {
    std::vector<PartDrawing> parts;
    std::size_t total = 0;
    std::vector<std::size_t> chunkStart;
    chunkStart.reserve(record.changes.size());
    for (const RecordChunk& chunk : record.changes) {
        chunkStart.push_back(total);
        total += chunk.used;
    }
    const unsigned threads = std::min(usableProcessors(), mostDrawingThreads);
    if (threads < 2 || total < smallestSharedRecord || record.marks.size() < 2 ||
        drawing.picture.height < 2) {
        return parts;
    }
    // What the parts keep beside the record: at most a quarter of it, or
    // 16 MiB; the columns of one part each are kept whatever it costs.
    const std::size_t allowed = std::max(total / 4, std::size_t{16} << 20);
    const std::size_t perColumn = sizeof(LinearSum) + sizeof(std::size_t) + 1;
    const std::size_t dense = threads * drawing.sums.size() * perColumn;
    if (dense >= allowed / 2) {
        return parts;
    }
    const std::size_t most = (allowed - dense) / threads / sizeof(ColumnChange);
    std::size_t mark = 0;
    for (unsigned part = 0; part < threads && mark < record.marks.size(); ++part) {
        const std::size_t wanted = total / threads * part;
        while (mark < record.marks.size() &&
               chunkStart[record.marks[mark].chunk] + record.marks[mark].at < wanted) {
            ++mark;
        }
        if (mark == record.marks.size() ||
            (!parts.empty() && parts.back().from == &record.marks[mark])) {
            continue;
        }
        PartDrawing& next = parts.emplace_back();
        next.from = &record.marks[mark];
        next.most = most;
    }
    for (std::size_t part = 0; part < parts.size(); ++part) {
        parts[part].to = part + 1 < parts.size() ? parts[part + 1].from : nullptr;
        parts[part].firstRow = firstRowFrom(drawing, lineAtMark(record, *parts[part].from));
    }
    for (std::size_t part = 0; part < parts.size(); ++part) {
        parts[part].endRow =
            part + 1 < parts.size() ? parts[part + 1].firstRow : drawing.picture.height;
    }
    if (parts.size() < 2) {
        parts.clear();
    }
    return parts;
}

// Runs each part on a thread of its own, the first on the caller's. Throws
// std::bad_alloc when a part could not have its memory.
void drawParts(const Drawing& drawing, const TraceRecord& record, const ColourLookup& lookup,
               std::vector<PartDrawing>& parts) {
    std::vector<std::thread> threads;
    std::size_t started = 1;
    try {
        threads.reserve(parts.size() - 1);
        for (; started < parts.size(); ++started) {
            threads.emplace_back(drawPart, std::cref(drawing), std::cref(record), lookup,
                                 std::ref(parts[started]));
        }
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
        parts.front().outOfMemory = true;
    }
    if (!parts.front().outOfMemory) {
        drawPart(drawing, record, lookup, parts.front());
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t part = started; part < parts.size(); ++part) {
        drawPart(drawing, record, lookup, parts[part]);  // where no thread could be had
    }
    for (const PartDrawing& part : parts) {
        if (part.outOfMemory) {
            throw std::bad_alloc();
        }
    }
}

// Paints the rows from the parts; false, having painted none, when a part
// kept too much to be drawn so.
bool paintParts(Drawing& drawing, std::vector<PartDrawing>& parts) {
    for (const PartDrawing& part : parts) {
        if (part.tooMany) {
            return false;
        }
    }
    while (drawing.nextRow < parts.front().firstRow) {
        paintRow(drawing);
    }
    std::vector<LinearSum> start = drawing.sums;  // the sums at a part's start
    std::vector<std::size_t> pending;             // columns changed since the last row painted
    std::vector<bool> isPending(start.size());
    for (PartDrawing& part : parts) {
        std::size_t begin = 0;
        for (const std::size_t end : part.rowEnds) {
            for (const std::size_t column : pending) {
                drawing.sums[column] = start[column];
                markChanged(drawing, column);
                isPending[column] = false;
            }
            pending.clear();
            for (std::size_t at = begin; at < end; ++at) {
                const ColumnChange& changed = part.columns[at];
                drawing.sums[changed.column] = start[changed.column];
                addChange(drawing.sums[changed.column], changed.change);
                markChanged(drawing, changed.column);
            }
            begin = end;
            paintRow(drawing);
        }
        for (const std::size_t column : part.touchedList) {
            if (!isPending[column]) {
                isPending[column] = true;
                pending.push_back(column);
            }
        }
        for (std::size_t column = 0; column < start.size(); ++column) {
            addChange(start[column], part.change[column]);
        }
        part = PartDrawing{};
    }
    for (const std::size_t column : pending) {
        drawing.sums[column] = start[column];
        markChanged(drawing, column);
    }
    return true;
}

// Draws the trace's changes on several threads where that pays; false
// when it does not, and nothing was drawn.
bool drawSharedChanges(Drawing& drawing, const MoveSource& source) {
    if (fromMap(source)) {
        return false;
    }
    const TraceRecord& record = *std::get<const TraceRecord*>(source.input);
    std::vector<PartDrawing> parts = cutIntoParts(drawing, record);
    if (parts.empty()) {
        return false;
    }
    drawParts(drawing, record, drawing.lookup, parts);
    return paintParts(drawing, parts);
}

}  // namespace

Picture drawPicture(const MoveSource& source, PictureBounds bounds, PngStream* stream,
                    Compression compression, RowOut rowOut) {
    Drawing drawing = drawLayout(source, bounds, stream, compression, std::move(rowOut));
    if (drawSharedChanges(drawing, source)) {
        return finishDrawing(drawing);
    }
    // The place and the colours are the loop's own, so that they stay in
    // registers: the sums written between could be any 64-bit number.
    ChangePlace place;
    ColourLookup lookup = drawing.lookup;
    forEachCellChange(
        source, [&](std::int64_t line, std::int64_t cell, std::int64_t from, std::int64_t to) {
            placeChange(drawing, place, line, cell, colourOf(lookup, from), colourOf(lookup, to));
        });
    return finishDrawing(drawing);
}

}  // namespace diskcompact::picture
