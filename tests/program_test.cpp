// Runs the built program in a scratch directory and checks its output,
// diagnostics and exit status.

#include "scratch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string plainRun = R"("$BIN" >"$OUT" 2>"$ERR"; echo $? >"$STATUS")";

ProgramRun runOnInput(const std::string& input) {
    const ScratchDir dir;
    writeFile(dir.path / "test", input);
    return runScript(dir.path, plainRun);
}

// A map whose trace is far larger than any pipe: 60,000 files of nine cells.
// Nothing moves, so both lines are rendered from the map and copied.
std::string largeMap() {
    std::string map;
    for (int i = 0; i < 60000; ++i) {
        map += "90";
    }
    return map + "9";
}

// A map whose files move, with lines long enough to be spliced into a pipe:
// 20 files of one cell with nine free cells behind each, then 4,000 files
// of one cell without gaps, the last 180 of which move to the front. The
// trace of 362 lines of 24 KB is far larger than any pipe.
std::string splicedMap() {
    std::string map;
    for (int i = 0; i < 20; ++i) {
        map += "19";
    }
    for (int i = 0; i < 4000; ++i) {
        map += "10";
    }
    return map;
}

TEST(Program, PrintsTheTraceOfTheMapInTest) {
    const ProgramRun run = runOnInput("13102\n");
    EXPECT_EQ(run.out,
              "[0 . . . 1 2 2]\n[0 2 . . 1 2 2]\n[0 2 2 . 1 2 2]\n[0 2 2 . 1 . 2]\n"
              "[0 2 2 . 1 . .]\n[0 2 2 1 1 . .]\n[0 2 2 1 . . .]\n[0 2 2 1 . . .]\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST(Program, IgnoresArguments) {
    const ScratchDir dir;
    writeFile(dir.path / "test", "111");
    const ProgramRun run =
        runScript(dir.path, R"("$BIN" --help other >"$OUT" 2>"$ERR"; echo $? >"$STATUS")");
    EXPECT_EQ(run.out, "[0 . 1]\n[0 1 1]\n[0 1 .]\n[0 1 .]\n");
    EXPECT_EQ(run.status, 0);
}

TEST(Program, ReportsAnInputItCannotRead) {
    struct Case {
        const char* name;
        std::string setup;
        std::string diagnostic;
    };
    const std::vector<Case> cases = {
        {"missing", "", "diskcompact: test: No such file or directory\n"},
        {"directory", "mkdir test", "diskcompact: test: Is a directory\n"},
        {"dangling link", "ln -s nowhere test", "diskcompact: test: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDir dir;
        const ProgramRun run = runScript(dir.path, c.setup + "\n" + plainRun);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.diagnostic);
        EXPECT_EQ(run.status, 1);
    }
}

TEST(Program, ReportsAnUnreadableInput) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    const ScratchDir dir;
    writeFile(dir.path / "test", "111");
    fs::permissions(dir.path / "test", fs::perms::none);
    const ProgramRun run = runScript(dir.path, plainRun);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "diskcompact: test: Permission denied\n");
    EXPECT_EQ(run.status, 1);
}

TEST(Program, ReportsAFailedWrite) {
    struct Case {
        const char* name;
        std::string script;
        std::string diagnostic;
    };
    const std::vector<Case> cases = {
        {"full disk", R"("$BIN" >/dev/full 2>"$ERR"; echo $? >"$STATUS")",
         "diskcompact: write error: No space left on device\n"},
        {"closed stdout", R"("$BIN" >&- 2>"$ERR"; echo $? >"$STATUS")",
         "diskcompact: write error: Bad file descriptor\n"},
        {"ignored SIGPIPE",
         R"(trap '' PIPE; "$BIN" 2>"$ERR" | head -c 1 >"$OUT"; echo ${PIPESTATUS[0]} >"$STATUS")",
         "diskcompact: write error: Broken pipe\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& map : {std::string("111"), largeMap(), splicedMap()}) {
            if (map.size() < 10 && c.script.find("PIPE") != std::string::npos) {
                continue;  // a small trace fits in the pipe before the reader leaves
            }
            const ScratchDir dir;
            writeFile(dir.path / "test", map);
            const ProgramRun run = runScript(dir.path, c.script);
            EXPECT_EQ(run.err, c.diagnostic);
            EXPECT_EQ(run.status, 1);
        }
    }
}

TEST(Program, EndsQuietlyWhenTheReaderLeaves) {
    for (const std::string& map : {largeMap(), splicedMap()}) {
        const ScratchDir dir;
        writeFile(dir.path / "test", map);
        const ProgramRun run = runScript(
            dir.path, R"("$BIN" 2>"$ERR" | head -c 1 >"$OUT"; echo ${PIPESTATUS[0]} >"$STATUS")");
        EXPECT_EQ(run.out, "[");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 128 + SIGPIPE);
    }
}

