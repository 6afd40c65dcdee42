// diskcompact-picture: draws a trace that diskcompact printed as a PNG, one
// pixel row per printed line and one pixel column per cell.

#include "drawing.hpp"
#include "line_reader.hpp"
#include "png_file.hpp"
#include "replacement_file.hpp"
#include "trace_record.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

namespace {

constexpr const char* programName = "diskcompact-picture";

constexpr const char* usageText =
    "Usage: diskcompact-picture [OPTION]... [TRACE]\n"
    "Draw a trace printed by diskcompact as a PNG picture: one pixel row per\n"
    "printed line, top to bottom, and one pixel column per cell, left to right.\n"
    "A larger trace is scaled down to fit. With no TRACE, or when TRACE is -,\n"
    "read standard input.\n"
    "\n"
    "  -o, --output=FILE  write the picture to FILE instead of standard output\n"
    "      --width=N      make the picture at most N pixels wide (default 1920)\n"
    "      --height=N     make the picture at most N pixels high (default 1080)\n"
    "      --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Example: diskcompact | diskcompact-picture -o compaction.png\n";

struct Options {
    std::optional<std::string> output;  // standard output when absent
    std::string input = "-";
    PictureBounds bounds;
};

enum class Request { draw, help, version, usageError };

int fail(const std::string& where, const std::string& what) {
    std::fprintf(stderr, "%s: %s: %s\n", programName, where.c_str(), what.c_str());
    return 1;
}

int usageError(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n%s", programName, what.c_str(), usageText);
    return 2;
}

std::optional<std::int64_t> parseSide(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text[0] == '-' || error != std::errc{} ||
        end != text.data() + text.size() || value < 1 || value > maxPictureSide) {
        return std::nullopt;
    }
    return value;
}

Request parseOptions(int argc, char** argv, Options& options, std::string& problem) {
    enum { widthOption = 256, heightOption, helpOption, versionOption };
    static const option longOptions[] = {
        {"output", required_argument, nullptr, 'o'},
        {"width", required_argument, nullptr, widthOption},
        {"height", required_argument, nullptr, heightOption},
        {"help", no_argument, nullptr, helpOption},
        {"version", no_argument, nullptr, versionOption},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    int choice = 0;
    while ((choice = getopt_long(argc, argv, ":o:", longOptions, nullptr)) != -1) {
        switch (choice) {
        case 'o':
            options.output = optarg;
            break;
        case widthOption:
        case heightOption: {
            const std::optional<std::int64_t> side = parseSide(optarg);
            const char* const name = choice == widthOption ? "--width" : "--height";
            if (!side) {
                problem = std::string("invalid ") + name + " '" + optarg +
                          "': give a whole number from 1 to " + std::to_string(maxPictureSide);
                return Request::usageError;
            }
            (choice == widthOption ? options.bounds.width : options.bounds.height) = *side;
            break;
        }
        case helpOption:
            return Request::help;
        case versionOption:
            return Request::version;
        case ':':
            problem = std::string("option '") + argv[optind - 1] + "' needs a value";
            return Request::usageError;
        default:
            problem = std::string("unknown option '") + argv[optind - 1] + "'";
            return Request::usageError;
        }
    }
    if (argc - optind > 1) {
        problem = std::string("more than one trace: '") + argv[optind + 1] + "'";
        return Request::usageError;
    }
    if (optind < argc) {
        options.input = argv[optind];
    }
    if (options.output && options.output->empty()) {
        problem = "--output needs a file name";
        return Request::usageError;
    }
    return Request::draw;
}

struct Input {
    int fd = -1;
    std::string name;
};

// Reads and checks the whole trace; on failure prints why and returns false.
bool recordTrace(const Input& input, TraceRecord& record) {
    LineReader reader = makeLineReader(input.fd);
    TraceRecorder recorder;
    std::string line;
    while (readLine(reader, line)) {
        if (!addTraceLine(recorder, line)) {
            fail(input.name,
                 "line " + std::to_string(recorder.record.lines + 1) + ": " + recorder.error);
            return false;
        }
    }
    if (reader.error != 0) {
        fail(input.name, std::strerror(reader.error));
        return false;
    }
    if (recorder.record.lines == 0) {
        fail(input.name, "empty");
        return false;
    }
    record = std::move(recorder.record);
    return true;
}

std::vector<PngText> describe(const TraceRecord& record) {
    return {
        {"Software", std::string(programName) + " " DISKCOMPACT_VERSION},
        {"Cells", std::to_string(record.firstCells.size())},
        {"Lines", std::to_string(record.lines)},
        {"Highest ID", record.highestID == freeCell ? "none" : std::to_string(record.highestID)},
    };
}

std::string pngFailure(const PngResult& result) {
    return result.error != 0 ? std::strerror(result.error) : result.message;
}

int writeToStandardOutput(const Picture& picture, const std::vector<PngText>& texts) {
    const PngResult result = writePng(stdout, picture, texts);
    if (!result.written) {
        return fail("write error", pngFailure(result));
    }
    if (std::fclose(stdout) != 0) {
        return fail("write error", std::strerror(errno));
    }
    return 0;
}

int writeToFile(const std::string& target, const Picture& picture,
                const std::vector<PngText>& texts) {
    ReplacementFile replacement;
    if (const int error = openReplacement(target, replacement); error != 0) {
        return fail(target, std::strerror(error));
    }
    const PngResult result = writePng(replacement.file, picture, texts);
    if (!result.written) {
        discardReplacement(replacement);
        return fail(target, pngFailure(result));
    }
    if (const int error = commitReplacement(replacement); error != 0) {
        return fail(target, std::strerror(error));
    }
    return 0;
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

int draw(const Options& options) {
    const bool toStandardOutput = !options.output || *options.output == "-";
    if (toStandardOutput && isatty(STDOUT_FILENO)) {
        return fail("standard output",
                    "is a terminal; write the picture with -o FILE or redirect it");
    }
    const std::optional<Input> input = openInput(options.input);
    if (!input) {
        return 1;
    }
    TraceRecord record;
    const bool recorded = recordTrace(*input, record);
    if (input->fd != STDIN_FILENO) {
        close(input->fd);
    }
    if (!recorded) {
        return 1;
    }
    const Picture picture = drawTrace(record, options.bounds);
    const std::vector<PngText> texts = describe(record);
    return toStandardOutput ? writeToStandardOutput(picture, texts)
                            : writeToFile(*options.output, picture, texts);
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
        return fail(options.input == "-" ? "standard input" : options.input, std::strerror(ENOMEM));
    }
}
