// Runs the built program in a scratch directory and checks its output,
// diagnostics and exit status.

#include "diskcompact_config.hpp"
#include "pipe_capture.hpp"
#include "processor_mask.hpp"
#include "sanitized.hpp"
#include "scratch.hpp"
#include "spliced_layout.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace diskcompact {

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
        bool needsALargeTrace;  // a small one fits in the pipe, or under the limit
    };
    const std::vector<Case> cases = {
        {"full disk", R"("$BIN" >/dev/full 2>"$ERR"; echo $? >"$STATUS")",
         "diskcompact: write error: No space left on device\n", false},
        {"closed stdout", R"("$BIN" >&- 2>"$ERR"; echo $? >"$STATUS")",
         "diskcompact: write error: Bad file descriptor\n", false},
        {"ignored SIGPIPE",
         R"(trap '' PIPE; "$BIN" 2>"$ERR" | head -c 1 >"$OUT"; echo ${PIPESTATUS[0]} >"$STATUS")",
         "diskcompact: write error: Broken pipe\n", true},
        // SIGXFSZ would end the program without a word.
        {"file-size limit", R"((ulimit -f 100; "$BIN" >out 2>"$ERR"); echo $? >"$STATUS")",
         "diskcompact: write error: File too large\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& map : {std::string("111"), largeMap(), splicedMap()}) {
            if (map.size() < 10 && c.needsALargeTrace) {
                continue;
            }
            const ScratchDir dir;
            writeFile(dir.path / "test", map);
            const ProgramRun run = runScript(dir.path, c.script);
            EXPECT_EQ(run.err, c.diagnostic);
            EXPECT_EQ(run.status, 1);
        }
    }
}

// 300,000 files of nine cells and no gaps: nothing moves, and both lines,
// of some 19 MB, are the layout, spliced a huge page at a time.
std::string splicedLayoutMap() {
    std::string map;
    for (int i = 0; i < 300000; ++i) {
        map += "90";
    }
    return map;
}

struct ChildRun {
    int status = -1;  // -1: killed at the deadline, or no exit status
    std::string err;
    std::chrono::duration<double> took{};
};

// Runs the program in `directory` with stdout on fd, or closed when fd is
// -1, its address space limited to limitKiB unless that is 0, under
// wrapper where one is given; killed once `deadline` has passed.
ChildRun runChild(const fs::path& directory, int fd, long limitKiB, std::chrono::seconds deadline,
                  const char* wrapper = nullptr) {
    const ScratchDir results;
    const fs::path errPath = results.path / "err";
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{static_cast<rlim_t>(limitKiB) * 1024,
                           static_cast<rlim_t>(limitKiB) * 1024};
        if (dup2(errFd, STDERR_FILENO) < 0 ||
            (fd >= 0 ? dup2(fd, STDOUT_FILENO) < 0 : close(STDOUT_FILENO) != 0) ||
            (limitKiB > 0 && setrlimit(RLIMIT_AS, &limit) != 0) || chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        if (wrapper != nullptr) {
            execl(wrapper, wrapper, DISKCOMPACT_BINARY, static_cast<char*>(nullptr));
        } else {
            execl(DISKCOMPACT_BINARY, DISKCOMPACT_BINARY, static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    close(errFd);
    ChildRun run;
    int status = 0;
    while (child > 0 && waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - start > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.took = std::chrono::steady_clock::now() - start;
    run.status = child > 0 && status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = readFile(errPath);
    return run;
}

// What a pipe holds that nobody has read, read without waiting.
std::string unreadBytes(int readEnd) {
    fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) | O_NONBLOCK);
    std::string bytes;
    char block[4096];
    for (ssize_t got = 0; (got = read(readEnd, block, sizeof block)) > 0;) {
        bytes.append(block, static_cast<std::size_t>(got));
    }
    return bytes;
}

// The pipe's size where the system tells it, else 0.
int pipeSizeOf(int fd) {
#ifdef F_GETPIPE_SZ
    return fd >= 0 ? fcntl(fd, F_GETPIPE_SZ) : 0;
#else
    (void)fd;
    return 0;
#endif
}

TEST(Program, ReportsAnUnusableStandardOutputAtOnce) {
    // On a pipe's read end vmsplice would read what another writer put
    // there, or wait for it; writev reports the descriptor as it is.
    enum class Output { closed, readOnlyFile, readEndOfASilentPipe, readEndHoldingData };
    struct Case {
        const char* name;
        Output output;
    };
    const std::vector<Case> cases = {
        {"closed", Output::closed},
        {"a read-only file", Output::readOnlyFile},
        {"the read end of a pipe with a silent writer", Output::readEndOfASilentPipe},
        {"the read end of a pipe holding another writer's data", Output::readEndHoldingData},
    };
    struct Map {
        const char* name;
        std::string map;
    };
    const std::vector<Map> maps = {
        {"short lines", "13102"},
        {"long lines spliced from the kept text", splicedMap()},
        {"a layout line spliced a huge page at a time", splicedLayoutMap()},
    };
    std::string otherData;
    for (int i = 0; i < 200; ++i) {
        otherData += "another writer's line " + std::to_string(i) + "\n";
    }
    for (const Map& m : maps) {
        const ScratchDir dir;
        writeFile(dir.path / "test", m.map);
        writeFile(dir.path / "read-only", "");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.name) + ", " + c.name);
            int ends[2] = {-1, -1};
            int fd = -1;
            if (c.output == Output::readOnlyFile) {
                fd = open((dir.path / "read-only").c_str(), O_RDONLY | O_CLOEXEC);
            } else if (c.output != Output::closed) {
                ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
                fd = ends[0];
            }
            if (c.output == Output::readEndHoldingData) {
                ASSERT_EQ(write(ends[1], otherData.data(), otherData.size()),
                          static_cast<ssize_t>(otherData.size()));
            }
            const int pipeSize = pipeSizeOf(ends[0]);
            const ChildRun run = runChild(dir.path, fd, 0, std::chrono::seconds(5));
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "diskcompact: write error: Bad file descriptor\n");
            EXPECT_LT(run.took.count(), 1.0);
            if (c.output == Output::readEndHoldingData) {
                EXPECT_TRUE(unreadBytes(ends[0]) == otherData)
                    << "the other writer's data was read";
            }
            if (ends[0] >= 0) {
                EXPECT_EQ(pipeSizeOf(ends[0]), pipeSize) << "the pipe's size changed";
            }
            for (const int end : {fd, ends[1]}) {
                if (end >= 0) {
                    close(end);
                }
            }
        }
    }
}

