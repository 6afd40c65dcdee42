// The viewer page, the program's html output: the same page from a map
// and from its trace, a long layout whole, bad input refused, failed
// writes, and no descriptor more than the PNG takes.

#include "viewer_page.hpp"
#include "compaction.hpp"
#include "literal_pass.hpp"
#include "move_source.hpp"
#include "page_data.hpp"
#include "random_map.hpp"
#include "record_lines.hpp"
#include "sanitized.hpp"
#include "scratch.hpp"
#include "trace_record.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace diskcompact::picture {

namespace fs = std::filesystem;

namespace {

std::string pageOf(const MoveSource& source, const ViewerGrid& grid) {
    return written([&](std::FILE* file) { return writePage(file, source, grid, "test"); });
}

TEST(ViewerPage, TheSamePageFromAMapAndFromItsTrace) {
    std::mt19937_64 random(31);
    for (int run = 0; run < 120; ++run) {
        const std::string map = randomMap(random, 60);
        DiskLayout layout = layOutMap(parseDiskMap(map));
        if (layout.cellCount == 0) {
            continue;
        }
        SCOPED_TRACE("map " + testing::PrintToString(map));
        const ViewerGrid grid{run % 3 == 0 ? 0 : 40, 0, run % 5 == 0 ? 2 : 0};
        const TraceRecord record = recordTrace(literalTrace(map));
        ShortestMap text;
        ASSERT_TRUE(shortestMapOf(traceSource(record), text)) << text.problem;
        ASSERT_EQ(checkTraceMoves(record).problem, "");
        const std::string fromTrace = pageOf(traceSource(record), grid);
        const MoveSource replayed = mapSource(layout);
        const std::string fromMap = pageOf(replayed, grid);
        ASSERT_EQ(fromMap, fromTrace);
        // And a second page from the same layout, whose gaps the first lowered.
        ASSERT_EQ(pageOf(replayed, grid), fromMap);
        EXPECT_TRUE(fromMap.starts_with("<!DOCTYPE html>"));
        EXPECT_NE(fromMap.find("id=\"layout-data\">" + text.digits + "<"), std::string::npos);
        EXPECT_EQ(fromMap.find("@STYLE@"), std::string::npos);
        EXPECT_EQ(fromMap.find("@SCRIPT@"), std::string::npos);
    }
}

// A layout's map longer than the page writes at once is written whole,
// the gaps' digits after the last file included.
TEST(ViewerPage, ALongLayoutIsWrittenWhole) {
    std::mt19937_64 random(7);
    for (const std::string& end : {"", "5", "59"}) {
        DiskLayout layout = layOutMap(parseDiskMap(randomMap(random, 200001) + end));
        const MoveSource source = mapSource(layout);
        ShortestMap text;
        ASSERT_TRUE(shortestMapOf(source, text)) << text.problem;
        ASSERT_GT(text.digits.size(), std::size_t{1} << 17);
        const std::string page = pageOf(source, {});
        EXPECT_NE(page.find("id=\"layout-data\">" + text.digits + "<"), std::string::npos);
    }
}

// What the program says and leaves behind for html output it cannot make.
TEST(ViewerPage, TheProgramRefusesBadInputAndWritesNothing) {
    struct Case {
        const char* name;
        std::string input;
        std::string arguments;
        std::string diagnostic;
        int status = 1;
    };
    const std::vector<Case> cases = {
        {"no trace", "hello\n", "--format html -o v.html",
         "diskcompact-picture: standard input: line 1: not a cell list"},
        {"no compaction", "[0 . 1]\n[0 1 .]\n[0 1 .]\n", "-o v.html",
         "diskcompact-picture: standard input: line 2: more than one cell changes"},
        {"no map's layout", "[1 0]\n[1 0]\n", "-o v.html",
         "diskcompact-picture: standard input: line 1: no disk map lays it out: file 0 is out "
         "of order"},
        {"no cells", "0\n", "--map -o v.html",
         "diskcompact-picture: standard input: no cells to draw"},
        {"block 0", "1\n", "--map --block 0 -o v.html",
         "diskcompact-picture: invalid --block '0': give a whole number from 1 to 64\n"
         "Try 'diskcompact-picture --help' for more information.",
         2},
        {"block 65", "1\n", "--map --block 65 -o v.html",
         "diskcompact-picture: invalid --block '65': give a whole number from 1 to 64\n"
         "Try 'diskcompact-picture --help' for more information.",
         2},
        {"a block for a png", "1\n", "--map --block 4 -o v.png",
         "diskcompact-picture: --block, --frames and --fps draw an animation: give --format "
         "apng\n"
         "Try 'diskcompact-picture --help' for more information.",
         2},
        {"a block wider than the frame", "1\n", "--map --block 16 --width 15 -o v.html",
         "diskcompact-picture: invalid --block '16': no block of 16 pixels fits a frame of "
         "15x540\n"
         "Try 'diskcompact-picture --help' for more information.",
         2},
        {"a page wider than a canvas", "1\n", "--map --width 32768 -o v.html",
         "diskcompact-picture: invalid --width '32768': a page draws its block map on one "
         "canvas, which browsers draw at most 32767 pixels a side\n"
         "Try 'diskcompact-picture --help' for more information.",
         2},
        {"a page higher than a canvas", "1\n", "--map --format html --block 2 --height 40000",
         "diskcompact-picture: invalid --height '40000': a page draws its block map on one "
         "canvas, which browsers draw at most 32767 pixels a side\n"
         "Try 'diskcompact-picture --help' for more information.",
         2},
        {"a page of more pixels than a canvas", "1\n",
         "--map --width 20000 --height 20000 -o v.html",
         "diskcompact-picture: invalid --width '20000' with --height '20000': a page draws its "
         "block map on one canvas, which browsers draw at most 268435456 pixels in all\n"
         "Try 'diskcompact-picture --help' for more information.",
         2},
        {"frames for a page", "1\n", "--map --frames 10 -o v.html",
         "diskcompact-picture: --frames and --fps time an animation: give --format apng\n"
         "Try 'diskcompact-picture --help' for more information.",
         2},
        {"an unknown format", "1\n", "--map --format gif -o v.html",
         "diskcompact-picture: invalid --format 'gif': give png, apng or html\n"
         "Try 'diskcompact-picture --help' for more information.",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDir dir;
        writeFile(dir.path / "input", c.input);
        const ProgramRun run = runScript(
            dir.path, "\"$PICTURE\" " + c.arguments +
                          " <input >\"$OUT\" 2>\"$ERR\"; echo $? >\"$STATUS\"; ls -A >listing");
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.diagnostic + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(readFile(dir.path / "listing"), "input\nlisting\n");
    }
}

// A later line that names a file the layout has not is refused at its line,
// before anything is sized by the number it names: the run stays small
// (under a limit of 1 GiB where no sanitizer needs more) and says why.
TEST(ViewerPage, TheProgramRefusesAFileTheLayoutHasNotAtItsLine) {
    for (const char* trace : {
             "[0 .]\n[0 9223372036854775806]\n",
             "[0 .]\n[0 9223372036854775807]\n",
             "[0 .]\n[0 3000000000]\n[0 .]\n[0 .]\n",
             "[0 . 1]\n[0 2147483646 1]\n[0 2147483646 .]\n[0 2147483646 .]\n",
         }) {
        SCOPED_TRACE(trace);
        const ScratchDir dir;
        writeFile(dir.path / "trace", trace);
        const std::string limit = sanitized ? "" : "ulimit -v 1048576; ";
        const ProgramRun run = runScript(
            dir.path, "(" + limit +
                          "\"$PICTURE\" -o v.html trace 2>\"$ERR\"; echo $? >\"$STATUS\"); ls -A "
                          ">listing");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "diskcompact-picture: trace: line 2: no move from the highest file down starts "
                  "here\n");
        EXPECT_EQ(readFile(dir.path / "listing"), "listing\ntrace\n");
    }
}

TEST(ViewerPage, TheProgramReportsAFailedWrite) {
    struct Case {
        const char* name;
        std::string arguments;
        std::string diagnostic;
    };
    for (const Case& c : std::vector<Case>{
             {"a full disk", "--format html map >/dev/full",
              "diskcompact-picture: write error: No space left on device"},
             {"no such directory", "-o missing/v.html map",
              "diskcompact-picture: missing/v.html: No such file or directory"},
         }) {
        SCOPED_TRACE(c.name);
        const ScratchDir dir;
        writeFile(dir.path / "map", "13102");
        const ProgramRun run = runScript(
            dir.path, "\"$PICTURE\" --map " + c.arguments + " 2>\"$ERR\"; echo $? >\"$STATUS\"");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.diagnostic + "\n");
    }
}

