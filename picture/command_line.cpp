// diskcompact-picture's command line: parsing the options and operand.

#include "command_line.hpp"

#include "viewer_page.hpp"  // maxCanvasSide, maxCanvasPixels

#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <getopt.h>

namespace diskcompact::picture {

// Reads the command line into Options and returns a Request that says whether to draw, show the
// help or version, or report a usage error. parseOptions walks the words with getopt_long, checks
// each value as it comes and notes which options were given; settle then decides what depends on
// several options together, so their order does not matter to it. A failed check leaves its
// message in problem and ends the parsing. The message helpers read getopt's global optind and
// optopt, so they must run before getopt_long is called again.
const char* const usageText =
    "Usage: diskcompact-picture [OPTION]... [TRACE]\n"
    "  or:  diskcompact-picture --map [OPTION]... [MAP]\n"
    "  or:  diskcompact-picture --format apng [--map] [OPTION]... [TRACE|MAP]\n"
    "  or:  diskcompact-picture --format html [--map] [OPTION]... [TRACE|MAP]\n"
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
    "      --bare         draw the PNG without its title, axes and legend: one\n"
    "                     pixel at most a line and a cell, and nothing else;\n"
    "                     the animation without its title, legend and counter\n"
    "      --compression=zlib|fast\n"
    "                     zlib (the default) makes small files; fast, with every\n"
    "                     format, uses zlib's quickest search: animations come\n"
    "                     out larger and sooner, pictures and pages mostly the same\n"
    "      --format=F     png, the picture, or apng: the disk as a grid of blocks,\n"
    "                     animated move by move, at most 960x540 unless --width\n"
    "                     or --height say; apng when FILE ends in .apng\n"
    "                     or html: a page that replays the compaction on that\n"
    "                     grid, to explore in a browser; html when FILE ends\n"
    "                     in .html\n"
    "      --block=B      with apng or html, blocks of B x B pixels, 1 to 64\n"
    "                     (default: the largest from 16 down to 1 at which every\n"
    "                     cell has one)\n"
    "      --frames=F     with apng, at most F frames, 2 to 100000 (default 3000)\n"
    "      --fps=N        with apng, N frames a second, 1 to 100 (default 50)\n"
    "  -q, --quiet        show no progress while reading, even on a terminal\n"
    "      --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Example: diskcompact | diskcompact-picture -o compaction.png\n";

namespace {

// Takes plain decimal digits from end to end: from_chars skips no blanks and accepts no plus sign,
// and the check on end refuses a tail, as in 12x. A number too large for 64 bits comes back as an
// error, not as a wrapped value. The minus sign is refused by itself, so that -0 does not pass as
// 0.
std::optional<std::int64_t> parseNumber(std::string_view text, std::int64_t least,
                                        std::int64_t most) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text[0] == '-' || error != std::errc{} ||
        end != text.data() + text.size() || value < least || value > most) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> parseSide(std::string_view text) {
    return parseNumber(text, 1, maxPictureSide);
}

// One numeric option: its name for the message, its inclusive limits, and the member of
// AnimationOptions that takes the value, so that one case in parseOptions serves them all.
struct Range {
    const char* name;
    std::int64_t least;
    std::int64_t most;
    std::int64_t AnimationOptions::*value;
};

// The order must follow blockOption, framesOption and fpsOption in the enum below, because
// parseOptions indexes this table with choice - blockOption. --block starts at 1, so the 0 that
// asks for a chosen side cannot be given by hand.
constexpr Range animationRanges[] = {
    {"--block", 1, maxBlockSide, &AnimationOptions::block},
    {"--frames", minFrames, maxFrames, &AnimationOptions::frames},
    {"--fps", 1, maxFps, &AnimationOptions::fps},
};

// Whether a browser can draw the page's block map in a frame of that size.
bool fitsACanvas(const AnimationOptions& frame, std::string& problem) {
    const auto given = [](const char* name, std::int64_t value) {
        return std::string(name) + " '" + std::to_string(value) + "'";
    };
    const std::string limit = ": a page draws its block map on one canvas, which browsers ";
    // Each side is checked by itself first, width before height, so the message can name the one
    // option at fault.
    for (const auto& [name, side] :
         {std::pair{"--width", frame.width}, {"--height", frame.height}}) {
        if (side > maxCanvasSide) {
            problem = "invalid " + given(name, side) + limit + "draw at most " +
                      std::to_string(maxCanvasSide) + " pixels a side";
            return false;
        }
    }
    // Both sides can be within the limit and their product still too large, so this message names
    // the two together.
    if (frame.width * frame.height > maxCanvasPixels) {
        problem = "invalid " + given("--width", frame.width) + " with " +
                  given("--height", frame.height) + limit + "draw at most " +
                  std::to_string(maxCanvasPixels) + " pixels in all";
        return false;
    }
    return true;
}

// Each format's name for --format, and the ending of an output file's name
// that chooses it when --format is not given.
struct FormatName {
    std::string_view name;
    // The dot is part of the ending and keeps the formats apart: x.apng ends in png, but not in
    // .png.
    std::string_view ending;
    Format format;
};

// The position in this table also sets the order in which formatChoices lists the names.
constexpr FormatName formatNames[] = {
    {"png", ".png", Format::png},
    {"apng", ".apng", Format::apng},
    {"html", ".html", Format::html},
};

// "png, apng or html"
std::string formatChoices() {
    std::string choices;
    for (const FormatName& format : formatNames) {
        if (!choices.empty()) {
            // The last entry is recognised by its address, so the loop must go over references; a
            // copy would never compare equal.
            choices += &format == std::end(formatNames) - 1 ? " or " : ", ";
        }
        choices += format.name;
    }
    return choices;
}

// The name must match exactly: PNG in capitals or a shortened name gives nothing.
std::optional<Format> formatNamed(std::string_view name) {
    for (const FormatName& format : formatNames) {
        if (format.name == name) {
            return format.format;
        }
    }
    return std::nullopt;
}

// The time-space picture unless the name ends as another format's does.
Format formatOfName(const std::optional<std::string>& output) {
    // With no output file, or with - for standard output, no ending matches and the result is png.
    // The comparison minds case, so x.APNG is a png as well.
    for (const FormatName& format : formatNames) {
        if (output && output->ends_with(format.ending)) {
            return format.format;
        }
    }
    return Format::png;
}

// What the options chose between them, once all are read.
bool settle(Options& options, bool formatGiven, bool animationGiven, bool timingGiven,
            bool widthGiven, bool heightGiven, std::string& problem) {
    // An explicit --format wins over the file name, whichever of the two came first on the command
    // line.
    if (!formatGiven) {
        options.format = formatOfName(options.output);
    }
    // --block is left out of this check because a page has blocks too; just the two timing options
    // are refused.
    if (options.format == Format::html && timingGiven) {
        problem = "--frames and --fps time an animation: give --format apng";
        return false;
    }
    // A png takes its size from bounds, so it returns before the animation's size is touched.
    if (options.format == Format::png) {
        if (animationGiven) {
            problem = "--block, --frames and --fps draw an animation: give --format apng";
            return false;
        }
        return true;
    }
    // The sides were read into bounds, as the format may not be known until the last option. They
    // are copied only when given, so that otherwise the animation keeps its own default of 960x540
    // rather than the picture's larger one.
    if (widthGiven) {
        options.animation.width = options.bounds.width;
    }
    if (heightGiven) {
        options.animation.height = options.bounds.height;
    }
    // A block of 0 passes, since both sides are at least 1. With --block 64 and --height 50 the
    // block is higher than the frame and is refused.
    const std::int64_t block = options.animation.block;
    if (block > options.animation.width || block > options.animation.height) {
        problem = "invalid --block '" + std::to_string(block) + "': no block of " +
                  std::to_string(block) + " pixels fits a frame of " +
                  std::to_string(options.animation.width) + "x" +
                  std::to_string(options.animation.height);
        return false;
    }
    // The grid is set only when the user gave a size or a block. Since --frames and --fps were
    // refused above for html, animationGiven can here only mean --block.
    if (options.format == Format::html && (widthGiven || heightGiven || animationGiven)) {
        options.grid = {options.animation.width, options.animation.height, block};
    }
    return options.format != Format::html || fitsACanvas(options.animation, problem);
}

// Values from 256 up cannot clash with the characters getopt_long returns, such as 'o', 'q', ':'
// and '?'. blockOption, framesOption and fpsOption must stay next to each other in this order, as
// they index animationRanges.
enum {
    widthOption = 256,
    heightOption,
    mapOption,
    bareOption,
    compressionOption,
    formatOption,
    blockOption,
    framesOption,
    fpsOption,
    helpOption,
    versionOption
};

// With a null flag pointer getopt_long returns the entry's last field, so --output arrives as 'o'
// and shares the case of -o. The entry of nulls ends the table, both for getopt_long and for the
// loops below.
const option longOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"width", required_argument, nullptr, widthOption},
    {"height", required_argument, nullptr, heightOption},
    {"quiet", no_argument, nullptr, 'q'},
    {"map", no_argument, nullptr, mapOption},
    {"bare", no_argument, nullptr, bareOption},
    {"compression", required_argument, nullptr, compressionOption},
    {"format", required_argument, nullptr, formatOption},
    {"block", required_argument, nullptr, blockOption},
    {"frames", required_argument, nullptr, framesOption},
    {"fps", required_argument, nullptr, fpsOption},
    {"help", no_argument, nullptr, helpOption},
    {"version", no_argument, nullptr, versionOption},
    {nullptr, 0, nullptr, 0},
};

