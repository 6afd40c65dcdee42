// Runs diskcompact-picture on traces and maps and checks the PNG it
// writes, its diagnostics and its exit status.

#include "apng_read.hpp"
#include "colour_map.hpp"
#include "plain_trace.hpp"
#include "png_read.hpp"
#include "scratch.hpp"
#include "trace_record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace diskcompact::picture {

namespace fs = std::filesystem;

namespace {

TEST(Picture, DrawsEachCellOfASmallTraceAsOnePixel) {
    const fs::path examples = fs::path(DISKCOMPACT_SOURCE_DIR) / "examples";
    for (const char* example :
         {"small-13102", "first-fit-12233", "two-digit-ids", "empty-file-2022200"}) {
        SCOPED_TRACE(example);
        const ScratchDir dir;
        // The script runs in the example's directory, so the picture's path is given in full to
        // land in the scratch directory. The status is that of the last command of the pipe, the
        // picture tool.
        const ProgramRun run = runScript(
            examples / example, "\"$BIN\" | \"$PICTURE\" -o '" + (dir.path / "p.png").string() +
                                    "' >\"$OUT\" 2>\"$ERR\"; echo $? >\"$STATUS\"");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const DecodedPng png = readPng(dir.path / "p.png");
        ASSERT_TRUE(png.ok);
        const auto lines = plainTrace(readFile(examples / example / "expected")).value();
        // The examples are small enough to be drawn unscaled, so rows and columns of the picture
        // are the lines and cells of the expected trace, and the loops below can use one index for
        // both.
        ASSERT_EQ(png.height, static_cast<std::int64_t>(lines.size()));
        ASSERT_EQ(png.width, static_cast<std::int64_t>(lines[0].size()));
        std::map<std::int64_t, Rgb> colourOfID;
        // Taken from the cells that occur, so a file without any cell does not raise it. The file
        // colours depend on this number, and the checks after the loops use it again.
        std::int64_t highest = freeCell;
        for (std::size_t row = 0; row < lines.size(); ++row) {
            for (std::size_t column = 0; column < lines[row].size(); ++column) {
                const std::int64_t cell = lines[row][column];
                highest = std::max(highest, cell);
                const Rgb pixel =
                    png.pixel(static_cast<std::int64_t>(column), static_cast<std::int64_t>(row));
                if (cell == freeCell) {
                    EXPECT_EQ(pixel, freeColour) << row << ", " << column;
                    continue;
                }
                EXPECT_NE(pixel, freeColour) << row << ", " << column;
                // try_emplace keeps an entry that is already there, so each later cell of a file
                // is compared with the colour of the first one seen.
                const auto [known, isNew] = colourOfID.try_emplace(cell, pixel);
                EXPECT_EQ(known->second, pixel) << "file " << cell << " changed colour";
            }
        }
        // The check above shows that a file has one colour throughout; this one shows that no two
        // files share a colour.
        for (const auto& [id, colour] : colourOfID) {
            for (const auto& [other, otherColour] : colourOfID) {
                EXPECT_TRUE(id == other || colour != otherColour) << id << " and " << other;
            }
        }
        // The lowest and the highest file are compared with fileColour itself, which ties the
        // picture to that colour map and to the right highest ID. The function at throws if a file
        // was never seen, which fails the test as well.
        EXPECT_EQ(colourOfID.at(0), fileColour(0, highest));
        EXPECT_EQ(colourOfID.at(highest), fileColour(highest, highest));
        EXPECT_EQ(png.texts.at("Cells"), std::to_string(lines[0].size()));
        EXPECT_EQ(png.texts.at("Lines"), std::to_string(lines.size()));
        EXPECT_EQ(png.texts.at("Highest ID"), std::to_string(highest));
    }
}

// The pixels of the overview picture a viewer page holds, in base64.
std::optional<DecodedPng> pageOverview(const fs::path& page, const fs::path& scratch) {
    const std::string html = readFile(page);
    const std::string start = "id=\"overview-data\">";
    const std::size_t from = html.find(start);
    // With the start mark absent, from is npos and this search finds nothing either, so the test
    // below covers both marks.
    const std::size_t end = html.find("</script>", from);
    if (from == std::string::npos || end == std::string::npos) {
        return std::nullopt;
    }
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string png;
    std::uint32_t bits = 0;
    int count = 0;
    // Padding ends the data: the few bits left over by then belong to no byte and are dropped.
    for (std::size_t at = from + start.size(); at < end && html[at] != '='; ++at) {
        // Each character adds six bits at the low end, its place in the alphabet. Older bits move
        // out at the top of the 32, which does no harm because no more than twelve are still
        // needed at any time.
        bits = bits << 6 | static_cast<std::uint32_t>(alphabet.find(html[at]));
        // As soon as eight bits are waiting, the oldest eight leave as a byte. For "TW", 19 and
        // 22, the bits are 19 * 64 + 22 = 1238 and count is 12; four bits stay behind, and 1238 >>
        // 4 is 77, the letter M.
        if ((count += 6) >= 8) {
            count -= 8;
            png += static_cast<char>(bits >> count & 0xff);
        }
    }
    // readPng takes a path, so the decoded bytes go through a file. The caller names it, and must
    // name a different one for each page if it wants to keep both.
    writeFile(scratch, png);
    return readPng(scratch);
}

// --compression=fast reaches every format that compresses, and changes its
// bytes but not its pixels: the picture, whose rows here repeat a pattern
// across it, so that zlib turns to its search (the quickest one, when
// fast); the animation's frames, of one cell a block; the page's overview,
// a small picture of the map's compaction, which runs leave large enough
// for the search to be tried. --compression zlib names the default.
TEST(Picture, FastCompressionChangesEachFormatsBytesButNotItsPixels) {
    const ScratchDir dir;
    // The format %.0s prints nothing of its argument, so printf repeats the pair of cells once for
    // each number of seq: 200 pairs, or 400 cells a line. ${even% } takes off the last blank,
    // which would otherwise stand before the bracket. The two kinds of line alternate over 600
    // lines.
    const ProgramRun run = runScript(dir.path, R"(
even=$(printf '0 1 %.0s' $(seq 200)) odd=$(printf '1 0 %.0s' $(seq 200))
for line in $(seq 600); do
    if ((line % 2)); then echo "[${even% }]"; else echo "[${odd% }]"; fi
done >>pattern
printf 1212123131 >map
for how in zlib fast; do
    "$PICTURE" --compression=$how -o $how.png pattern &&
    "$PICTURE" --compression=$how --map -o $how.apng map &&
    "$PICTURE" --compression $how --map -o $how.html map || break
done 2>"$ERR"; echo $? >"$STATUS")");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(runScript(dir.path,
                        "\"$PICTURE\" -o default.png pattern 2>\"$ERR\"; "
                        "echo $? >\"$STATUS\"")
                  .status,
              0);
    // Without the option the file must be the same byte for byte, not just in its pixels.
    EXPECT_TRUE(readFile(dir.path / "default.png") == readFile(dir.path / "zlib.png"));

    const DecodedPng zlib = readPng(dir.path / "zlib.png");
    const DecodedPng fast = readPng(dir.path / "fast.png");
    ASSERT_TRUE(zlib.ok && fast.ok);
    // One row for each of the 600 lines: the pattern is drawn unscaled, so its repetition reaches
    // the compressor as it stands.
    EXPECT_EQ(zlib.height, 600);
    EXPECT_TRUE(zlib.rgb == fast.rgb);
    // Equal pixels alone would also come from an option that is ignored; different bytes show that
    // it reached the compressor.
    EXPECT_FALSE(readFile(dir.path / "fast.png") == readFile(dir.path / "zlib.png"));

    const DecodedApng zlibFrames = readApng(readFile(dir.path / "zlib.apng"));
    const DecodedApng fastFrames = readApng(readFile(dir.path / "fast.apng"));
    ASSERT_EQ(zlibFrames.error, "");
    ASSERT_EQ(fastFrames.error, "");
    // This must hold before the loop, which uses one index for the frames of both animations.
    ASSERT_EQ(zlibFrames.frames.size(), fastFrames.frames.size());
    for (std::size_t f = 0; f < zlibFrames.frames.size(); ++f) {
        EXPECT_TRUE(zlibFrames.frames[f].rgb == fastFrames.frames[f].rgb) << "frame " << f;
    }
    EXPECT_FALSE(readFile(dir.path / "fast.apng") == readFile(dir.path / "zlib.apng"));

    const std::optional<DecodedPng> zlibOverview =
        pageOverview(dir.path / "zlib.html", dir.path / "zlib-overview.png");
    const std::optional<DecodedPng> fastOverview =
        pageOverview(dir.path / "fast.html", dir.path / "fast-overview.png");
    // Both overviews have to be there and decode before they are compared, since two that failed
    // to decode could be equal for no good reason.
    ASSERT_TRUE(zlibOverview && fastOverview && zlibOverview->ok && fastOverview->ok);
    EXPECT_TRUE(zlibOverview->rgb == fastOverview->rgb);
    EXPECT_FALSE(readFile(dir.path / "fast.html") == readFile(dir.path / "zlib.html"));
}