TEST(Program, ReadsAnyBytesAsAMap) {
    struct Case {
        const char* name;
        std::string input;
        std::string output;
    };
    // 500,000 files of one cell with empty gaps between them: nothing moves.
    std::string longLine;
    std::string longLineTrace = "[0";
    for (int i = 0; i < 500000; ++i) {
        longLine += "10";
        if (i != 0) {
            longLineTrace += " " + std::to_string(i);
        }
    }
    longLineTrace += "]\n";
    const std::vector<Case> cases = {
        {"empty file", "", "[]\n[]\n"},
        {"only newlines", "\n\n\r\n", "[]\n[]\n"},
        {"not UTF-8", "1\xFF\x31", "[0 1]\n[0 1]\n"},
        {"NUL bytes", std::string("1\0\0\x31", 4) + "1", "[0 . 2]\n[0 2 2]\n[0 2 .]\n[0 2 .]\n"},
        {"CRLF", "11\r\n1\r\n", "[0 . 1]\n[0 1 1]\n[0 1 .]\n[0 1 .]\n"},
        {"lone CR", "1\r1", "[0 1]\n[0 1]\n"},
        {"CR at the end", "111\r", "[0 . 1]\n[0 1 1]\n[0 1 .]\n[0 1 .]\n"},
        {"a line of 1,000,000 characters", longLine, longLineTrace + longLineTrace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runOnInput(c.input);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.output);
    }
}

TEST(Program, ReadsALineOfAnyLength) {
    // 200,000 entries on one line: file 99,999 moves into gap 0.
    std::string map(200000, '0');
    map[0] = '1';
    map[1] = '1';
    map[199998] = '1';
    const ProgramRun run = runOnInput(map + "\n");
    EXPECT_EQ(run.out, "[0 . 99999]\n[0 99999 99999]\n[0 99999 .]\n[0 99999 .]\n");
    EXPECT_EQ(run.status, 0);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Runs the program in `directory` with stdout to /dev/null and returns its
// peak resident set in bytes, or -1 when it did not end with status 0.
long peakMemoryOfRun(const fs::path& directory) {
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0 || chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        execl(DISKCOMPACT_BINARY, DISKCOMPACT_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss * 1024;
}

TEST(Program, ALargeMapWithoutMovesStaysWithinItsMemoryBound) {
    if (sanitized || DISKCOMPACT_EMULATED) {
        GTEST_SKIP() << "sanitizers and emulators change the memory use";
    }
    // 4,000,000 digits in lines of 60,000: files of 1 to 9 cells, no free cells.
    std::string map;
    long cells = 0;
    std::minstd_rand random(4);
    for (int i = 0; i < 4000000; ++i) {
        if (i > 0 && i % 60000 == 0) {
            map += '\n';
        }
        const int value = i % 2 == 0 ? static_cast<int>(random() % 9) + 1 : 0;
        cells += value;
        map += static_cast<char>('0' + value);
    }
    const ScratchDir dir;
    writeFile(dir.path / "test", map);
    const long peak = peakMemoryOfRun(dir.path);
    ASSERT_GT(peak, 0);
    EXPECT_LE(peak, 24 * cells + (16L << 20)) << "cells: " << cells;
}

TEST(Program, ATestLargerThanMemoryCanEverHoldIsOutOfMemory) {
    // A sparse file of 8 EiB needs a file system that takes one, as tmpfs does.
    const ScratchDir dir;
    const ProgramRun run = runScript(dir.path, R"(
for place in . /dev/shm; do
  if truncate -s 9223372036854775807 "$place/test" 2>/dev/null; then
    (cd "$place" && "$BIN" >/dev/null 2>"$ERR"); echo $? >"$STATUS"; rm -f "$place/test"; exit
  fi
done
echo 77 >"$STATUS")");
    if (run.status == 77) {
        GTEST_SKIP() << "no file system here takes a file of 8 EiB";
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "diskcompact: test: Cannot allocate memory\n");
}

TEST(Program, RunningOutOfMemoryOnceTheTraceBeganStopsTheOutput) {
    if (sanitized || DISKCOMPACT_EMULATED) {
        GTEST_SKIP() << "sanitizers and emulators reserve more address space than the limit";
    }
    // Files of 9 cells behind gaps of 9: the layout line streams out in
    // little memory, but the first move needs the cells, some 18 million.
    const ScratchDir dir;
    writeFile(dir.path / "test", std::string(2000001, '9'));
    const ProgramRun run = runScript(
        dir.path,
        R"((ulimit -v 65536; "$BIN" >out 2>"$ERR"); echo $? >"$STATUS"; head -c 3 out >"$OUT")");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "diskcompact: write error: Cannot allocate memory\n");
    EXPECT_EQ(run.out, "[0 ");
}

TEST(Program, PrintsIDsAcrossEveryCarryOfTheirDigits) {
    // Files of no cells before file n take IDs without printing any: the
    // line shows n and n + 1 as the digits of every ID before them rolled
    // over, in the layout line and in the text kept for a move.
    for (const long n : {9L, 99L, 1099L, 999999L, 9999999L, 10000009L}) {
        SCOPED_TRACE(n);
        const std::string first = std::to_string(n);
        const std::string second = std::to_string(n + 1);
        const ScratchDir dir;
        writeFile(dir.path / "test", std::string(2 * static_cast<std::size_t>(n), '0') + "111");
        const ProgramRun run = runScript(dir.path, R"("$BIN" >"$OUT"; echo $? >"$STATUS")");
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "[" + first + " . " + second + "]\n[" + first + " " + second + " " +
                               second + "]\n[" + first + " " + second + " .]\n[" + first + " " +
                               second + " .]\n");
    }
}

TEST(Program, SampleMapsPrintTheirTraces) {
    const fs::path examples = fs::path(DISKCOMPACT_SOURCE_DIR) / "examples";
    int checked = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(examples)) {
        if (!fs::exists(entry.path() / "test")) {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        const ProgramRun run = runScript(entry.path(), plainRun);
        EXPECT_EQ(run.out, readFile(entry.path() / "expected"));
        EXPECT_EQ(run.status, 0);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
