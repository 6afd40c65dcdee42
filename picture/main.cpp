// diskcompact-picture: draws a trace that diskcompact printed, or the
// compaction of a disk map, in the format asked for: the command line, the
// input, and the rules of the output file; each format writes its own file.

#include "animation.hpp"
#include "command_line.hpp"
#include "disk_layout.hpp"
#include "move_source.hpp"
#include "png_picture.hpp"
#include "progress.hpp"
#include "quote_name.hpp"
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

bool report(const Failure& failure) {
    if (failed(failure)) {
        reportFailure(programName, failure);
    }
    return !failed(failure);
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

// The input read, and the source of moves made of it.
struct Read {
    TraceRecord record;
    DiskLayout layout;
    MoveSource source;
};

// Reads a trace or a map; on failure prints why and returns false.
bool readInput(const Input& input, const Options& options, Read& read) {
    if (!options.fromMap) {
        if (!recordTrace(input, options.quiet, read.record)) {
            return false;
        }
        read.source = traceSource(read.record);
        return true;
    }
    if (!readLayout(input, read.layout)) {
        return false;
    }
    try {
        read.source = mapSource(read.layout);
    } catch (const std::bad_alloc&) {
        fail("memory for the map in " + input.name, std::strerror(ENOMEM));
        return false;
    }
    return true;
}

// What the title of a PNG or an animation calls the input.
std::string subjectOf(const Input& input, bool fromMap) {
    if (input.fd == STDIN_FILENO) {
        return fromMap ? "Compaction of a map from standard input"
                       : "Compaction traced on standard input";
    }
    return (fromMap ? "Compaction of " : "Compaction traced in ") + input.name;
}

Failure writeFormat(MoveSource& source, const Input& input, const FormatFile& file,
                    const Options& options) {
    switch (options.format) {
    case Format::png:
        return writePngPicture(
            source, file,
            {options.bounds, options.compression, options.bare, subjectOf(input, options.fromMap)});
    case Format::apng:
        return writeAnimation(source, file,
                              {options.animation, options.compression, options.bare,
                               subjectOf(input, options.fromMap)});
    case Format::html:
        return writeViewerPage(source, file, options.grid, options.compression);
    }
    return {};
}

// Reads the input and writes its picture; on failure prints why and
// returns false.
bool drawInput(const Input& input, const Options& options, PictureOutput& output) {
    Read read;
    if (!readInput(input, options, read)) {
        return false;
    }
    const FormatFile file{
        [&output](Failure& failure) {
            failure = openPictureFile(output);
            return failed(failure) ? nullptr : output.file.file;
        },
        output.label, input.name, std::string(programName) + " " DISKCOMPACT_VERSION,
        [](const std::string& where, const std::string& what) { fail(where, what); }};
    return report(writeFormat(read.source, input, file, options)) &&
           report(commitPictureFile(output, 0));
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
    const bool drew = drawInput(*input, options, output);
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