// The overview is made in memory, not in a file of its own: with as few
// descriptors as the PNG of the same map takes, the page is made whole,
// to standard output and to a named file, and with fewer nothing of it
// reaches either, whatever /tmp would have allowed. The program is run
// itself ($LABELLED, given --bare), not through the script that gives it
// --bare, which takes a descriptor of its own. The limits reach well past
// the few the program needs, since an emulator running it takes some too.
TEST(ViewerPage, ThePageTakesNoDescriptorMoreThanThePicture) {
    const ScratchDir dir;
    writeFile(dir.path / "map", "13102");
    const ProgramRun run = runScript(dir.path, R"(
"$PICTURE" --map --format html map >whole.html || exit 1
for n in $(seq 4 32); do
  (ulimit -n $n; exec "$LABELLED" --bare --map --format png map) >png-out 2>/dev/null; echo $? >png-out.$n
  (ulimit -n $n; exec "$LABELLED" --bare --map -o png-file.$n.png map) 2>/dev/null; echo $? >png-file.$n
  (ulimit -n $n; exec "$LABELLED" --map --format html map) >html-out.$n 2>/dev/null
  (ulimit -n $n; exec "$LABELLED" --map -o html-file.$n.html map) 2>/dev/null
done
echo 0 >"$STATUS")");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string whole = readFile(dir.path / "whole.html");
    ASSERT_TRUE(whole.ends_with("</html>\n"));
    bool someFailed = false;
    bool someMade = false;
    for (int n = 4; n <= 32; ++n) {
        SCOPED_TRACE("ulimit -n " + std::to_string(n));
        const std::string suffix = "." + std::to_string(n);
        const bool pictureOut = readFile(dir.path / ("png-out" + suffix)) == "0\n";
        const bool pictureFile = readFile(dir.path / ("png-file" + suffix)) == "0\n";
        const std::string out = readFile(dir.path / ("html-out" + suffix));
        EXPECT_TRUE(out == (pictureOut ? whole : ""))
            << out.size() << " bytes on standard output, not " << (pictureOut ? whole.size() : 0);
        const fs::path page = dir.path / ("html-file" + suffix + ".html");
        EXPECT_EQ(fs::exists(page), pictureFile);
        if (pictureFile && fs::exists(page)) {
            EXPECT_TRUE(readFile(page) == whole) << "the page differs from the whole page";
        }
        someFailed = someFailed || !pictureOut || !pictureFile;
        someMade = someMade || pictureOut || pictureFile;
    }
    EXPECT_TRUE(someFailed && someMade) << "the limits tried miss the one the picture needs";
}

// The name chooses html unless --format says otherwise.
TEST(ViewerPage, TheOutputNameChoosesTheFormat) {
    const ScratchDir dir;
    writeFile(dir.path / "map", "13102");
    const ProgramRun run = runScript(
        dir.path,
        "\"$PICTURE\" --map -o page.html map && \"$PICTURE\" --map --format png -o picture.html "
        "map "
        "&& \"$PICTURE\" --map --format html -o page.png map && \"$PICTURE\" --map --format "
        "html map >stdout.html 2>\"$ERR\"; echo $? >\"$STATUS\"");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readFile(dir.path / "page.html").starts_with("<!DOCTYPE html>"));
    EXPECT_TRUE(readFile(dir.path / "picture.html").starts_with("\x89PNG"));
    EXPECT_EQ(readFile(dir.path / "page.png"), readFile(dir.path / "page.html"));
    EXPECT_EQ(readFile(dir.path / "stdout.html"), readFile(dir.path / "page.html"));
}

}  // namespace

}  // namespace diskcompact::picture
