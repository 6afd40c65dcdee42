// The trace writer: the layout's line until the first edit, then the lines
// of the kept text, handed to the sink.

#include "trace_writer.hpp"

namespace diskcompact {

namespace {

// The splicer is made for the first line and kept for every one after it.
void startSplicer(TraceWriter& writer) {
    if (!layoutCanBeSpliced(writer.sink)) {
        return;
    }
    writer.layoutParts = splicedLayoutParts(writer.layout);
    if (writer.layoutParts.size() >= fewestSplicedParts) {
        writer.splicer =
            startLayoutSplicer(writer.layout, writer.layoutParts, writer.layoutWorkers);
    }
}

// Where no splicer could be had, or the sink no longer splices, the line is copied.
bool printLayoutLine(TraceWriter& writer) {
    if (writer.splicer != nullptr && layoutCanBeSpliced(writer.sink)) {
        return spliceLayout(writer.sink, *writer.splicer);
    }
    return streamLayout(writer.sink, writer.layout, writer.layoutPartBytes);
}

}  // namespace

TraceWriter makeTraceWriter(int fd, TraceSettings settings) {
    TraceWriter writer;
    const SinkSettings sinkSettings{settings.flushBytes, settings.splice, settings.copyLimit,
                                    settings.splicedCopyLimit};
    writer.sink = makeOutputSink(fd, sinkSettings,
                                 settings.flushBytes + settings.copyLimit + layoutRenderSlack());
    writer.layoutPartBytes = settings.flushBytes;
    writer.layoutWorkers = settings.layoutWorkers;
    return writer;
}

bool printLayout(TraceWriter& writer, const DiskLayout& layout) {
    writer.layout = LayoutSource{layout.diskMap, static_cast<std::size_t>(layout.cellCount)};
    writer.layoutParts.clear();
    writer.splicer.reset();
    writer.textKept = false;
    startSplicer(writer);
    // Handed over at once, so that the reader has it while the cells and
    // the kept text are laid out for the first move.
    return printLayoutLine(writer) && flush(writer.sink);
}

bool printCellList(TraceWriter& writer) {
    if (!writer.textKept) {
        // Nothing has changed.
        return printLayoutLine(writer);
    }
    return appendLine(writer.sink, keptLine(writer.kept));
}

bool printMove(TraceWriter& writer, std::span<std::int64_t> blocks, const FileMove& move) {
    if (!writer.textKept) {
        writer.splicer.reset();  // no layout line is printed again: its memory goes first
        keepText(writer.kept, sinkState(writer.sink), writer.layout);
        writer.textKept = true;
    }
    const CellRange target{move.to, move.to + move.size};
    const CellRange source{move.from, move.from + move.size};
    const TraceEdit edit = editPositions(writer.kept, blocks, target, source);
    // Every new cell is written before any old one is freed.
    for (std::int64_t step = 0; step < 2 * move.size; ++step) {
        if (step < move.size) {
            blocks[static_cast<std::size_t>(target.begin + step)] = move.file;
        } else {
            blocks[static_cast<std::size_t>(source.begin + (step - move.size))] = freeCell;
        }
        const std::span<const OutputPiece> line = editedLine(writer.kept, edit, blocks);
        if (!appendLine(writer.sink, line)) {
            return false;
        }
    }
    if (editNeedsPendingWritten(sinkState(writer.sink)) && !flush(writer.sink)) {
        return false;
    }
    takeEdit(writer.kept, sinkState(writer.sink), edit, blocks);
    return true;
}

bool flushTrace(TraceWriter& writer) { return flush(writer.sink); }

}  // namespace diskcompact