// Finds options with a short letter as well: 'o' gives output. A value that is not in the table
// gives null, which unknownOption uses to tell an unknown letter from a known option.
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
    // For a long option optind has already moved past the refused word, hence the - 1, and the
    // value is cut off: --widht=5 is reported as --widht. For a letter the word would not do,
    // since it may hold several: in -qx the refused option is -x, which optopt names.
    if (longForm) {
        const std::string_view word = argv[optind - 1];
        return std::string(word.substr(0, word.find('=')));
    }
    return std::string("-") + static_cast<char>(optopt);
}

bool lastWordIsLong(char** argv) { return std::string_view(argv[optind - 1]).starts_with("--"); }

std::string unknownOption(char** argv) {
    // An optopt of 0 is taken to mean a long name that was unknown or ambiguous. Otherwise it
    // holds the refused letter, or the value of a long option from the table.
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
        // Counts the long names that begin with the word less its two dashes. --he fits both
        // --height and --help and is reported as ambiguous with both listed; a word that no name
        // begins with is unknown.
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

// The long name comes from the table, not from the word typed, so the abbreviation --wid is
// reported as --width.
std::string missingValue(char** argv) {
    if (lastWordIsLong(argv)) {
        return std::string("option '--") + longNameOf(optopt) + "' needs a value";
    }
    return "option '" + refusedOption(argv, false) + "' needs a value";
}

}  // namespace