TEST(Picture, ScalesALargeTraceToTheBoundsItIsGiven) {
    // Seven lines of six cells on 2 by 3 pixels: rows show lines 0, 3 and 6,
    // columns three cells each. Line k holds file k in its first three cells,
    // and file 6 in its last three when k is odd.
    std::string trace;
    for (int k = 0; k < 7; ++k) {
        const std::string id = std::to_string(k);
        trace += "[" + id + " " + id + " " + id + (k % 2 == 1 ? " 6 6 6]\n" : " . . .]\n");
    }
    const ScratchDir dir;
    writeFile(dir.path / "trace", trace);
    // The two commands differ in where the trace comes from, in the order of the options, in
    // whether a value follows a blank or an equals sign, and in having an option after the
    // operand. The same picture is expected of both.
    for (const std::string& command :
         {std::string("\"$PICTURE\" --width 2 --height=3 <trace >p.png"),
          std::string("\"$PICTURE\" --height 3 trace --width=2 >p.png")}) {
        SCOPED_TRACE(command);
        const ProgramRun run = runScript(dir.path, command + " 2>\"$ERR\"; echo $? >\"$STATUS\"");
        ASSERT_EQ(run.status, 0) << run.err;
        const DecodedPng png = readPng(dir.path / "p.png");
        ASSERT_TRUE(png.ok);
        ASSERT_EQ(png.width, 2);
        ASSERT_EQ(png.height, 3);
        EXPECT_EQ(png.pixel(0, 0), fileColour(0, 6));
        EXPECT_EQ(png.pixel(1, 0), freeColour);
        EXPECT_EQ(png.pixel(0, 1), fileColour(3, 6));
        EXPECT_EQ(png.pixel(1, 1), fileColour(6, 6));
        EXPECT_EQ(png.pixel(0, 2), fileColour(6, 6));
        EXPECT_EQ(png.pixel(1, 2), freeColour);
        // The text counts the lines of the trace, not the three rows drawn.
        EXPECT_EQ(png.texts.at("Lines"), "7");
    }
}

