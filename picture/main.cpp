// diskcompact-picture: draws a trace that diskcompact printed, or the
// compaction of a disk map, as a PNG: one pixel row per printed line and
// one pixel column per cell; or animates it as an APNG of the disk as a
// block map.

#include "command_line.hpp"
#include "disk_layout.hpp"
#include "drawing.hpp"
#include "map_drawing.hpp"
#include "output_file.hpp"
#include "progress.hpp"
#include "trace_animation.hpp"
#include "trace_input.hpp"
#include "trace_record.hpp"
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

namespace {

constexpr const char* programName = "diskcompact-picture";

int fail(const std::string& where, const std::string& what) {
    std::fprintf(stderr, "%s: %s: %s\n", programName, where.c_str(), what.c_str());
    return 1;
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
    const TraceFailure failure = readTrace(input.fd, record, progress);
    if (!failure.failed) {
        return true;
    }
    if (failure.error == ENOMEM) {
        fail("memory for line " + std::to_string(failure.line) + " of " + input.name,
             std::strerror(ENOMEM));
    } else if (failure.error != 0) {
        fail(input.name, std::strerror(failure.error));
    } else if (failure.line == 0) {
        fail(input.name, failure.problem);
    } else {
        fail(input.name, "line " + std::to_string(failure.line) + ": " + failure.problem);
    }
    return false;
}

// Before any of the trace is read, so that a run that cannot write its
// picture ends at once.
bool outputCanBeWritten(const std::string& name) {
    OutputTarget target;
    int error = resolveOutput(name, target);
    if (error == 0) {
        error = checkOutput(target);
    }
    if (error != 0) {
        fail(name, std::strerror(error));
        return false;
    }
    return true;
}

std::optional<Input> openInput(const std::string& operand) {
    if (operand == "-") {
        return Input{STDIN_FILENO, "standard input"};
    }
    const int fd = open(operand.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(operand, std::strerror(errno));
        return std::nullopt;
    }
    return Input{fd, operand};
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

// Reads and draws a trace; on failure prints why and returns false.
bool drawFromTrace(const Input& input, const Options& options, DrawnTrace& drawn) {
    TraceRecord record;
    if (!recordTrace(input, options.quiet, record)) {
        return false;
    }
    drawn.cells = record.cells;
    drawn.lines = record.lines;
    drawn.highestID = record.highestID;
    try {
        drawn.picture = drawTrace(record, options.bounds);
    } catch (const std::bad_alloc&) {
        fail(pictureName(sizePicture(drawn.cells, drawn.lines, options.bounds)),
             std::strerror(ENOMEM));
        return false;
    }
    return true;
}

// Reads a disk map as diskcompact reads test; on failure prints why and
// returns false.
bool readLayout(const Input& input, DiskLayout& layout) {
    try {
        MapInput map = readDiskMap(input.fd);
        if (map.error != 0) {
            fail(input.name, std::strerror(map.error));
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
bool drawFromMap(const Input& input, const Options& options, DrawnTrace& drawn) {
    DiskLayout layout;
    if (!readLayout(input, layout)) {
        return false;
    }
    try {
        drawn = drawMap(layout, options.bounds);
    } catch (const std::bad_alloc&) {
        fail("drawing the map in " + input.name, std::strerror(ENOMEM));
        return false;
    }
    return true;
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

// Animates the input into the output, written as the frames are made.
int animate(const Options& options, const Input& input, bool toStandardOutput) {
    AnimationInput read;
    const bool readWhole = readAnimationInput(input, options, read);
    if (input.fd != STDIN_FILENO) {
        close(input.fd);
    }
    if (!readWhole) {
        return 1;
    }
    const std::vector<AnimationText> texts = describe(*read.summary);
    StreamedOutput streamed;
    WriteFailure written = openStreamedOutput(toStandardOutput ? "" : *options.output, streamed);
    if (written.failed) {
        return fail(written.what, written.reason);
    }
    try {
        const int error =
            options.fromMap
                ? animateMap(read.layout, *read.summary, options.animation, texts, streamed.file)
                : animateTrace(read.record, *read.summary, options.animation, texts, streamed.file);
        written = commitStreamedOutput(streamed, error);
    } catch (const std::bad_alloc&) {
        return fail("animating " + input.name, std::strerror(ENOMEM));
    }
    return written.failed ? fail(written.what, written.reason) : 0;
}

int draw(const Options& options) {
    const bool toStandardOutput = !options.output || *options.output == "-";
    if (toStandardOutput && isatty(STDOUT_FILENO)) {
        return fail("standard output",
                    "is a terminal; write the picture with -o FILE or redirect it");
    }
    if (!toStandardOutput && !outputCanBeWritten(*options.output)) {
        return 1;
    }
    const std::optional<Input> input = openInput(options.input);
    if (!input) {
        return 1;
    }
    if (options.animate) {
        return animate(options, *input, toStandardOutput);
    }
    DrawnTrace drawn;
    const bool drew = options.fromMap ? drawFromMap(*input, options, drawn)
                                      : drawFromTrace(*input, options, drawn);
    if (input->fd != STDIN_FILENO) {
        close(input->fd);
    }
    if (!drew) {
        return 1;
    }
    const std::vector<PngText> texts = describe(drawn);
    WriteFailure written;
    try {
        written = toStandardOutput ? writePictureToStandardOutput(drawn.picture, texts)
                                   : writePictureToFile(*options.output, drawn.picture, texts);
    } catch (const std::bad_alloc&) {
        return fail("writing " + pictureName(drawn.picture), std::strerror(ENOMEM));
    }
    return written.failed ? fail(written.what, written.reason) : 0;
}

}  // namespace

int main(int argc, char** argv) {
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