// The threads of a run on `directory`'s map once it has begun to print into
// a pipe that nobody reads, under wrapper where one is given, on the first
// `processors` of its processors alone where that is not 0; -1 where that
// could not be seen.
int threadsWhilePrinting(const fs::path& directory, const char* wrapper, int processors) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (dup2(ends[1], STDOUT_FILENO) < 0 || chdir(directory.c_str()) != 0) {
            _exit(127);
        }
#if DISKCOMPACT_HAVE_AFFINITY
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
            _exit(127);
        }
        const cpu_set_t first = firstProcessors(allowed, processors);
        if (processors != 0 && sched_setaffinity(0, sizeof first, &first) != 0) {
            _exit(127);
        }
#else
        (void)processors;
#endif
        if (wrapper != nullptr) {
            execl(wrapper, wrapper, DISKCOMPACT_BINARY, static_cast<char*>(nullptr));
        } else {
            execl(DISKCOMPACT_BINARY, DISKCOMPACT_BINARY, static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    close(ends[1]);
    // The first byte comes after the workers started, or, where the line is
    // copied, after any that did were stopped; and the line is far longer
    // than the pipe, so the run waits in it, with its threads.
    pollfd readable{ends[0], POLLIN, 0};
    int threads = -1;
    if (child > 0 && poll(&readable, 1, 30000) == 1 && (readable.revents & POLLIN) != 0) {
        threads = 0;
        const fs::path tasks = "/proc/" + std::to_string(child) + "/task";
        for ([[maybe_unused]] const fs::directory_entry& task : fs::directory_iterator(tasks)) {
            ++threads;
        }
    }
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    close(ends[0]);
    return threads;
}

TEST(Program, RendersALongLayoutLineOnWorkersWithHugePagesOnOrOff) {
    if (sanitized || DISKCOMPACT_EMULATED || !DISKCOMPACT_HAVE_AFFINITY ||
        !fs::exists("/proc/self/task")) {
        GTEST_SKIP() << "needs the threads of the program alone, and affinity masks";
    }
    const unsigned workers = layoutWorkers();
    if (workers == 0) {
        GTEST_SKIP() << "one processor: no worker starts whatever the pages";
    }
    // Where huge pages are off, the ring is of plain pages that the workers
    // fault in, and that pays only with several workers: on two processors
    // (one worker) the line is copied, as on one, where no worker starts.
    struct Case {
        const char* name;
        const char* wrapper;
        int processors;  // 0: all
        int threads;
    };
    const int plainPageThreads =
        workers >= fewestPlainPageWorkers ? 1 + static_cast<int>(workers) : 1;
    std::vector<Case> cases = {
        {"huge pages as the system offers them", nullptr, 0, 1 + static_cast<int>(workers)},
        {"the same on two processors", nullptr, 2, 2},
        {"the same on one processor", nullptr, 1, 1},
    };
#if defined(THP_OFF_BINARY)
    cases.push_back({"huge pages off", THP_OFF_BINARY, 0, plainPageThreads});
    cases.push_back({"huge pages off on two processors", THP_OFF_BINARY, 2, 1});
    cases.push_back({"huge pages off on one processor", THP_OFF_BINARY, 1, 1});
#endif
    const ScratchDir dir;
    writeFile(dir.path / "test", splicedLayoutMap());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(threadsWhilePrinting(dir.path, c.wrapper, c.processors), c.threads);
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

// `digits` digits in lines of 60,000: files of 1 to 9 cells, no free
// cells; counts the cells.
std::string unmovingMap(int digits, long& cells) {
    std::string map;
    std::minstd_rand random(4);
    for (int i = 0; i < digits; ++i) {
        if (i > 0 && i % 60000 == 0) {
            map += '\n';
        }
        const int value = i % 2 == 0 ? static_cast<int>(random() % 9) + 1 : 0;
        cells += value;
        map += static_cast<char>('0' + value);
    }
    return map;
}

TEST(Program, ALargeMapWithoutMovesStaysWithinItsMemoryBound) {
    if (sanitized || DISKCOMPACT_EMULATED) {
        GTEST_SKIP() << "sanitizers and emulators change the memory use";
    }
    long cells = 0;
    const std::string map = unmovingMap(4000000, cells);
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

// `digits` digits on one line: files of 1 to 9 cells, gaps of 0 to 9.
std::string usualMap(int digits) {
    std::string map;
    std::minstd_rand random(7);
    for (int i = 0; i < digits; ++i) {
        const auto value = static_cast<int>(random() % (i % 2 == 0 ? 9 : 10)) + (i % 2 == 0);
        map += static_cast<char>('0' + value);
    }
    return map;
}

// The status of a run into a file under a limit of `kib`.
int statusIntoAFile(const fs::path& directory, long kib, const char* wrapper) {
    const int fd =
        open((directory / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int status = runChild(directory, fd, kib, std::chrono::seconds(60), wrapper).status;
    close(fd);
    return status;
}

TEST(Program, UnderAMemoryLimitAPipeGetsWhatAFileGets) {
    if (sanitized || DISKCOMPACT_EMULATED) {
        GTEST_SKIP() << "sanitizers and emulators reserve more address space than the limits";
    }
    // Into a pipe, a run may need the memory of a file's run and 2 MiB more:
    // where a ring, a worker's stack or a huge page for the kept text cannot
    // be had, it copies instead. From the least limit a file's run takes, to
    // where every ring and block can be had, it succeeds from one limit on
    // and fails cleanly below it; with huge pages off too, where the ring
    // and the blocks are plain pages.
    struct Map {
        const char* name;
        std::string map;
    };
    long cells = 0;
    const std::vector<Map> maps = {
        {"two layout lines of some 37 MB, spliced from a ring", unmovingMap(2000000, cells)},
        {"lines of some 20 KB, spliced from the kept text", usualMap(1501)},
    };
    struct Pages {
        const char* name;
        const char* wrapper;
    };
    std::vector<Pages> pages = {{"huge pages as the system offers them", nullptr}};
#if defined(THP_OFF_BINARY)
    pages.push_back({"huge pages off", THP_OFF_BINARY});
#endif
    constexpr long allowanceKiB = 2048;
    for (const Map& m : maps) {
        for (const Pages& p : pages) {
            SCOPED_TRACE(std::string(m.name) + ", " + p.name);
            const ScratchDir dir;
            writeFile(dir.path / "test", m.map);
            ASSERT_EQ(statusIntoAFile(dir.path, 0, nullptr), 0);
            const std::string expected = readFile(dir.path / "out");
            // The least limit a file's run takes, to 128 KiB.
            long fails = 4096;
            long fileNeeds = 64 * 1024;
            ASSERT_EQ(statusIntoAFile(dir.path, fileNeeds, p.wrapper), 0);
            while (fileNeeds - fails > 128) {
                const long kib = (fails + fileNeeds) / 2;
                (statusIntoAFile(dir.path, kib, p.wrapper) == 0 ? fileNeeds : fails) = kib;
            }
            long succeededAt = 0;
            // Finely where the run falls back, coarsely up to a ring of huge
            // pages for three workers.
            for (long kib = fileNeeds; kib <= fileNeeds + 24 * 1024;
                 kib += kib < fileNeeds + 4096 ? 512 : 2048) {
                SCOPED_TRACE(std::to_string(kib) + " KiB, a file's run needs " +
                             std::to_string(fileNeeds));
                PipeCapture capture = capturePipe();
                const ChildRun run =
                    runChild(dir.path, capture.writeEnd, kib, std::chrono::seconds(60), p.wrapper);
                const std::string read = finishCapture(capture);
                if (run.status == 0) {
                    EXPECT_TRUE(read == expected)
                        << read.size() << " bytes read of " << expected.size();
                    succeededAt = succeededAt == 0 ? kib : succeededAt;
                    continue;
                }
                EXPECT_EQ(succeededAt, 0)
                    << "failed where a lower limit succeeded at " << succeededAt;
                EXPECT_LT(kib, fileNeeds + allowanceKiB)
                    << "failed with 2 MiB more than a file needs";
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.err, "diskcompact: write error: Cannot allocate memory\n");
                EXPECT_TRUE(expected.compare(0, read.size(), read) == 0)
                    << "not a prefix of the trace";
            }
        }
    }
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

}  // namespace diskcompact