// The arguments go into the shell script unquoted, so they are split at blanks and may hold
// redirections. The trace is used only by the first of the two tests that share this type; the
// second writes one trace for all its cases and leaves the field empty.
struct BadRun {
    const char* name;
    std::string trace;
    std::string arguments;
    std::string diagnostic;
    int status;
};

TEST(Picture, RefusesWhatIsNotATraceAndLeavesNoPicture) {
    const std::string seven = "[0 . . 1 1 2 2]\n";
    // Follows the diagnostics of a wrong command line, which go with status 2. Input that cannot
    // be read or drawn gives status 1 and no such hint.
    const std::string tryHelp = "\nTry 'diskcompact-picture --help' for more information.\n";
    // A long option may be shortened as far as it stays unique: --h fits both --height and --help,
    // while --hei can only be --height. In a cluster of letters the diagnostic names the letter at
    // fault, not the cluster. The shell takes the redirection after the arguments away, so --hei
    // and -qo really are last and have no value. The count of cells is worded "1 cell" but "0
    // cells".
    const std::vector<BadRun> cases = {
        {"empty", "", "", "diskcompact-picture: standard input: empty\n", 1},
        {"no cells", "[]\n[]\n", "",
         "diskcompact-picture: standard input: line 1: no cells to draw\n", 1},
        {"not a cell list", seven + seven + "[0 . . 1 1 2 2]x\n", "",
         "diskcompact-picture: standard input: line 3: not a cell list\n", 1},
        {"fewer cells", seven + "[0 . 1 1 2]\n", "",
         "diskcompact-picture: standard input: line 2: 5 cells where line 1 has 7\n", 1},
        {"one cell", "[0 1]\n[1]\n", "",
         "diskcompact-picture: standard input: line 2: 1 cell where line 1 has 2\n", 1},
        {"no cells later", "[1 2]\n[]\n", "",
         "diskcompact-picture: standard input: line 2: 0 cells where line 1 has 2\n", 1},
        {"a text file", "hello\n", "",
         "diskcompact-picture: standard input: line 1: not a cell list\n", 1},
        {"missing operand file", seven, "nowhere",
         "diskcompact-picture: nowhere: No such file or directory\n", 1},
        {"a directory", seven, ".", "diskcompact-picture: .: Is a directory\n", 1},
        {"unknown option", seven, "--colour",
         "diskcompact-picture: unknown option '--colour'" + tryHelp, 2},
        {"unknown letter in a cluster", seven, "-qz",
         "diskcompact-picture: unknown option '-z'" + tryHelp, 2},
        {"cluster after a value", seven, "--width 5 -qz",
         "diskcompact-picture: unknown option '-z'" + tryHelp, 2},
        {"ambiguous", seven, "--h",
         "diskcompact-picture: option '--h' is ambiguous; possibilities: '--height' '--help'" +
             tryHelp,
         2},
        {"value not taken", seven, "--help=3",
         "diskcompact-picture: option '--help' takes no value" + tryHelp, 2},
        {"bad width", seven, "--width 0",
         "diskcompact-picture: invalid --width '0': give a whole number from 1 to 65535" + tryHelp,
         2},
        {"width not a number", seven, "--width=12px",
         "diskcompact-picture: invalid --width '12px': give a whole number from 1 to 65535" +
             tryHelp,
         2},
        {"missing value", seven, "--hei",
         "diskcompact-picture: option '--height' needs a value" + tryHelp, 2},
        {"missing short value", seven, "-qo",
         "diskcompact-picture: option '-o' needs a value" + tryHelp, 2},
        {"two operands", seven, "a b", "diskcompact-picture: more than one trace: 'b'" + tryHelp,
         2},
        {"bad compression", seven, "--compression=best",
         "diskcompact-picture: invalid --compression 'best': give zlib or fast" + tryHelp, 2},
    };
    for (const BadRun& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDir dir;
        writeFile(dir.path / "trace", c.trace);
        writeFile(dir.path / "old.png", "the old picture");
        // Every case has a picture to lose, as old.png exists before the run. The status is saved
        // before ls overwrites $?. With -A the listing includes names that begin with a dot, and
        // so also a temporary file left behind.
        const ProgramRun run = runScript(
            dir.path, "\"$PICTURE\" -o old.png " + c.arguments +
                          " <trace >\"$OUT\" 2>\"$ERR\"; echo $? >\"$STATUS\"; ls -A >listing");
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.diagnostic);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(readFile(dir.path / "old.png"), "the old picture");
        // The listing names itself, because the shell creates the file before ls starts. Any
        // further name would be something the tool left.
        EXPECT_EQ(readFile(dir.path / "listing"), "listing\nold.png\ntrace\n");
    }
}

