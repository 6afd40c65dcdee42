// Runs the built program into pipes read the ways readers read them: pages
// it splices into its pipe may be passed on into another pipe and wait
// there for a long time, and must still hold the bytes they held.

#include "diskcompact_config.hpp"
#include "pipe_capture.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace diskcompact {

namespace fs = std::filesystem;

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Random digits at both ends and 3,000 files of one cell without gaps
// between them: hundreds of moves from the back to the front, lines of
// about 28 KB, long enough to be spliced, and a trace of about 70 MB.
std::string movingMap() {
    std::mt19937 random(1000);
    std::string map;
    for (int i = 0; i < 600; ++i) {
        map += static_cast<char>('0' + random() % 10);
    }
    for (int i = 0; i < 3000; ++i) {
        map += "10";
    }
    for (int i = 0; i < 300; ++i) {
        map += static_cast<char>('0' + random() % 10);
    }
    return map;
}

// 600,000 files of random sizes and no gaps, so that nothing moves: two
// lines of about 21 MB, each of them the layout, handed over a part at a
// time.
std::string unmovingMap() {
    std::mt19937 random(1001);
    std::string map;
    for (int i = 0; i < 600000; ++i) {
        map += static_cast<char>('1' + random() % 9);
        map += '0';
    }
    return map;
}

// Runs the program in directory with stdout on fd, under the wrappers
// given, the first outermost; returns its exit status, or -1.
int runProgram(const fs::path& directory, int fd, const std::vector<const char*>& wrappers) {
    std::vector<char*> command;
    for (const char* word : wrappers) {
        command.push_back(const_cast<char*>(word));
    }
    command.push_back(const_cast<char*>(DISKCOMPACT_BINARY));
    command.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (dup2(fd, STDOUT_FILENO) < 0 || chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        execv(command.front(), command.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

enum class Output { pipe, socket, file };

struct ReaderCase {
    const char* name;
    std::size_t relays;  // none: the pipe is read itself
    SlowReading reading;
    std::vector<const char*> wrappers = {};
    Output output = Output::pipe;  // socket: the relay splices into a socket, not a pipe
};

void readersReadWhatAFileGets(const std::string& map, const std::vector<ReaderCase>& cases) {
    const ScratchDir dir;
    writeFile(dir.path / "test", map);
    const ProgramRun toFile = runScript(dir.path, R"("$BIN" >"$OUT"; echo $? >"$STATUS")");
    ASSERT_EQ(toFile.status, 0);
    ASSERT_GT(toFile.out.size(), std::size_t{20} << 20);
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.output == Output::file) {
            const fs::path out = dir.path / "out";
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(runProgram(dir.path, fd, c.wrappers), 0);
            close(fd);
            EXPECT_TRUE(readFile(out) == toFile.out) << "not the bytes of the first run";
            continue;
        }
        PipeCapture capture = c.output == Output::socket ? captureThroughSocket(1 << 20, c.reading)
                              : c.relays == 0            ? capturePipe(0, c.reading)
                                              : captureThroughRelay(1 << 20, c.reading, c.relays);
        const int status = runProgram(dir.path, capture.writeEnd, c.wrappers);
        const std::string read = finishCapture(capture);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(read == toFile.out)
            << read.size() << " bytes read, " << toFile.out.size() << " written to a file";
    }
}

// The last holds some 20 MB in its chain of pipes, more than the kept text's
// pages are apart from one use to the next.
const std::vector<ReaderCase> everyReader = {
    {"a reader of the pipe itself", 0, {milliseconds(0), 1 << 16, microseconds(0)}},
    {"a relay into a second pipe, read slowly", 1, {milliseconds(0), 1 << 16, microseconds(300)}},
    {"a relay with megabytes waiting downstream",
     1,
     {milliseconds(300), 1 << 20, microseconds(3000)}},
    {"a chain of 24 relays, full before the far end reads",
     24,
     {milliseconds(600), 1 << 20, microseconds(1000)}},
    {"a relay into an AF_UNIX socket, read slowly",
     1,
     {milliseconds(300), 1 << 16, microseconds(300)},
     {},
     Output::socket},
};

TEST(PipeReaders, ReadWhatAFileGets) { readersReadWhatAFileGets(movingMap(), everyReader); }

TEST(PipeReaders, ReadALongLayoutAsAFileGetsIt) {
    readersReadWhatAFileGets(unmovingMap(), everyReader);
}

TEST(PipeReaders, ReadWhatAFileGetsWhenVmspliceIsRefused) {
#if DISKCOMPACT_HAVE_SECCOMP
    readersReadWhatAFileGets(movingMap(), {{"vmsplice refused",
                                            0,
                                            {milliseconds(0), 1 << 16, microseconds(0)},
                                            {NO_VMSPLICE_BINARY}}});
#else
    GTEST_SKIP() << "no seccomp here to refuse vmsplice with; without vmsplice every pipe "
                    "gets the writev path, which ReadWhatAFileGets reads";
#endif
}

// With huge pages off the layout's line goes out of a ring of plain pages
// where workers render, and the kept text's blocks are plain pages: the
// same bytes as with them on, into a file, into pipes whose readers hold
// the pages long after they were spliced, and by writev where vmsplice is
// refused.
TEST(PipeReaders, ReadWhatAFileGetsWithHugePagesOff) {
#if defined(THP_OFF_BINARY)
    const SlowReading plain{milliseconds(0), 1 << 16, microseconds(0)};
    std::vector<ReaderCase> cases = {
        {"huge pages off, a regular file", 0, plain, {THP_OFF_BINARY}, Output::file},
        {"huge pages off, a reader of the pipe itself", 0, plain, {THP_OFF_BINARY}},
        {"huge pages off, a relay with megabytes waiting downstream",
         1,
         {milliseconds(300), 1 << 20, microseconds(3000)},
         {THP_OFF_BINARY}},
        {"huge pages off, a chain of 24 relays, full before the far end reads",
         24,
         {milliseconds(600), 1 << 20, microseconds(1000)},
         {THP_OFF_BINARY}},
    };
#if DISKCOMPACT_HAVE_SECCOMP
    cases.push_back(
        {"huge pages off and vmsplice refused", 0, plain, {NO_VMSPLICE_BINARY, THP_OFF_BINARY}});
#endif
    for (const std::string& map : {unmovingMap(), movingMap()}) {
        readersReadWhatAFileGets(map, cases);
    }
#else
    GTEST_SKIP() << "huge pages cannot be turned off for a process here";
#endif
}

}  // namespace

}  // namespace diskcompact