Request parseOptions(int argc, char** argv, Options& options, std::string& problem) {
    // Silences getopt's own messages, as the caller gets the text in problem instead.
    opterr = 0;
    int choice = 0;
    bool formatGiven = false;
    bool animationGiven = false;
    bool timingGiven = false;  // --frames or --fps
    bool widthGiven = false;
    bool heightGiven = false;
    // The leading colon makes getopt_long return ':' for a missing value, which would otherwise
    // come back as '?' like an unknown option. The colon after o says that it takes a value; q
    // takes none.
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
        case bareOption:
            options.bare = true;
            break;
        case compressionOption:
            if (std::string_view(optarg) != "zlib" && std::string_view(optarg) != "fast") {
                problem = std::string("invalid --compression '") + optarg + "': give zlib or fast";
                return Request::usageError;
            }
            // When an option is repeated the later value replaces the earlier one, here as in the
            // other cases.
            options.compression =
                std::string_view(optarg) == "fast" ? Compression::fast : Compression::zlib;
            break;
        case formatOption: {
            const std::optional<Format> format = formatNamed(optarg);
            if (!format) {
                problem = std::string("invalid --format '") + optarg + "': give " + formatChoices();
                return Request::usageError;
            }
            options.format = *format;
            formatGiven = true;
            break;
        }
        case blockOption:
        case framesOption:
        case fpsOption: {
            // blockOption gives index 0, framesOption 1 and fpsOption 2.
            const Range& range = animationRanges[choice - blockOption];
            const std::optional<std::int64_t> value = parseNumber(optarg, range.least, range.most);
            if (!value) {
                problem = std::string("invalid ") + range.name + " '" + optarg +
                          "': give a whole number from " + std::to_string(range.least) + " to " +
                          std::to_string(range.most);
                return Request::usageError;
            }
            options.animation.*range.value = *value;
            animationGiven = true;
            // Stays true once --frames or --fps has been seen, even if --block follows.
            timingGiven = timingGiven || choice != blockOption;
            break;
        }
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
            (choice == widthOption ? widthGiven : heightGiven) = true;
            break;
        }
        // Help and version return as soon as they are met: later words are not looked at and
        // settle does not run, but a mistake in an earlier option has already been reported.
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
    // Once the loop ends, optind stands at the first operand. One is allowed, and the message
    // names the second.
    if (argc - optind > 1) {
        problem = std::string("more than one ") + (options.fromMap ? "map" : "trace") + ": '" +
                  argv[optind + 1] + "'";
        return Request::usageError;
    }
    if (optind < argc) {
        options.input = argv[optind];
    }
    // Checked after the loop, so just the last --output counts; --output= with nothing after it
    // ends up here.
    if (options.output && options.output->empty()) {
        problem = "--output needs a file name";
        return Request::usageError;
    }
    // Runs last, because it needs the final output name and the record of which options were
    // given.
    if (!settle(options, formatGiven, animationGiven, timingGiven, widthGiven, heightGiven,
                problem)) {
        return Request::usageError;
    }
    return Request::draw;
}

}  // namespace diskcompact::picture
