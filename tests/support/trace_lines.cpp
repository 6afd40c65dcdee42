// Traces taken line by line from text at hand, and their first line read back.

#include "trace_lines.hpp"

#include <utility>

namespace diskcompact::picture {

bool addTraceLine(TraceLines& lines, std::string& line) {
    if (!takeTraceLine(lines.recorder, line, lines.previous)) {
        return false;
    }
    finishTrace(lines.recorder, line);
    std::swap(lines.previous, line);
    return true;
}

std::vector<std::int64_t> firstLineCells(const TraceRecord& record) {
    std::vector<std::int64_t> cells;
    cells.reserve(static_cast<std::size_t>(record.cells));
    FirstLineCursor cursor;
    for (std::int64_t cell = 0; nextFirstCell(record, cursor, cell);) {
        cells.push_back(cell);
    }
    return cells;
}

}  // namespace diskcompact::picture
