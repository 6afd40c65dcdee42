#include "command_line.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include <getopt.h>

const char* const usageText =
    "Usage: diskcompact-picture [OPTION]... [TRACE]\n"
    "  or:  diskcompact-picture --map [OPTION]... [MAP]\n"
    "Draw a trace printed by diskcompact as a PNG picture: one pixel row per\n"
    "printed line, top to bottom, and one pixel column per cell, left to right.\n"
    "A larger trace is scaled down to fit. With --map, draw the same picture\n"
    "of a disk map's compaction straight from the map, without the trace.\n"
    "With no TRACE or MAP, or when it is -, read standard input.\n"
    "\n"
    "  -o, --output=FILE  write the picture to FILE instead of standard output;\n"
    "                     -o - is standard output, and a name of an open\n"
    "                     descriptor (/dev/stdout, /dev/fd/N) is written through\n"
    "                     it; any other FILE is replaced only once complete\n"
    "      --width=N      make the picture at most N pixels wide (default 1920)\n"
    "      --height=N     make the picture at most N pixels high (default 1080)\n"
    "      --map          the input is a disk map, read as diskcompact reads test\n"
    "      --compression=zlib|fast\n"
    "                     zlib (the default) makes small files; fast makes them\n"
    "                     2 to 5 times larger, and very large pictures 10 times\n"
    "                     sooner\n"
    "      --format=FORMAT  png (the default), or html: a page that replays the\n"
    "                     compaction block by block; html is also chosen by a\n"
    "                     FILE ending in .html\n"
    "      --block=B      with html, draw each cell as B x B pixels (1 to 64)\n"
    "  -q, --quiet        show no progress while reading, even on a terminal\n"
    "      --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Example: diskcompact | diskcompact-picture -o compaction.png\n";

namespace {

std::optional<std::int64_t> parseSide(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text[0] == '-' || error != std::errc{} ||
        end != text.data() + text.size() || value < 1 || value > maxPictureSide) {
        return std::nullopt;
    }
    return value;
}

enum {
    widthOption = 256,
    heightOption,
    mapOption,
    compressionOption,
    formatOption,
    blockOption,
    helpOption,
    versionOption
};

const option longOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"width", required_argument, nullptr, widthOption},
    {"height", required_argument, nullptr, heightOption},
    {"quiet", no_argument, nullptr, 'q'},
    {"map", no_argument, nullptr, mapOption},
    {"compression", required_argument, nullptr, compressionOption},
    {"format", required_argument, nullptr, formatOption},
    {"block", required_argument, nullptr, blockOption},
    {"help", no_argument, nullptr, helpOption},
    {"version", no_argument, nullptr, versionOption},
    {nullptr, 0, nullptr, 0},
};

const char* longNameOf(int value) {
    for (const option* o = longOptions; o->name != nullptr; ++o) {
        if (o->val == value) {
            return o->name;
        }
    }
    return nullptr;
}

// The word getopt_long just refused: an option of its own, or the last
// letter it looked at inside a cluster of short options.
std::string refusedOption(char** argv, bool longForm) {
    if (longForm) {
        const std::string_view word = argv[optind - 1];
        return std::string(word.substr(0, word.find('=')));
    }
    return std::string("-") + static_cast<char>(optopt);
}

bool lastWordIsLong(char** argv) { return std::string_view(argv[optind - 1]).starts_with("--"); }

std::string unknownOption(char** argv) {
    if (optopt != 0) {
        // A known option here is a long one given a value it does not take.
        if (const char* const name = longNameOf(optopt); name != nullptr) {
            return std::string("option '--") + name + "' takes no value";
        }
        return "unknown option '" + refusedOption(argv, false) + "'";
    }
    const std::string word = refusedOption(argv, true);
    std::string matches;
    int count = 0;
    for (const option* o = longOptions; o->name != nullptr; ++o) {
        if (std::string_view(o->name).starts_with(std::string_view(word).substr(2))) {
            matches += std::string(" '--") + o->name + "'";
            ++count;
        }
    }
    if (count > 1) {
        return "option '" + word + "' is ambiguous; possibilities:" + matches;
    }
    return "unknown option '" + word + "'";
}

std::string missingValue(char** argv) {
    if (lastWordIsLong(argv)) {
        return std::string("option '--") + longNameOf(optopt) + "' needs a value";
    }
    return "option '" + refusedOption(argv, false) + "' needs a value";
}

}  // namespace

constexpr std::int64_t largestBlock = 64;

Request parseOptions(int argc, char** argv, Options& options, std::string& problem) {
    opterr = 0;
    int choice = 0;
    bool formatGiven = false;
    while ((choice = getopt_long(argc, argv, ":o:q", longOptions, nullptr)) != -1) {
        switch (choice) {
        case 'o':
            options.output = optarg;
            break;
        case 'q':
            options.quiet = true;
            break;
        case mapOption:
            options.fromMap = true;
            break;
        case compressionOption:
            if (std::string_view(optarg) != "zlib" && std::string_view(optarg) != "fast") {
                problem = std::string("invalid --compression '") + optarg + "': give zlib or fast";
                return Request::usageError;
            }
            options.compression =
                std::string_view(optarg) == "fast" ? Compression::fast : Compression::zlib;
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
            (choice == widthOption ? options.gridWidth : options.gridHeight) = *side;
            break;
        }
        case formatOption:
            if (std::string_view(optarg) != "png" && std::string_view(optarg) != "html") {
                problem = std::string("invalid --format '") + optarg + "': give png or html";
                return Request::usageError;
            }
            options.format =
                std::string_view(optarg) == "html" ? OutputFormat::html : OutputFormat::png;
            formatGiven = true;
            break;
        case blockOption: {
            const std::optional<std::int64_t> block = parseSide(optarg);
            if (!block || *block > largestBlock) {
                problem = std::string("invalid --block '") + optarg +
                          "': give a whole number from 1 to " + std::to_string(largestBlock);
                return Request::usageError;
            }
            options.block = *block;
            break;
        }
        case helpOption:
            return Request::help;
        case versionOption:
            return Request::version;
        case ':':
            problem = missingValue(argv);
            return Request::usageError;
        default:
            problem = unknownOption(argv);
            return Request::usageError;
        }
    }
    if (argc - optind > 1) {
        problem = std::string("more than one ") + (options.fromMap ? "map" : "trace") + ": '" +
                  argv[optind + 1] + "'";
        return Request::usageError;
    }
    if (optind < argc) {
        options.input = argv[optind];
    }
    if (options.output && options.output->empty()) {
        problem = "--output needs a file name";
        return Request::usageError;
    }
    if (!formatGiven && options.output && options.output->ends_with(".html")) {
        options.format = OutputFormat::html;
    }
    if (options.block > 0 && options.format != OutputFormat::html) {
        problem = "--block draws the viewer's blocks: give it with --format html";
        return Request::usageError;
    }
    if (options.block > std::min(options.gridWidth > 0 ? options.gridWidth : viewerWidth,
                                 options.gridHeight > 0 ? options.gridHeight : viewerHeight)) {
        problem = "--block " + std::to_string(options.block) +
                  " is larger than the block map's width or height";
        return Request::usageError;
    }
    return Request::draw;
}