TEST(Picture, ReportsAFailedWrite) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", "[0 . 1]\n[0 1 1]\n");
    // On Linux a write to /dev/full fails with "No space left on device", and >&- starts the tool
    // with its standard output closed. These redirections are part of the arguments, so the script
    // below adds none for standard output.
    const std::vector<BadRun> cases = {
        {"full disk", "", "trace >/dev/full",
         "diskcompact-picture: write error: No space left on device", 1},
        {"closed stdout", "", "trace >&-", "diskcompact-picture: write error: Bad file descriptor",
         1},
        {"no such directory", "", "-o missing/p.png trace",
         "diskcompact-picture: missing/p.png: No such file or directory", 1},
    };
    for (const BadRun& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runScript(
            dir.path, "\"$PICTURE\" " + c.arguments + " 2>\"$ERR\"; echo $? >\"$STATUS\"");
        EXPECT_EQ(run.err, c.diagnostic + "\n");
        EXPECT_EQ(run.status, c.status);
    }
}

TEST(Picture, RefusesToWriteToATerminal) {
    // The shell's command -v succeeds only if the program is found. Without script(1) there is no
    // terminal to run the tool on, so the test is skipped and not failed.
    if (std::system("command -v script >/dev/null") != 0) {
        GTEST_SKIP() << "script(1) is not installed";
    }
    const ScratchDir dir;
    writeFile(dir.path / "trace", "[0 . 1]\n");
    // script runs the command on a terminal of its own. Its option -e passes on the command's
    // status, -q leaves out script's own messages, and /dev/null takes the record it would
    // otherwise keep in a file.
    const ProgramRun run = runScript(
        dir.path, R"(script -qec '"$PICTURE" trace' /dev/null >"$OUT" 2>&1; echo $? >"$STATUS")");
    EXPECT_EQ(run.status, 1);
    // The text is searched for and not compared whole, because the terminal changes line ends on
    // the way.
    EXPECT_NE(run.out.find("diskcompact-picture: standard output: is a terminal"),
              std::string::npos)
        << run.out;
}

