// The compaction pass as its rules read, the oracle of the tests.

#include "literal_pass.hpp"

#include "compaction.hpp"
#include "disk_layout.hpp"

namespace diskcompact {

namespace {

// Replays the compaction by brute force: files go from the highest ID down, each into the first
// lower gap with enough free cells, with the cell list searched afresh for every candidate.
// literalTrace lays out the map, prints that layout and hands both arrays to compactLiterally,
// which edits them in place and prints after each changed cell. The cell list and freeSpaces must
// stay in step, because the searches take from freeSpaces how many cells a gap still offers.
std::size_t index(std::int64_t position) { return static_cast<std::size_t>(position); }

std::vector<std::int64_t> spacesOfGap(std::span<const std::int64_t> blocks,
                                      std::span<const std::int64_t> freeSpaces, std::int64_t gap) {
    // Gaps are tried only below the file being moved, so the owner has not moved yet: it is
    // missing here only if it never had cells.
    if (findIDpositions(blocks, gap).empty()) {
        return findSpacesOfEmptyOwner(blocks, freeSpaces, gap);
    }
    return findSpacesAfterID(blocks, gap, freeSpaces[index(gap)]);
}

}  // namespace

void printLine(LinePrinter& printer, std::span<const std::int64_t> blocks) {
    if (printer.collected != nullptr) {
        appendCellList(*printer.collected, blocks);
        return;
    }
    printer.line.clear();
    appendCellList(printer.line, blocks);
    std::fwrite(printer.line.data(), 1, printer.line.size(), printer.stream);
}

std::vector<std::int64_t> findSpacesOfEmptyOwner(std::span<const std::int64_t> blocks,
                                                 std::span<const std::int64_t> freeSpaces,
                                                 std::int64_t gap) {
    std::int64_t start = 0;
    std::int64_t firstGapBefore = 0;
    for (std::int64_t file = gap - 1; file >= 0; --file) {
        const std::vector<std::int64_t> cells = findIDpositions(blocks, file);
        if (!cells.empty()) {
            start = cells.back();
            firstGapBefore = file;
            break;
        }
    }
    // With cells [0 . . . . . 2], free counts 2 and 3 and file 1 empty, gap 1 starts from file 0's
    // cell, passes over 2 free cells and offers positions 3, 4 and 5.
    std::int64_t passOver = 0;
    for (std::int64_t g = firstGapBefore; g < gap; ++g) {
        passOver += freeSpaces[index(g)];
    }
    std::vector<std::int64_t> spaces;
    const std::int64_t wanted = freeSpaces[index(gap)];
    for (std::int64_t q = start; q < static_cast<std::int64_t>(blocks.size()); ++q) {
        if (static_cast<std::int64_t>(spaces.size()) == wanted) {
            break;
        }
        if (blocks[index(q)] != freeCell) {
            continue;
        }
        if (passOver > 0) {
            --passOver;
            continue;
        }
        spaces.push_back(q);
    }
    return spaces;
}

void compactLiterally(std::span<std::int64_t> blocks, std::span<std::int64_t> freeSpaces,
                      std::int64_t fileCount, LinePrinter& printer) {
    for (std::int64_t id = fileCount - 1; id >= 0; --id) {
        // Taken before any copy is written; a search made afterwards would also find the new
        // cells, and the clearing loop would erase them.
        const std::vector<std::int64_t> idPositions = findIDpositions(blocks, id);
        for (std::int64_t gap = 0; gap < id; ++gap) {
            const std::vector<std::int64_t> spacesPositionsAfterID =
                spacesOfGap(blocks, freeSpaces, gap);
            // A file without cells passes this test at gap 0, so both loops below run zero times
            // and print nothing.
            if (spacesPositionsAfterID.size() < idPositions.size()) {
                continue;
            }
            for (std::size_t k = 0; k < idPositions.size(); ++k) {
                blocks[index(spacesPositionsAfterID[k])] = id;
                printLine(printer, blocks);
            }
            for (std::size_t k = 0; k < idPositions.size(); ++k) {
                blocks[index(idPositions[k])] = freeCell;
                --freeSpaces[index(gap)];
                printLine(printer, blocks);
            }
            break;
        }
    }
    // The final state is printed once more even when nothing moved, so a trace has at least two
    // lines.
    printLine(printer, blocks);
}

std::string literalTrace(std::string_view mapText) {
    DiskLayout layout = layOutDisk(parseDiskMap(mapText));
    std::string output;
    LinePrinter printer{&output, nullptr, {}};
    printLine(printer, layout.blocks);
    compactLiterally(layout.blocks, layout.freeSpaces, layout.fileCount, printer);
    return output;
}

}  // namespace diskcompact
