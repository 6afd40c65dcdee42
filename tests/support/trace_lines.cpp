// Traces taken line by line from text at hand, and their first line read back.

#include "trace_lines.hpp"

#include <utility>

namespace diskcompact::picture {

bool addTraceLine(TraceRecorder& recorder, std::string& line) {
    if (!takeTraceLine(recorder, line, recorder.previousText)) {
        return false;
    }
    finishTrace(recorder, line);
    std::swap(recorder.previousText, line);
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