TEST(Picture, ShowsProgressOnATerminalOnlyAndDrawsTheSamePicture) {
    if (std::system("command -v script >/dev/null") != 0) {
        GTEST_SKIP() << "script(1) is not installed";
    }
    const ScratchDir dir;
    writeFile(dir.path / "trace", "[0 . 1]\n[0 1 1]\n[0 1 .]\n");
    writeFile(dir.path / "bad", "[0 . 1]\n[0 1]\n");
    // Three runs on a terminal, of which the third is meant to fail, and one with standard error
    // in a file. The status is that of the last run alone; the others are judged by what they
    // showed and wrote.
    const ProgramRun run = runScript(dir.path, R"(
script -qec '"$PICTURE" -o shown.png trace' /dev/null >shown 2>&1
script -qec '"$PICTURE" -q -o quiet.png trace' /dev/null >quiet 2>&1
script -qec '"$PICTURE" -o bad.png bad' /dev/null >failed 2>&1
"$PICTURE" -o plain.png trace 2>"$ERR"; echo $? >"$STATUS")");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string shown = readFile(dir.path / "shown");
    // Each of the three lines is seven characters and a newline, which makes the 24 bytes.
    EXPECT_NE(shown.find("\rdiskcompact-picture: 3 lines, 24 B read"), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
    EXPECT_EQ(readFile(dir.path / "quiet"), "");
    // The diagnostic starts a line of its own after the progress.
    const std::string failed = readFile(dir.path / "failed");
    EXPECT_NE(failed.find("\ndiskcompact-picture: bad: line 2: 2 cells where line 1 has 3"),
              std::string::npos)
        << failed;
    const std::string plain = readFile(dir.path / "plain.png");
    EXPECT_TRUE(readPng(dir.path / "plain.png").ok);
    // The files must match byte for byte, so showing progress, or silencing it with -q, leaves no
    // trace in the picture.
    EXPECT_EQ(readFile(dir.path / "shown.png"), plain);
    EXPECT_EQ(readFile(dir.path / "quiet.png"), plain);
}

// The redraws of a progress line as the terminal got them: the text
// between carriage returns, each of which must end by erasing the rest.
// The terminal sends a newline as a carriage return and a newline.
std::vector<std::string> redraws(const std::string& shown) {
    std::vector<std::string> texts;
    // The terminal sequence that erases from the cursor to the end of the line, so that a shorter
    // text leaves nothing of a longer one before it.
    const std::string erase = "\033[K";
    for (std::size_t at = shown.find('\r'); at != std::string::npos;) {
        const std::size_t next = shown.find('\r', at + 1);
        std::string text = shown.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        // Moved on before the continue below, which would otherwise look at the same carriage
        // return for ever. After the last one at is npos, which ends the loop.
        at = next;
        if (text.starts_with("\n")) {
            continue;  // the terminal's own carriage return before the final newline
        }
        EXPECT_GE(text.size(), erase.size()) << text;
        // The smaller of the two sizes keeps substr within a text shorter than the sequence, so
        // that such a text fails the expectation and does not throw. The resize below cuts in the
        // same way.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), erase.size())), erase) << text;
        text.resize(text.size() - std::min(text.size(), erase.size()));
        // Two blanks in a row would mean that the rest of the line was overwritten with blanks and
        // not erased.
        EXPECT_EQ(text.find("  "), std::string::npos) << "padded: " << text;
        texts.push_back(text);
    }
    return texts;
}

TEST(Picture, KeepsTheProgressWithinANarrowTerminal) {
    if (std::system("command -v script >/dev/null") != 0) {
        GTEST_SKIP() << "script(1) is not installed";
    }
    const ScratchDir dir;
    // A million one-cell lines: at 60 columns the full line (the rate too)
    // does not fit. Then the terminal shrinks to 30 columns mid-run.
    const ProgramRun run = runScript(dir.path, R"(
awk 'BEGIN { for (i = 0; i < 1000000; i++) print (i % 2 ? "[1]" : "[0]") }' >trace
script -qec 'stty cols 60; "$PICTURE" -o file.png trace' /dev/null >file 2>&1
script -qec 'stty cols 60; { cat trace; sleep 0.4; stty cols 30; sleep 0.4; echo "[0]"; } |
    "$PICTURE" -o pipe.png' /dev/null >pipe 2>&1
echo $? >"$STATUS")");
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string> file = redraws(readFile(dir.path / "file"));
    ASSERT_FALSE(file.empty());
    for (std::size_t i = 0; i < file.size(); ++i) {
        // The limit is strict: a text of exactly 60 characters would fill the last column as well.
        EXPECT_LT(file[i].size(), 60u) << file[i];
        // The size of a file is known beforehand, so a share can be shown, but 100% may appear in
        // the final redraw only and must appear there.
        EXPECT_EQ(file[i].find("100%") != std::string::npos, i + 1 == file.size()) << file[i];
    }
    // A million lines of four bytes are 4000000 bytes, or 3.8 MiB. The text is 54 characters long,
    // so it fits in 60 columns without the rate.
    EXPECT_EQ(file.back(), "diskcompact-picture: 1000000 lines, 3.8 MiB read, 100%");
    const std::vector<std::string> pipe = redraws(readFile(dir.path / "pipe"));
    ASSERT_GE(pipe.size(), 2u);
    for (const std::string& text : pipe) {
        EXPECT_LT(text.size(), 60u) << text;
    }
    EXPECT_LT(pipe.back().size(), 30u) << pipe.back();
    // With the program's name in front, 21 characters more, the 13 of this text would become 34
    // and not fit in 30 columns, so the name is dropped and the count kept.
    EXPECT_EQ(pipe.back(), "1000001 lines");
}

TEST(Picture, RefusesEndlessInputThatIsPlainlyNoTrace) {
    // Each input never ends, so only a refusal before the end stops the run.
    struct Case {
        std::string input;
        std::string diagnostic;
    };
    // The first two inputs are wrong from their first byte. The other two begin with good lines
    // and then a line that opens like a cell list but goes on for ever, once as a single endless
    // number and once as endless blanks, so the tool must give up on a line without having seen
    // its end.
    const std::vector<Case> cases = {
        {"cat /dev/zero", "standard input: line 1: not a cell list"},
        {"yes", "standard input: line 1: not a cell list"},
        {"{ printf '[0 1]\\n['; tr '\\0' 0 </dev/zero; }",
         "standard input: line 2: not a cell list"},
        {"{ printf '[0 1]\\n[0 1]\\n[1'; tr '\\0' ' ' </dev/zero; }",
         "standard input: line 3: not a cell list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ScratchDir dir;
        // A tool that read on would be stopped by timeout, whose status is then 124 and not 1.
        // PIPESTATUS[1] is the second command of the pipe, whichever input stands first.
        const ProgramRun run =
            runScript(dir.path, c.input +
                                    " | timeout 60 \"$PICTURE\" >\"$OUT\" 2>\"$ERR\"; "
                                    "echo \"${PIPESTATUS[1]}\" >\"$STATUS\"");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "diskcompact-picture: " + c.diagnostic + "\n");
    }
}

TEST(Picture, AnswersHelpAndVersion) {
    const ScratchDir dir;
    const ProgramRun help =
        runScript(dir.path, R"("$PICTURE" --help >"$OUT" 2>"$ERR"; echo $? >"$STATUS")");
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 can match only at the very start, so the usage must open the help
    // text.
    EXPECT_EQ(help.out.rfind("Usage: diskcompact-picture", 0), 0u);
    for (const char* said : {"-o -", "/dev/stdout", "--compression=zlib|fast"}) {
        EXPECT_NE(help.out.find(said), std::string::npos) << said;
    }
    EXPECT_EQ(help.err, "");
    const ProgramRun version =
        runScript(dir.path, R"("$PICTURE" --version >"$OUT" 2>"$ERR"; echo $? >"$STATUS")");
    EXPECT_EQ(version.status, 0);
    // DISKCOMPACT_VERSION has to be a string literal, as the compiler joins it to the texts on
    // either side.
    EXPECT_EQ(version.out, "diskcompact-picture " DISKCOMPACT_VERSION "\n");
}

TEST(Picture, TheProgramDrawsTheSamePngBothWays) {
    const fs::path examples = fs::path(DISKCOMPACT_SOURCE_DIR) / "examples";
    for (const char* example : {"small-13102", "several-lines", "two-digit-ids"}) {
        SCOPED_TRACE(example);
        const ScratchDir dir;
        // The script starts in the example's directory but moves to the scratch directory, so that
        // the pictures land there, and brings the example's map along as "test". The commands are
        // joined by &&, so the status is that of the first one to fail. Each way is drawn twice,
        // unscaled and within 3 by 4 pixels.
        const ProgramRun run = runScript(
            examples / example,
            "cd '" + dir.path.string() + "' && cp '" + (examples / example / "test").string() +
                "' test && \"$BIN\" | \"$PICTURE\" -o trace.png && "
                "\"$PICTURE\" --map -o map.png test && "
                "\"$PICTURE\" --map --width 3 --height 4 <test >small-map.png && "
                "\"$BIN\" | \"$PICTURE\" --width 3 --height 4 >small-trace.png "
                "2>\"$ERR\"; echo $? >\"$STATUS\"");
        ASSERT_EQ(run.status, 0) << run.err;
        const DecodedPng fromTrace = readPng(dir.path / "trace.png");
        const DecodedPng fromMap = readPng(dir.path / "map.png");
        ASSERT_TRUE(fromTrace.ok && fromMap.ok);
        EXPECT_EQ(fromMap.width, fromTrace.width);
        EXPECT_EQ(fromMap.height, fromTrace.height);
        EXPECT_TRUE(fromMap.rgb == fromTrace.rgb);
        // The texts have to agree too: the counts of cells and lines and the highest ID come out
        // the same whether read from a trace or worked out from the map.
        EXPECT_EQ(fromMap.texts, fromTrace.texts);
        // Pixels and texts being equal, the scaled pictures are held to the stricter test of equal
        // bytes.
        EXPECT_EQ(readFile(dir.path / "small-map.png"), readFile(dir.path / "small-trace.png"));
    }
}

TEST(Picture, RefusesAMapWithNoCellsOrThatCannotBeRead) {
    struct Case {
        const char* name;
        std::string map;
        std::string operand;
        std::string diagnostic;
        // Of the cases below only the one with two maps, an error of the command line, sets
        // another status.
        int status = 1;
    };
    // A map may hold digits and still give no cells, when each length is zero; it is refused with
    // the same words as an empty one.
    const std::vector<Case> cases = {
        {"empty", "", "", "diskcompact-picture: standard input: no cells to draw"},
        {"no cells", "0a0\n", "", "diskcompact-picture: standard input: no cells to draw"},
        {"missing", "1", "nowhere", "diskcompact-picture: nowhere: No such file or directory"},
        {"a directory", "1", ".", "diskcompact-picture: .: Is a directory"},
        {"two maps", "1", "a b",
         "diskcompact-picture: more than one map: 'b'\n"
         "Try 'diskcompact-picture --help' for more information.",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDir dir;
        writeFile(dir.path / "map", c.map);
        // The operand comes before the redirection: a case without one reads the map from standard
        // input, and a case with one must not fall back on it. The name p.png would show up in the
        // listing if a refused map had left a picture.
        const ProgramRun run = runScript(
            dir.path, "\"$PICTURE\" --map -o p.png " + c.operand +
                          " <map >\"$OUT\" 2>\"$ERR\"; echo $? >\"$STATUS\"; ls >listing");
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.diagnostic + "\n");
        EXPECT_EQ(readFile(dir.path / "listing"), "listing\nmap\n");
    }
}

}  // namespace

}  // namespace diskcompact::picture
