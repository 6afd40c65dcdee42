/*
 * Turns a recorded trace into RGB pixels by keeping, for each column, a running sum of its cells'
 * linear colours and a count of them. drawTrace sums the first line and paints row 0 from it; each
 * later row applies the changes up to the line it shows, then repaints the touched columns over a
 * copy of the row above. Changes must therefore come in line order, and rows be painted from the
 * top down. The counts are set once, since a change swaps a cell's colour without adding or
 * removing a cell.
 */
#include "drawing.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

using ColourSum = std::array<std::uint64_t, 3>;

std::size_t index(std::int64_t value) { return static_cast<std::size_t>(value); }

// The colours of the cells as one line has them, summed per column, so a
// changed cell costs one column's update, and a row is the row above with
// the columns changed since then painted anew.
struct ColumnSums {
    std::int64_t cells = 0;
    std::int64_t columns = 0;
    std::int64_t highestID = freeCell;
    std::vector<ColourSum> sums;
    std::vector<std::uint64_t> counts;
    std::vector<std::size_t> changedColumns;  // since the last row painted
    // Guards changedColumns against duplicates, so the two must be set and cleared together.
    std::vector<bool> changed;
    // A change swaps a cell's colour for another, and the next change
    // mostly swaps the same two: the last two colours are kept.
    std::array<std::int64_t, 2> recentIDs{freeCell - 1, freeCell - 1};
    // Entry i belongs to recentIDs[i]. The starting ID, freeCell - 1, must be no cell's, or these
    // zeroes would be returned as its colour.
    std::array<LinearRgb, 2> recentColours{};
};

LinearRgb cellColour(std::int64_t cell, std::int64_t highestID) {
    return toLinear(cell == freeCell ? freeColour : fileColour(cell, highestID));
}

// A hit leaves the order alone, so a miss drops the colour that was made earlier, even if it was
// the last one used.
LinearRgb recentColour(ColumnSums& sums, std::int64_t cell) {
    for (std::size_t i = 0; i < sums.recentIDs.size(); ++i) {
        if (sums.recentIDs[i] == cell) {
            return sums.recentColours[i];
        }
    }
    sums.recentIDs = {cell, sums.recentIDs[0]};
    sums.recentColours = {cellColour(cell, sums.highestID), sums.recentColours[0]};
    return sums.recentColours[0];
}

// The last column c with firstCellOfColumn(c) <= cell.
std::int64_t columnOfCell(const ColumnSums& sums, std::int64_t cell) {
    // Inverts the rounding down in firstCellOfColumn: with 10 cells in 4 columns the first cells
    // are 0, 2, 5 and 7, so cell 4 gives 19 / 10 = 1 and cell 5 gives 23 / 10 = 2.
    return ((cell + 1) * sums.columns - 1) / sums.cells;
}

void addColour(ColourSum& sum, const LinearRgb& colour) {
    for (std::size_t channel = 0; channel < sum.size(); ++channel) {
        sum[channel] += colour[channel];
    }
}

// Integer sums make this undo addColour exactly, with no drift over many changes, provided the
// colour taken out is the one the cell put in.
void subtractColour(ColourSum& sum, const LinearRgb& colour) {
    for (std::size_t channel = 0; channel < sum.size(); ++channel) {
        sum[channel] -= colour[channel];
    }
}

ColumnSums sumFirstLine(const TraceRecord& record, std::int64_t columns) {
    ColumnSums sums;
    sums.cells = record.cells;
    sums.columns = columns;
    sums.highestID = record.highestID;
    sums.sums.resize(index(columns));
    sums.counts.resize(index(columns));
    sums.changed.resize(index(columns));
    // Differs from freeCell, so a first line that starts with a free cell still has its colour
    // computed.
    std::int64_t lastCell = freeCell - 1;
    LinearRgb colour{};
    FirstLineCursor cursor;
    std::int64_t cell = 0;
    for (std::int64_t i = 0; nextFirstCell(record, cursor, cell); ++i) {
        if (cell != lastCell) {  // runs of one file share a colour
            lastCell = cell;
            colour = cellColour(cell, sums.highestID);
        }
        const std::size_t column = index(columnOfCell(sums, i));
        addColour(sums.sums[column], colour);
        ++sums.counts[column];
    }
    return sums;
}

void changeCell(ColumnSums& sums, const CellChange& change) {
    const auto column = index(columnOfCell(sums, change.cell));
    subtractColour(sums.sums[column], recentColour(sums, change.from));
    addColour(sums.sums[column], recentColour(sums, change.to));
    if (!sums.changed[column]) {
        sums.changed[column] = true;
        sums.changedColumns.push_back(column);
    }
}

void paintColumn(const ColumnSums& sums, std::size_t column, std::uint8_t* row) {
    // The width is at most the number of cells, so each column covers at least one and its count
    // is not zero.
    const Rgb colour = toSrgb(sums.sums[column], sums.counts[column]);
    row[3 * column] = colour.red;
    row[3 * column + 1] = colour.green;
    row[3 * column + 2] = colour.blue;
}

void paintFirstRow(const ColumnSums& sums, std::uint8_t* row) {
    for (std::size_t column = 0; column < sums.sums.size(); ++column) {
        paintColumn(sums, column, row);
    }
}

void paintNextRow(ColumnSums& sums, const std::uint8_t* above, std::uint8_t* row) {
    std::copy(above, above + 3 * sums.sums.size(), row);
    // A column changed many times since the row above is painted once, from its final sum.
    for (const std::size_t column : sums.changedColumns) {
        paintColumn(sums, column, row);
        sums.changed[column] = false;
    }
    sums.changedColumns.clear();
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

Picture drawTrace(const TraceRecord& record, PictureBounds bounds) {
    Picture picture = sizePicture(record.cells, record.lines, bounds);
    picture.rgb.resize(index(picture.width * picture.height * 3));
    ColumnSums sums = sumFirstLine(record, picture.width);
    const std::size_t rowSize = index(picture.width * 3);
    paintFirstRow(sums, picture.rgb.data());
    ChangeCursor cursor;
    CellChange change;
    bool pending = nextChange(record, cursor, change);
    for (std::int64_t row = 1; row < picture.height; ++row) {
        const std::int64_t line = lineOfRow(row, picture.height, record.lines);
        for (; pending && change.line <= line; pending = nextChange(record, cursor, change)) {
            changeCell(sums, change);
        }
        std::uint8_t* const rowPixels = picture.rgb.data() + index(row) * rowSize;
        paintNextRow(sums, rowPixels - rowSize, rowPixels);
    }
    return picture;
}
