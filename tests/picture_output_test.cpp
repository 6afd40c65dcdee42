// Where diskcompact-picture -o writes: what it replaces, follows or writes
// through, what it keeps of the file it replaces, and that no temporary
// file is ever left behind, not even when a signal ends the run.

#include "png_read.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Three lines of three cells, few enough for one pixel a cell, which gives the 3 by 3 picture that
// isPictureOfSmallTrace looks for.
const std::string smallTrace = "[0 . 1]\n[0 1 1]\n[0 1 .]\n";

// What the scratch directory and its subdirectories hold that a run of the
// tool may have left: any of its temporary files.
std::vector<std::string> temporaryFiles(const fs::path& dir) {
    std::vector<std::string> found;
    // The search goes into subdirectories because some targets, or the files their links lead to,
    // lie in one.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with(".diskcompact-picture-")) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

bool isPictureOfSmallTrace(const fs::path& path) {
    // Both the decoding and the size count: the "old" text that a target may hold beforehand does
    // not decode, so a target left as it was fails here.
    const DecodedPng png = readPng(path);
    return png.ok && png.width == 3 && png.height == 3;
}

mode_t modeOf(const fs::path& path) {
    // lstat does not follow links, so a link reports its own type. A name that does not exist
    // gives 0, for which S_ISFIFO and S_ISCHR are both false.
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

struct Target {
    const char* name;
    std::string setup;    // a bash script run in the scratch directory first
    std::string option;   // what -o names
    std::string written;  // the file that holds the picture afterwards
    std::string stays;    // a name that is still a link afterwards, if any
};

TEST(PictureOutput, ReplacesFilesFollowsLinksAndLeavesNoTemporaryFile) {
    // In the link cases the picture goes into the file at the end of the chain, while the name
    // given to -o stays a link. The link in sub reads ../other/real.png, which is relative to sub:
    // resolved from the working directory instead, it would point outside the scratch directory.
    const std::vector<Target> targets = {
        {"a new file", "", "p.png", "p.png", ""},
        {"a regular file", "echo old >p.png", "p.png", "p.png", ""},
        {"a link", "echo old >real.png; ln -s real.png p.png", "p.png", "real.png", "p.png"},
        {"a chain of links", "echo old >real.png; ln -s real.png b.png; ln -s b.png p.png", "p.png",
         "real.png", "p.png"},
        {"a link into another directory",
         "mkdir -p other sub; echo old >other/real.png; ln -s ../other/real.png sub/p.png",
         "sub/p.png", "other/real.png", "sub/p.png"},
        {"a dangling link", "ln -s new.png p.png", "p.png", "new.png", "p.png"},
        {"a name with its directory", "mkdir sub", "./sub/p.png", "sub/p.png", ""},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        const ScratchDir dir;
        writeFile(dir.path / "trace", smallTrace);
        // The setup runs on lines of its own before the tool. The option stands in single quotes,
        // so a name in the table must not contain one.
        const ProgramRun run = runScript(dir.path, t.setup + "\n\"$PICTURE\" -o '" + t.option +
                                                       "' trace >\"$OUT\" 2>\"$ERR\"; "
                                                       "echo $? >\"$STATUS\"");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(isPictureOfSmallTrace(dir.path / t.written));
        // symlink_status does not follow links, so this fails if the picture's own name has turned
        // into a link, which is_regular_file on the path alone would not notice.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path / t.written)));
        if (!t.stays.empty()) {
            EXPECT_TRUE(fs::is_symlink(dir.path / t.stays));
        }
        EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
    }
}

TEST(PictureOutput, KeepsTheModeOfTheFileItReplaces) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", smallTrace);
    // The umask is fixed so that the new file's mode can be foretold: 0666 without the bits of 022
    // is 0644. The modes 640 and 600 differ from that, so a replaced file that merely got the
    // default mode would be noticed.
    const ProgramRun run = runScript(dir.path, R"(umask 022
echo old >kept.png; chmod 640 kept.png
echo old >real.png; chmod 600 real.png; ln -s real.png link.png
"$PICTURE" -o kept.png trace && "$PICTURE" -o link.png trace && "$PICTURE" -o new.png trace
echo $? >"$STATUS")");
    ASSERT_EQ(run.status, 0);
    // The mask 07777 drops the file type that st_mode also holds. The second check names real.png
    // rather than link.png, since modeOf would report the link's own mode.
    EXPECT_EQ(modeOf(dir.path / "kept.png") & 07777, 0640u);
    EXPECT_EQ(modeOf(dir.path / "real.png") & 07777, 0600u);
    EXPECT_EQ(modeOf(dir.path / "new.png") & 07777, 0644u);
    for (const char* name : {"kept.png", "real.png", "new.png"}) {
        EXPECT_TRUE(isPictureOfSmallTrace(dir.path / name)) << name;
    }
}

TEST(PictureOutput, WritesAFifoDirectlyToTheReaderWaitingOnIt) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", smallTrace);
    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for reading blocks until something opens it for writing, so the reader needs
    // a thread of its own: reading first on this thread would never get as far as starting the
    // tool.
    std::thread reader([&] { received = readFile(fifo); });
    const ProgramRun run =
        runScript(dir.path, R"("$PICTURE" -o fifo trace >"$OUT" 2>"$ERR"; echo $? >"$STATUS")");
    // Only after the join may this thread look at what the reader has put into received.
    reader.join();
    ASSERT_EQ(run.status, 0) << run.err;
    writeFile(dir.path / "received.png", received);
    EXPECT_TRUE(isPictureOfSmallTrace(dir.path / "received.png"));
    // Renaming a finished temporary file over the target would have left a regular file here.
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
    EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

TEST(PictureOutput, WritesThroughTheLinkOfAnOpenDescriptor) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", smallTrace);
    // Within the tool /dev/fd/1 is its standard output, here the pipe to cat. Had the tool
    // replaced the link instead of writing through it, piped.png would be empty. PIPESTATUS[0] is
    // the tool's status; $? would be that of cat.
    const ProgramRun run = runScript(dir.path, R"(ln -s /dev/fd/1 out
"$PICTURE" -o out trace 2>"$ERR" | cat >piped.png; echo "${PIPESTATUS[0]}" >"$STATUS")");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(isPictureOfSmallTrace(dir.path / "piped.png"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "out"));
    EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

TEST(PictureOutput, WritesACharacterDeviceDirectly) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", smallTrace);
    const fs::path device = dir.path / "null";
    struct stat devNull {};
    // The node made below takes the device number of /dev/null, so it swallows output in the same
    // way, and a tool that replaced its target would only replace a name in the scratch directory.
    ASSERT_EQ(stat("/dev/null", &devNull), 0);
    if (mknod(device.c_str(), S_IFCHR | 0666, devNull.st_rdev) != 0) {
        GTEST_SKIP() << "this file system or user may not make devices: " << std::strerror(errno);
    }
    const ProgramRun run =
        runScript(dir.path, R"("$PICTURE" -o null trace >"$OUT" 2>"$ERR"; echo $? >"$STATUS")");
    ASSERT_EQ(run.status, 0) << run.err;
    // What was written to a null device cannot be read back, so the test is that the name is still
    // a device and nothing lies beside it.
    EXPECT_TRUE(S_ISCHR(modeOf(device)));
    EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

TEST(PictureOutput, RefusesATargetItCannotWriteBeforeReadingAnything) {
    // The trace never ends, so only a check made before reading ends the run.
    struct Case {
        std::string option;
        std::string diagnostic;
    };
    const std::vector<Case> cases = {
        {".", "diskcompact-picture: .: Is a directory"},
        {"sub", "diskcompact-picture: sub: Is a directory"},
        {"linked-dir", "diskcompact-picture: linked-dir: Is a directory"},
        {"missing/p.png", "diskcompact-picture: missing/p.png: No such file or directory"},
        {"file/p.png", "diskcompact-picture: file/p.png: Not a directory"},
        {"loop", "diskcompact-picture: loop: Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const ScratchDir dir;
        // When the time runs out, timeout exits with 124; otherwise it passes on the tool's
        // status. The 1 expected below therefore also shows that the tool ended by itself.
        // PIPESTATUS[1] is the status of timeout, the second command of the pipe.
        const ProgramRun run = runScript(
            dir.path,
            "mkdir sub; ln -s sub linked-dir; echo x >file; ln -s loop loop\n"
            "yes '[0 1]' | timeout 60 \"$PICTURE\" -o '" +
                c.option + "' >\"$OUT\" 2>\"$ERR\"; echo \"${PIPESTATUS[1]}\" >\"$STATUS\"");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.diagnostic + "\n");
        EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
    }
}

TEST(PictureOutput, TakesTheLongestNameTheFileSystemTakes) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", smallTrace);
    // 251 letters and the 4 of ".png" make 255 bytes, the longest name common Linux file systems
    // take. A temporary name made by adding to the target's would be too long here.
    const std::string name = std::string(251, 'p') + ".png";
    const ProgramRun run = runScript(dir.path, "\"$PICTURE\" -o " + name +
                                                   " trace >\"$OUT\" 2>\"$ERR\"; "
                                                   "echo $? >\"$STATUS\"");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(isPictureOfSmallTrace(dir.path / name));
}

