// Draws a compaction from its source of moves, one row per printed line.

#include "drawing.hpp"

#include "png_file.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

namespace diskcompact::picture {

namespace {

std::size_t index(std::int64_t value) { return static_cast<std::size_t>(value); }

// The last column c with firstCellOfColumn(c) <= cell.
std::int64_t columnOfCell(const Drawing& drawing, std::int64_t cell) {
    return ((cell + 1) * drawing.picture.width - 1) / drawing.cells;
}

void paintColumn(const Drawing& drawing, std::size_t column, std::uint8_t* row) {
    const Rgb colour = toSrgb(drawing.sums[column], drawing.counts[column]);
    row[3 * column] = colour.red;
    row[3 * column + 1] = colour.green;
    row[3 * column + 2] = colour.blue;
}

// Hands the stream the bytes compressed so far (it cuts them into
// chunks), or, with no stream, adds them to the picture.
void passOn(Drawing& drawing) {
    const std::span<const std::uint8_t> bytes = takeCompressed(drawing.rows);
    if (bytes.empty()) {
        return;
    }
    if (drawing.stream == nullptr) {
        drawing.picture.imageData.insert(drawing.picture.imageData.end(), bytes.begin(),
                                         bytes.end());
        return;
    }
    // A failed stream keeps its first failure and takes nothing more.
    [[maybe_unused]] const bool written = writeImageData(*drawing.stream, bytes);
}

// Row 0 shows the first line; every later row the one above it, with the
// columns changed since then painted anew.
void paintRow(Drawing& drawing) {
    if (drawing.nextRow == 0) {
        for (std::size_t column = 0; column < drawing.sums.size(); ++column) {
            paintColumn(drawing, column, drawing.row.data());
        }
    } else {
        std::swap(drawing.row, drawing.above);
        std::copy(drawing.above.begin(), drawing.above.end(), drawing.row.begin());
        for (const std::size_t column : drawing.changedColumns) {
            paintColumn(drawing, column, drawing.row.data());
        }
    }
    if (drawing.rowOut) {
        drawing.rowOut(drawing.row);
    } else {
        addRow(drawing.rows, drawing.row,
               drawing.nextRow == 0 ? std::span<const std::uint8_t>{} : drawing.above);
        passOn(drawing);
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

// The column's sum is changed once a channel, by the difference of the two
// colours (modulo 2^64, as the sum is): changing it twice, one after the
// other, costs more than the arithmetic.
inline void changeColumn(Drawing& drawing, std::size_t column, const LinearRgb& was,
                         const LinearRgb& now) {
    swapColour(drawing.sums[column], was, now, 1);
    if (!drawing.changed[column]) {
        drawing.changed[column] = true;
        drawing.changedColumns.push_back(column);
    }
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
    changeColumn(drawing, place.column, was, now);
}

// The cell's colour, from the span of IDs of the last file's colour, or the
// last two colours, or the colour map.
inline LinearRgb colourOf(ColourLookup& lookup, std::int64_t cell) {
    if (cell >= lookup.span.first && cell < lookup.span.end) {
        return lookup.span.colour;
    }
    RecentColours& recent = lookup.recent;
    for (std::size_t i = 0; i < recent.ids.size(); ++i) {
        if (recent.ids[i] == cell) {
            return recent.colours[i];
        }
    }
    if (cell < 0) {
        return recentColour(recent, cell);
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
    const LinearRgb colour = recentColour(recent, cell);
    lookup.span = {cell, cell + 1 + filesOfTheSameColour(cell, recent.highestID), colour};
    return colour;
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
        drawing.rows = startRows(drawing.row.size(), compression);
    }
    drawing.stream = stream;
    drawing.rowOut = std::move(rowOut);
    drawing.cells = cells;
    drawing.lines = lines;
    drawing.lookup.recent.highestID = highestID;
    const std::size_t columns = index(drawing.picture.width);
    drawing.sums.resize(columns);
    drawing.counts.resize(columns);
    drawing.changed.resize(columns);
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

void drawRun(Drawing& drawing, const CellRun& run) { drawRunAt(drawing, drawing.place, run); }

Picture finishDrawing(Drawing& drawing) {
    while (drawing.nextRow < drawing.picture.height) {
        paintRow(drawing);
    }
    if (drawing.rowOut) {
        return std::move(drawing.picture);
    }
    finishRows(drawing.rows);
    passOn(drawing);
    return std::move(drawing.picture);
}

Picture drawPicture(const MoveSource& source, PictureBounds bounds, PngStream* stream,
                    Compression compression, RowOut rowOut) {
    Drawing drawing = startDrawing(source.cells, source.lines, source.highestID, bounds, stream,
                                   compression, std::move(rowOut));
    forEachLayoutRun(source, [&](const CellRun& run) { addLayoutRun(drawing, run); });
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
