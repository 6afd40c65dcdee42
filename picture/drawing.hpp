#pragma once

// Draws a recorded trace: one row per line and one column per cell, scaled
// down to the largest picture allowed. A scaled row shows one line, picked
// evenly so that the first row is the layout and the last the final list;
// a scaled column blends the colours of the cells it covers.

#include "colour_map.hpp"
#include "trace_record.hpp"

#include <cstdint>
#include <vector>

struct Picture {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> rgb;  // rows top to bottom, three bytes a pixel
};

// Each at most maxPictureSide, which keeps every product of a row or column
// number with a count of lines or cells well inside 64 bits.
inline constexpr std::int64_t maxPictureSide = 65535;

struct PictureBounds {
    std::int64_t width = 1920;
    std::int64_t height = 1080;
};

// The picture's size for a trace of cells by lines.
Picture sizePicture(std::int64_t cells, std::int64_t lines, PictureBounds bounds);

// The line that row r shows, and the first cell that column c covers.
std::int64_t lineOfRow(std::int64_t row, std::int64_t rows, std::int64_t lines);
std::int64_t firstCellOfColumn(std::int64_t column, std::int64_t columns, std::int64_t cells);

Picture drawTrace(const TraceRecord& record, PictureBounds bounds);