// A trace whose picture takes a while to compress: two lines of random
// cells that alternate, `side` cells by `side` lines.
std::string slowTrace(int side) {
    std::string lines[2];
    // The fixed seed gives the same trace on every run. The arithmetic is unsigned, so it wraps
    // round without being undefined.
    unsigned state = 12345;
    for (std::string& line : lines) {
        line = "[";
        for (int cell = 0; cell < side; ++cell) {
            state = state * 1103515245 + 12345;
            // The low bits of such a generator repeat after few steps, so the higher ones are
            // used. Picks 0 to 9 are file IDs and 10 is a free cell, so each cell is one
            // character.
            const unsigned pick = (state >> 16) % 11;
            line += (cell == 0 ? "" : " ") + (pick == 10 ? std::string(".") : std::to_string(pick));
        }
        line += "]\n";
    }
    std::string trace;
    for (int line = 0; line < side; ++line) {
        trace += lines[line % 2];
    }
    return trace;
}

TEST(PictureOutput, AnInterruptedRunLeavesNoTemporaryFileAndTheOldPicture) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", slowTrace(2000));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Waits for the temporary file to appear, then signals at once. On
        // a busy machine the watcher may fall behind until the picture has
        // been put in place, so that the signal comes after the run ended
        // or while it commits (which it then completes): such a run tests
        // nothing, and is made again.
        ProgramRun run;
        for (int attempt = 0; attempt < 20; ++attempt) {
            // Put back before each attempt, because a run that committed has replaced it.
            writeFile(dir.path / "old.png", "the old picture");
            // The loop looks for the temporary file without sleeping, to signal as early as
            // possible, and kill -0 ends it once the tool is gone, so that it cannot wait for a
            // file that will not come. The status is that of wait, which reports how the tool
            // ended.
            run = runScript(dir.path,
                            "set -m  # so that the job does not start with SIGINT ignored\n"
                            "\"$PICTURE\" --width 2000 --height 2000 -o old.png trace "
                            "2>\"$ERR\" &\n"
                            "while ! compgen -G '.diskcompact-picture-*' >/dev/null; do\n"
                            "  kill -0 $! 2>/dev/null || break\n"
                            "done\n"
                            "kill -" +
                                std::to_string(signal) + " $!; wait $!; echo $? >\"$STATUS\"");
            // Both conditions are needed: a run that replaced the picture but left a temporary
            // file is not taken for a committed one, so it is not repeated and fails the checks
            // below.
            const bool committed = readFile(dir.path / "old.png") != "the old picture" &&
                                   temporaryFiles(dir.path).empty();
            if (!committed) {
                break;
            }
        }
        // The shell reports a process ended by a signal as 128 plus its number, so SIGINT, which
        // is 2, gives 130 and SIGTERM, 15, gives 143.
        EXPECT_EQ(run.status, 128 + signal) << run.err;
        EXPECT_EQ(readFile(dir.path / "old.png"), "the old picture");
        EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
    }
}

}  // namespace
