// diskcompact-picture: draws a trace that diskcompact printed, or the
// compaction of a disk map, as a PNG: one pixel row per printed line and
// one pixel column per cell; or animates it as an APNG of the disk as a
// block map.

#include "command_line.hpp"
#include "disk_layout.hpp"
#include "drawing.hpp"
#include "labelled_picture.hpp"
#include "map_drawing.hpp"
#include "png_file.hpp"
#include "progress.hpp"
#include "quote_name.hpp"
#include "trace_animation.hpp"
#include "trace_input.hpp"
#include "trace_record.hpp"
#include "viewer_page.hpp"
#include "write_picture.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace diskcompact::picture {

namespace {

constexpr const char* programName = "diskcompact-picture";

int fail(const std::string& where, const std::string& what) {
    std::fprintf(stderr, "%s: %s: %s\n", programName, where.c_str(), what.c_str());
    return 1;
}

bool refuse(const std::string& where, const std::string& what) {
    fail(where, what);
    return false;
}

int usageError(const std::string& what) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", programName,
                 what.c_str(), programName);
    return 2;
}

struct Input {
    int fd = -1;
    std::string name;
};

// Reads and checks the whole trace; on failure prints why and returns false.
bool recordTrace(const Input& input, bool quiet, TraceRecord& record) {
    Progress progress = startProgress(!quiet, input.fd);
    const auto [failure, line] = readTrace(input.fd, record, progress);
    if (!failed(failure)) {
        return true;
    }
    if (failure.error == ENOMEM) {
        fail("memory for line " + std::to_string(line) + " of " + input.name,
             std::strerror(ENOMEM));
    } else if (failure.error != 0 || line == 0) {
        fail(input.name, reasonFor(failure));
    } else {
        fail(input.name, "line " + std::to_string(line) + ": " + failure.reason);
    }
    return false;
}

std::optional<Input> openInput(const std::string& operand) {
    if (operand == "-") {
        return Input{STDIN_FILENO, "standard input"};
    }
    const int fd = open(operand.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(quoteName(operand), std::strerror(errno));
        return std::nullopt;
    }
    return Input{fd, quoteName(operand)};
}

