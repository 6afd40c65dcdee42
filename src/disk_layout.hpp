#pragma once

// The disk map, its layout into cells and gaps, and the printed form of a cell.

#include "bulk_allocator.hpp"
#include "failure.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace diskcompact {

// A cell holds the ID of the file it belongs to, or freeCell. IDs are
// turned into decimal text only when a cell list is printed, so two cells
// match exactly when their printed texts match.
inline constexpr std::int64_t freeCell = -1;

// Entry values in map order: files at even positions, gaps at odd ones.
using DiskMap = BulkVector<std::int8_t>;

// The map alone says how many cells and files there are and how every line
// reads until a file moves, so the gap table and the file starts are laid
// out only when one does, and the cells only when one is printed moving: a
// disk on which nothing moves costs its map and little more, and deciding
// the moves costs no cells.
struct DiskLayout {
    DiskMap diskMap;
    std::int64_t fileCount = 0;
    std::int64_t cellCount = 0;
    bool gapsLaidOut = false;   // freeSpaces and fileStarts
    bool cellsLaidOut = false;  // blocks
    BulkVector<std::int64_t> blocks;
    // One count per gap: how many of the gap's last cells are still free.
    BulkVector<std::int64_t> freeSpaces;
    // Where the layout put the first cell of each file.
    BulkVector<std::int64_t> fileStarts;
};

// A failed open or read names the file, where there is one.
struct InputText {
    std::string text;
    Failure failure;
};

// Reads the whole file, however long its lines are.
InputText readInputFile(const char* path);

// Splits the text into lines and every line into characters; each character
// is one map entry. A carriage return that ends a line is dropped.
DiskMap parseDiskMap(std::string_view text);

struct MapInput {
    DiskMap diskMap;
    Failure failure;
};

// Reads a map from the descriptor to its end as parseDiskMap reads text, a
// part of partBytes at a time: it holds the map and one part, never the
// whole text. (Small parts are for the tests, which put the ends of parts
// everywhere.)
inline constexpr std::size_t mapPartBytes = std::size_t{1} << 16;
MapInput readDiskMap(int fd, std::size_t partBytes = mapPartBytes);
MapInput readDiskMapFile(const char* path, std::size_t partBytes = mapPartBytes);

// Counts the cells and files; lays out nothing yet.
DiskLayout layOutMap(DiskMap diskMap);

// Lays out the gap table and the file starts as the map has them, anew
// each time: every gap's count is its size again.
void layOutGaps(DiskLayout& layout);

// Lays out the cells where the file starts say, and the gaps first when
// they are not yet.
void layOutCells(DiskLayout& layout);

// Both of the above.
DiskLayout layOutDisk(DiskMap diskMap);

inline std::int64_t fileSize(const DiskLayout& layout, std::int64_t fileID) {
    return layout.diskMap[2 * static_cast<std::size_t>(fileID)];
}

inline std::int64_t gapSize(const DiskLayout& layout, std::int64_t gap) {
    return layout.diskMap[2 * static_cast<std::size_t>(gap) + 1];
}

// Where the layout put the gap's first cell.
inline std::int64_t gapStart(const DiskLayout& layout, std::int64_t gap) {
    return layout.fileStarts[static_cast<std::size_t>(gap)] + fileSize(layout, gap);
}

// Length of the printed text of one cell.
inline std::size_t cellTextLength(std::int64_t cell) {
    std::size_t length = 1;  // a digit, or the "." of a free cell
    std::int64_t limit = 10;
    while (cell >= limit) {
        ++length;
        if (length == 19) {
            break;  // the most digits an int64 has
        }
        limit *= 10;
    }
    return length;
}

// Writes the cell's text at out, which has room for 20 characters.
char* writeCellText(char* out, std::int64_t cell);

// The printed form: "[", the cell texts separated by blanks, "]", newline.
void appendCellList(std::string& out, std::span<const std::int64_t> blocks);
std::string formatCellList(std::span<const std::int64_t> blocks);

}  // namespace diskcompact