std::string pictureName(const Picture& size) {
    return "a picture of " + std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::vector<PngText> describe(const DrawnTrace& drawn) {
    return {
        {"Software", std::string(programName) + " " DISKCOMPACT_VERSION},
        {"Cells", std::to_string(drawn.cells)},
        {"Lines", std::to_string(drawn.lines)},
        {"Highest ID", drawn.highestID == freeCell ? "none" : std::to_string(drawn.highestID)},
    };
}

bool report(const Failure& failure) {
    if (failed(failure)) {
        reportFailure(programName, failure);
    }
    return !failed(failure);
}

// What the title calls the input.
std::string subjectOf(const Input& input, bool fromMap) {
    if (input.fd == STDIN_FILENO) {
        return fromMap ? "Compaction of a map from standard input"
                       : "Compaction traced on standard input";
    }
    return (fromMap ? "Compaction of " : "Compaction traced in ") + input.name;
}

// The labels' layout, unless the picture is bare or too small for them
// (which is said once).
std::optional<MarginLayout> labelsOf(const Options& options, const std::string& subject,
                                     const DrawnTrace& drawn) {
    if (options.bare) {
        return std::nullopt;
    }
    std::optional<MarginLayout> layout =
        layOutLabels(titleOf(subject, drawn), drawn, options.bounds);
    if (!layout) {
        std::fprintf(stderr, "%s: %s: too small for labels; drawn bare\n", programName,
                     pictureName({options.bounds.width, options.bounds.height, {}}).c_str());
    }
    return layout;
}

// Writes the picture's header, draws the picture into the output, with
// its labels unless bare, and ends it; on failure prints why and returns
// false. drawPlot(stream, bounds, rowOut) draws the bare picture.
template <typename DrawPlot>
bool drawOut(PictureOutput& output, const Options& options, const std::string& subject,
             const DrawnTrace& drawn, DrawPlot drawPlot) {
    const std::optional<MarginLayout> layout = labelsOf(options, subject, drawn);
    const Picture size = layout ? Picture{layout->width, layout->height, {}}
                                : sizePicture(drawn.cells, drawn.lines, options.bounds);
    std::vector<PngText> texts = describe(drawn);
    if (layout) {
        texts.push_back({"Plot area", plotAreaText(*layout)});
    }
    if (!report(startPicture(output, size, texts))) {
        return false;
    }
    try {
        if (layout) {
            drawLabelled(*layout, drawn.highestID, &output.png, options.compression,
                         [&](PictureBounds bounds, RowOut rowOut) {
                             drawPlot(nullptr, bounds, std::move(rowOut));
                         });
        } else {
            drawPlot(&output.png, options.bounds, RowOut{});
        }
    } catch (const std::bad_alloc&) {
        fail(pictureName(size), std::strerror(ENOMEM));
        return false;
    }
    return report(finishPicture(output));
}

// Reads and draws a trace; on failure prints why and returns false.
bool drawFromTrace(const Input& input, const Options& options, PictureOutput& output) {
    TraceRecord record;
    if (!recordTrace(input, options.quiet, record)) {
        return false;
    }
    DrawnTrace drawn{{}, record.cells, record.lines, record.highestID};
    if (!options.bare) {
        drawn.moves = countMoves(record);
    }
    return drawOut(output, options, subjectOf(input, false), drawn,
                   [&](PngStream* png, PictureBounds bounds, RowOut rowOut) {
                       drawTrace(record, bounds, png, options.compression, std::move(rowOut));
                   });
}

// Reads a disk map as diskcompact reads test; on failure prints why and
// returns false.
bool readLayout(const Input& input, DiskLayout& layout) {
    try {
        MapInput map = readDiskMap(input.fd);
        if (failed(map.failure)) {
            fail(input.name, std::strerror(map.failure.error));
            return false;
        }
        layout = layOutMap(std::move(map.diskMap));
    } catch (const std::bad_alloc&) {
        fail("memory for the map in " + input.name, std::strerror(ENOMEM));
        return false;
    }
    if (layout.cellCount == 0) {
        fail(input.name, "no cells to draw");
        return false;
    }
    return true;
}

// Reads a disk map and draws its compaction; on failure prints why and
// returns false.
bool drawFromMap(const Input& input, const Options& options, PictureOutput& output) {
    DiskLayout layout;
    if (!readLayout(input, layout)) {
        return false;
    }
    DrawnTrace drawn;
    try {
        drawn = measureMap(layout);
    } catch (const std::bad_alloc&) {
        fail("memory for the map in " + input.name, std::strerror(ENOMEM));
        return false;
    }
    return drawOut(output, options, subjectOf(input, true), drawn,
                   [&](PngStream* png, PictureBounds bounds, RowOut rowOut) {
                       drawMeasuredMap(layout, drawn, bounds, png, options.compression,
                                       std::move(rowOut));
                   });
}

std::vector<AnimationText> describe(const CompactionSummary& summary) {
    return {
        {"Software", std::string(programName) + " " DISKCOMPACT_VERSION},
        {"Cells", std::to_string(summary.cells)},
        {"Lines", std::to_string(summary.lines)},
        {"Highest ID", summary.highestID == freeCell ? "none" : std::to_string(summary.highestID)},
        {"Moves", std::to_string((summary.halfMoves + 1) / 2)},
        {"Frames", std::to_string(summary.frames)},
    };
}

// The input read, and what its animation will show.
struct AnimationInput {
    TraceRecord record;
    DiskLayout layout;
    std::optional<CompactionSummary> summary;
};

// Reads a trace or a map and counts its half moves; on failure prints why
// and returns false.
bool readAnimationInput(const Input& input, const Options& options, AnimationInput& read) {
    if (options.fromMap ? !readLayout(input, read.layout)
                        : !recordTrace(input, options.quiet, read.record)) {
        return false;
    }
    read.summary = options.fromMap ? summarizeMap(read.layout, options.animation)
                                   : summarizeTrace(read.record, options.animation);
    if (!read.summary) {
        fail(input.name, "no block fits the frame");
        return false;
    }
    return true;
}

// Animates the input into the output, written as the frames are made; on
// failure prints why and returns false.
bool animate(const Input& input, const Options& options, PictureOutput& output) {
    AnimationInput read;
    if (!readAnimationInput(input, options, read)) {
        return false;
    }
    const std::vector<AnimationText> texts = describe(*read.summary);
    if (!report(openPictureFile(output))) {
        return false;
    }
    try {
        const int error = options.fromMap
                              ? animateMap(read.layout, *read.summary, options.animation, texts,
                                           output.file.file, options.compression)
                              : animateTrace(read.record, *read.summary, options.animation, texts,
                                             output.file.file, options.compression);
        return report(commitPictureFile(output, error));
    } catch (const std::bad_alloc&) {
        fail("animating " + input.name, std::strerror(ENOMEM));
        return false;
    }
}

// Reads a trace or a map and writes the viewer page; false when it could not.
bool makeViewer(const Input& input, const Options& options, PictureOutput& output) {
    const AnimationOptions& given = options.animation;
    const ViewerGrid grid =
        options.gridGiven ? ViewerGrid{given.width, given.height, given.block} : ViewerGrid{};
    const auto write = [&](const ViewerSource& source) {
        if (!report(openPictureFile(output))) {
            return false;
        }
        try {
            const std::string software = std::string(programName) + " " DISKCOMPACT_VERSION;
            const int error =
                writeViewerPage(output.file.file, source, grid, software, options.compression);
            return report(commitPictureFile(output, error));
        } catch (const std::bad_alloc&) {
            return refuse("the page of " + input.name, std::strerror(ENOMEM));
        }
    };
    if (options.fromMap) {
        DiskLayout layout;
        if (!readLayout(input, layout)) {
            return false;
        }
        if (layout.cellCount > maxViewerID || layout.fileCount - 1 > maxViewerID) {
            return refuse(input.name, "too large a disk for the viewer");
        }
        return write(ViewerSource{nullptr, {}, nullptr, &layout});
    }
    TraceRecord record;
    if (!recordTrace(input, options.quiet, record)) {
        return false;
    }
    if (record.cells > maxViewerID) {
        return refuse(input.name, "too large a disk for the viewer");
    }
    LayoutText layout;
    if (!traceLayoutText(record, layout)) {
        return refuse(input.name, "line 1: no disk map lays it out: " + layout.problem);
    }
    const TraceMoves moves = traceMoves(record);
    if (!moves.problem.empty()) {
        return refuse(input.name, "line " + std::to_string(moves.line) + ": " + moves.problem);
    }
    return write(ViewerSource{&record, moves.moves, &layout.digits, nullptr});
}

int draw(const Options& options) {
    // Before any input is read, so that a run that cannot write its
    // picture ends at once.
    PictureOutput output;
    if (!report(prepareOutput(options.output, output))) {
        return 1;
    }
    const std::optional<Input> input = openInput(options.input);
    if (!input) {
        return 1;
    }
    const bool drew = options.viewer    ? makeViewer(*input, options, output)
                      : options.animate ? animate(*input, options, output)
                      : options.fromMap ? drawFromMap(*input, options, output)
                                        : drawFromTrace(*input, options, output);
    if (input->fd != STDIN_FILENO) {
        close(input->fd);
    }
    return drew ? 0 : 1;
}

}  // namespace

int runProgram(int argc, char** argv) {
    Options options;
    std::string problem;
    switch (parseOptions(argc, argv, options, problem)) {
    case Request::help:
        std::fputs(usageText, stdout);
        return std::fflush(stdout) == 0 ? 0 : fail("write error", std::strerror(errno));
    case Request::version:
        std::printf("%s %s\n", programName, DISKCOMPACT_VERSION);
        return std::fflush(stdout) == 0 ? 0 : fail("write error", std::strerror(errno));
    case Request::usageError:
        return usageError(problem);
    case Request::draw:
        break;
    }
    try {
        return draw(options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: %s\n", programName, std::strerror(ENOMEM));
        return 1;
    }
}

}  // namespace diskcompact::picture

int main(int argc, char** argv) { return diskcompact::picture::runProgram(argc, argv); }
