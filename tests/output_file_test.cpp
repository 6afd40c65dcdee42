// Where diskcompact-picture -o writes: what it replaces, follows or writes
// through, what it keeps of the file it replaces, and that no temporary
// file is ever left behind, not even when a signal ends the run.

#include "png_read.hpp"
#include "quote_name.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace diskcompact::picture {

namespace fs = std::filesystem;

namespace {

// Runs the built picture tool from shell scripts in scratch directories, then looks at what is
// left on disk: which name holds a picture that decodes, which links, modes and inodes survived,
// and whether a temporary file remains. The scripts write the exit status to $STATUS and
// diagnostics to $ERR, which the tests read back from the ProgramRun. Tests of early refusal feed
// a trace that never ends, so that a tool which read first would run into a timeout. This small
// trace has three lines of three cells, so its picture is 3 by 3.
const std::string smallTrace = "[0 . 1]\n[0 1 1]\n[0 1 .]\n";

// What the scratch directory and its subdirectories hold that a run of the
// tool may have left: any of its temporary files.
std::vector<std::string> temporaryFiles(const fs::path& dir) {
    std::vector<std::string> found;
    // The iterator does not descend into links to directories by default, so a linked directory is
    // not searched through its link.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with(".diskcompact-picture-")) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// The size is checked too, so a file that merely decodes does not pass for this trace's picture.
bool isPictureOfSmallTrace(const fs::path& path) {
    const DecodedPng png = readPng(path);
    return png.ok && png.width == 3 && png.height == 3;
}

mode_t modeOf(const fs::path& path) {
    // Uses lstat so that a link is reported as a link and not as what it points to. A name that is
    // not there gives 0, which is no file type and fails each S_IS check.
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// For a link, the name given and the name written differ: with p.png pointing to real.png, the
// option is p.png, the picture must be in real.png, and p.png must stay a link.
struct Target {
    const char* name;
    std::string setup;    // a bash script run in the scratch directory first
    std::string option;   // what -o names
    std::string written;  // the file that holds the picture afterwards
    std::string stays;    // a name that is still a link afterwards, if any
};

TEST(OutputFile, ReplacesFilesFollowsLinksAndLeavesNoTemporaryFile) {
    // The link in sub holds ../other/real.png, which resolves from sub and not from the working
    // directory. The dangling link must lead to its target being created, with the link left in
    // place.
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
        const ProgramRun run = runScript(dir.path, t.setup + "\n\"$PICTURE\" -o '" + t.option +
                                                       "' trace >\"$OUT\" 2>\"$ERR\"; "
                                                       "echo $? >\"$STATUS\"");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(isPictureOfSmallTrace(dir.path / t.written));
        // Asks about the name itself without following it, so a link found where the picture
        // should be would fail.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path / t.written)));
        if (!t.stays.empty()) {
            EXPECT_TRUE(fs::is_symlink(dir.path / t.stays));
        }
        EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
    }
}

TEST(OutputFile, KeepsTheModeOfTheFileItReplaces) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", smallTrace);
    // Under umask 022 a new file gets 0666 less 022, which is 0644. The modes 640 and 600 cannot
    // come from that, so they show that the mode was taken from the file replaced, for link.png
    // from the file behind the link.
    const ProgramRun run = runScript(dir.path, R"(umask 022
echo old >kept.png; chmod 640 kept.png
echo old >real.png; chmod 600 real.png; ln -s real.png link.png
"$PICTURE" -o kept.png trace && "$PICTURE" -o link.png trace && "$PICTURE" -o new.png trace
echo $? >"$STATUS")");
    ASSERT_EQ(run.status, 0);
    // The mask drops the file type bits and leaves the permission, set-ID and sticky bits.
    EXPECT_EQ(modeOf(dir.path / "kept.png") & 07777, 0640u);
    EXPECT_EQ(modeOf(dir.path / "real.png") & 07777, 0600u);
    EXPECT_EQ(modeOf(dir.path / "new.png") & 07777, 0644u);
    for (const char* name : {"kept.png", "real.png", "new.png"}) {
        EXPECT_TRUE(isPictureOfSmallTrace(dir.path / name)) << name;
    }
}

TEST(OutputFile, WritesAFifoDirectlyToTheReaderWaitingOnIt) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", smallTrace);
    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for reading blocks until a writer opens it, so the reader needs a thread of
    // its own, started before the tool runs.
    std::thread reader([&] { received = readFile(fifo); });
    const ProgramRun run =
        runScript(dir.path, R"("$PICTURE" -o fifo trace >"$OUT" 2>"$ERR"; echo $? >"$STATUS")");
    // Returns once a writer has opened the FIFO and closed it again; received may be read only
    // after this.
    reader.join();
    ASSERT_EQ(run.status, 0) << run.err;
    writeFile(dir.path / "received.png", received);
    EXPECT_TRUE(isPictureOfSmallTrace(dir.path / "received.png"));
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
    EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

TEST(OutputFile, WritesThroughTheLinkOfAnOpenDescriptor) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", smallTrace);
    // The link leads to the tool's own standard output, here the pipe to cat, so the picture must
    // arrive in piped.png. $? would give the status of cat; PIPESTATUS[0] is that of the tool.
    const ProgramRun run = runScript(dir.path, R"(ln -s /dev/fd/1 out
"$PICTURE" -o out trace 2>"$ERR" | cat >piped.png; echo "${PIPESTATUS[0]}" >"$STATUS")");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(isPictureOfSmallTrace(dir.path / "piped.png"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "out"));
    EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

TEST(OutputFile, WritesACharacterDeviceDirectly) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", smallTrace);
    const fs::path device = dir.path / "null";
    struct stat devNull {};
    ASSERT_EQ(stat("/dev/null", &devNull), 0);
    // Makes a second node with the device number of /dev/null inside the scratch directory, so a
    // tool that replaced its target would replace this one and not the system's. Making devices
    // needs privileges, hence the skip.
    if (mknod(device.c_str(), S_IFCHR | 0666, devNull.st_rdev) != 0) {
        GTEST_SKIP() << "this file system or user may not make devices: " << std::strerror(errno);
    }
    const ProgramRun run =
        runScript(dir.path, R"("$PICTURE" -o null trace >"$OUT" 2>"$ERR"; echo $? >"$STATUS")");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(S_ISCHR(modeOf(device)));
    EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

TEST(OutputFile, RefusesATargetItCannotWriteBeforeReadingAnything) {
    // The trace never ends, so only a check made before reading ends the run.
    struct Case {
        std::string option;
        std::string diagnostic;
    };
    // The directory behind linked-dir is reported under the name that was given. The link loop
    // points to itself, so it can never be resolved.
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
        // PIPESTATUS[1] belongs to timeout, which passes on the tool's status, or gives 124 if the
        // tool was still running after 60 seconds. A tool that started to read the endless trace
        // would therefore not end with 1.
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

TEST(OutputFile, TakesTheLongestNameTheFileSystemTakes) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", smallTrace);
    // 251 and 4 make 255 bytes, the usual longest file name on Linux, so a temporary name made by
    // adding to this one would be too long.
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
    // A fixed start makes the same trace on each run. The arithmetic is unsigned, so it wraps
    // around without undefined behaviour.
    unsigned state = 12345;
    for (std::string& line : lines) {
        line = "[";
        for (int cell = 0; cell < side; ++cell) {
            state = state * 1103515245 + 12345;
            // Takes the upper 16 bits modulo 11: 0 to 9 become file IDs and 10 a free cell. The
            // first state is 3554416254, whose upper half is 54236, so the first cell is 6.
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

TEST(OutputFile, AnInterruptedRunLeavesNoTemporaryFileAndTheOldPicture) {
    const ScratchDir dir;
    // Four million cells, so that compressing them leaves time for the signal to arrive while the
    // temporary file exists.
    writeFile(dir.path / "trace", slowTrace(2000));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1}) {
        SCOPED_TRACE(signal);
        // Waits for the temporary file to appear, then signals at once. On
        // a busy machine the watcher may fall behind until the picture has
        // been put in place, so that the signal comes after the run ended
        // or while it commits (which it then completes): such a run tests
        // nothing, and is made again.
        ProgramRun run;
        // The old picture is written anew for each attempt, since a run that committed has
        // replaced it. If all twenty commit, the checks after the loop fail.
        for (int attempt = 0; attempt < 20; ++attempt) {
            writeFile(dir.path / "old.png", "the old picture");
            // compgen -G succeeds once a name matches the pattern. kill -0 sends nothing and only
            // asks whether the job is still there, so the loop also ends if the tool exits without
            // the file being seen.
            run = runScript(dir.path,
                            "set -m  # so that the job does not start with SIGINT ignored\n"
                            "\"$PICTURE\" --width 2000 --height 2000 -o old.png trace "
                            "2>\"$ERR\" &\n"
                            "while ! compgen -G '.diskcompact-picture-*' >/dev/null; do\n"
                            "  kill -0 $! 2>/dev/null || break\n"
                            "done\n"
                            "kill -" +
                                std::to_string(signal) + " $!; wait $!; echo $? >\"$STATUS\"");
            // Both conditions are needed: a new picture with a temporary file still beside it does
            // not count as committed, and goes on to fail below.
            const bool committed = readFile(dir.path / "old.png") != "the old picture" &&
                                   temporaryFiles(dir.path).empty();
            if (!committed) {
                break;
            }
        }
        // The shell reports a job ended by a signal as 128 plus its number, so SIGINT gives 130
        // and SIGTERM 143.
        EXPECT_EQ(run.status, 128 + signal) << run.err;
        EXPECT_EQ(readFile(dir.path / "old.png"), "the old picture");
        EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
    }
}

// What a run through a descriptor name leaves, to be the same as what plain
// standard output leaves: the bytes of the file the script writes to, and
// whether that file kept its inode and how many links it has.
struct Left {
    std::string bytes;
    bool keptInode = false;
    nlink_t links = 0;
};

bool operator==(const Left& a, const Left& b) {
    return a.bytes == b.bytes && a.keptInode == b.keptInode && a.links == b.links;
}

// Lets a failed comparison print the size, inode and links, not the raw bytes of two images.
std::ostream& operator<<(std::ostream& out, const Left& left) {
    return out << left.bytes.size() << " bytes, inode " << (left.keptInode ? "kept" : "new") << ", "
               << left.links << " links";
}

ino_t inodeOf(const fs::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The user nobody runs a command, or the reason it cannot. The program
// itself must be one: a directory on its path that shuts others out, or a
// launcher that nobody may not read, leaves it to root alone.
std::string unprivileged(std::string& prefix) {
    // The result is empty when the caller may go ahead, and otherwise the reason to skip. The
    // prefix is filled in only when running as root with both probes passed.
    prefix = "";
    // An ordinary user is already bound by file permissions, so the command needs no prefix.
    if (geteuid() != 0) {
        return "";
    }
    // Root passes most permission checks, so a read-only directory would prove nothing without
    // giving up root first.
    const std::string asNobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    if (std::system((asNobody + "true 2>/dev/null").c_str()) != 0) {
        return "running as root, and setpriv cannot run a command as nobody";
    }
    // The first probe showed that the user can be changed at all; this one shows that the tool
    // itself can be run afterwards. Two probes give two different reasons.
    if (std::system(
            (asNobody + "'" DISKCOMPACT_PICTURE_BINARY "' --version >/dev/null 2>&1").c_str()) !=
        0) {
        return "running as root, and nobody cannot run " DISKCOMPACT_PICTURE_BINARY
               " (a directory on its path, or a launcher, shuts others out)";
    }
    prefix = asNobody;
    return "";
}

// A descriptor of a socket for the script to write to, and a thread that
// reads what comes out of its other end into a file.
struct SocketSink {
    // The script writes to ends[0], whose number is put into its text; the thread reads from
    // ends[1].
    int ends[2] = {-1, -1};
    std::string received;
    std::thread reader;
    SocketSink() {
        // Made without SOCK_CLOEXEC, so the descriptor stays open in the shell and in the tool it
        // starts.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        // The thread keeps a pointer to this object, so the object must stay where it was built
        // until finish() has joined the thread. Destroying it with the thread unjoined would end
        // the program.
        reader = std::thread([this] {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = read(ends[1], buffer, sizeof buffer)) > 0) {
                received.append(buffer, static_cast<std::size_t>(got));
            }
        });
    }
    std::string finish() {
        // Our own copy of the writing end must be closed before the join: the reader sees the end
        // of the stream only when no copy is left open, and would otherwise wait for ever.
        close(ends[0]);
        reader.join();
        close(ends[1]);
        return received;
    }
};

TEST(OutputFile, ANameOfAnOpenDescriptorWritesAsPlainStandardOutputDoes) {
    std::string asNobody;
    const std::string noNobody = unprivileged(asNobody);
    struct Setup {
        const char* name;
        std::string script;  // RUN stands for the run; it leaves its work in log
        bool unprivileged = false;
        bool socket = false;
        std::string log = "log";
    };
    // Each setup has something to lose if the tool replaced the file or wrote from its start:
    // earlier content, a header and trailer around the picture, or a second link to the same
    // inode.
    const std::vector<Setup> setups = {
        {"append", "printf 'IMPORTANT\\n' >log; RUN >>log"},
        {"a group", "{ echo header; RUN; echo trailer; } >log"},
        {"a hard link", "echo old >log; ln log link; RUN >log"},
        {"a pipe", "RUN | cat >log"},
        {"a socket", "RUN >&SOCKET", false, true},
        {"a read-only directory", "chmod 555 ro; NOBODY RUN >ro/log", true, false, "ro/log"},
    };
    // The empty name comes first because it is plain standard output, and what it leaves is the
    // standard for the names after it.
    const std::vector<std::string> names = {
        "", "-o -", "-o /dev/stdout", "-o /dev/fd/1", "-o /proc/self/fd/1", "--output=/dev/stdout"};
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        if (setup.unprivileged && !noNobody.empty()) {
            std::cout << "skipped " << setup.name << ": " << noNobody << "\n";
            continue;
        }
        std::optional<Left> plain;
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            if (name.find("/proc/self/fd") != std::string::npos && !fs::exists("/proc/self/fd")) {
                continue;
            }
            const ScratchDir dir;
            // The tool may run as nobody, who must be able to enter this directory and read the
            // trace.
            fs::permissions(dir.path, fs::perms::all);
            writeFile(dir.path / "trace", smallTrace);
            fs::permissions(dir.path / "trace", fs::perms::all);
            std::string script = setup.script;
            std::optional<SocketSink> sink;
            if (setup.socket) {
                // Built in place, because its thread holds a pointer to it.
                sink.emplace();
                // Six is the length of the word SOCKET: with descriptor 5, "RUN >&SOCKET" becomes
                // "RUN >&5".
                script.replace(script.find("SOCKET"), 6, std::to_string(sink->ends[0]));
            }
            script.replace(script.find("RUN"), 3, "\"$PICTURE\" " + name + " trace 2>>\"$ERR\"");
            // When the tests do not run as root, asNobody is empty, so the word disappears and the
            // command runs as it is.
            if (const std::size_t at = script.find("NOBODY"); at != std::string::npos) {
                script.replace(at, 6, asNobody);
            }
            // The log is created first so that there is an inode to compare. ls -i prints the
            // inode and the name, and the file kept is made only if both are the same before and
            // after the run.
            const ProgramRun run = runScript(
                dir.path, "mkdir ro; touch " + setup.log + "; before=$(ls -i " + setup.log + "); " +
                              script + "\necho $? >\"$STATUS\"; [ \"$before\" = \"$(ls -i " +
                              setup.log +
                              ")\" ] && "
                              "echo kept >kept; true");
            Left left;
            // For a socket the bytes come from the reader thread, and the log stays as touch left
            // it.
            left.bytes = setup.socket ? sink->finish() : readFile(dir.path / setup.log);
            left.keptInode = fs::exists(dir.path / "kept");
            struct stat status {};
            EXPECT_EQ(stat((dir.path / setup.log).c_str(), &status), 0);
            left.links = status.st_nlink;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.status, 0);
            // Looks for the start of the PNG signature anywhere, since a header or earlier text
            // may stand before the picture.
            EXPECT_NE(left.bytes.find("\x89PNG"), std::string::npos);
            EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
            if (!plain) {
                plain = left;
            } else {
                EXPECT_EQ(left, *plain);
            }
            // Gives the owner write permission again after chmod 555, without which the log inside
            // could not be removed by an ordinary user.
            fs::permissions(dir.path / "ro", fs::perms::owner_all);
        }
    }
}

TEST(OutputFile, RefusesATerminalOrADescriptorOpenForReading) {
    if (std::system("command -v script >/dev/null") != 0) {
        GTEST_SKIP() << "script(1) is not installed";
    }
    struct Case {
        std::string command;
        std::string diagnostic;
    };
    // script runs a command on a terminal of its own, and -e passes on the command's exit status.
    // The /dev/tty case sends standard output to log, so the refusal must come from the named
    // terminal. Descriptor 3 is open for reading only.
    const std::vector<Case> cases = {
        {"script -qec '\"$PICTURE\" -o /dev/stdout trace' /dev/null",
         "diskcompact-picture: /dev/stdout: is a terminal"},
        {"script -qec '\"$PICTURE\" -o /dev/tty trace >log' /dev/null",
         "diskcompact-picture: /dev/tty: is a terminal"},
        {"script -qec '\"$PICTURE\" -o - trace' /dev/null",
         "diskcompact-picture: standard output: is a terminal"},
        {"\"$PICTURE\" -o /dev/fd/3 trace 3<trace",
         "diskcompact-picture: /dev/fd/3: Bad file descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ScratchDir dir;
        writeFile(dir.path / "trace", smallTrace);
        // Creates log where the case did not, so that it can be read below in each case.
        const ProgramRun run =
            runScript(dir.path, c.command + " >\"$OUT\" 2>&1; echo $? >\"$STATUS\"; touch log");
        EXPECT_EQ(run.status, 1);
        // Searches rather than compares, because output that went through a terminal has its line
        // ends changed to CR LF.
        EXPECT_NE(run.out.find(c.diagnostic), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("PNG"), std::string::npos);
        EXPECT_EQ(readFile(dir.path / "log"), "");
    }
}

TEST(OutputFile, RefusesWhatWouldFailLateBeforeReadingAnything) {
    std::string asNobody;
    const std::string noNobody = unprivileged(asNobody);
    struct Case {
        const char* name;
        std::string setup;
        std::string option;
        std::string diagnostic;
        bool unprivileged = false;
    };
    // The file in the sticky directory may be written by anyone, but nobody may not rename another
    // file over it, since neither file nor directory is theirs. Checking for write permission
    // alone would let this through until the picture was finished.
    const std::vector<Case> cases = {
        {"a socket", "", "sock", "diskcompact-picture: sock: No such device or address"},
        {"a link to a socket", "ln -s sock link", "link",
         "diskcompact-picture: link: No such device or address"},
        {"another user's file in a sticky directory",
         "mkdir sticky; chmod 1777 sticky; echo old >sticky/p.png; chmod 666 sticky/p.png",
         "sticky/p.png", "diskcompact-picture: sticky/p.png: Operation not permitted", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needs root to own the file and nobody to run the tool, so an empty prefix, meaning not
        // root, is a reason to skip as well.
        if (c.unprivileged && (!noNobody.empty() || asNobody.empty())) {
            std::cout << "skipped " << c.name << ": "
                      << (noNobody.empty() ? "not running as root, so no other user's file"
                                           : noNobody)
                      << "\n";
            continue;
        }
        const ScratchDir dir;
        fs::permissions(dir.path, fs::perms::all);
        const std::string socketPath = (dir.path / "sock").string();
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds. The address was zeroed, so the path
        // stays terminated.
        socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
        // Binding is what creates the socket's name in the directory; nothing has to listen on it.
        ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // The pipe stays open and full, so only a refusal before reading
        // ends the run before the timeout.
        const ProgramRun run = runScript(
            dir.path, c.setup + "\nyes '[0 1]' | timeout 5 " + (c.unprivileged ? asNobody : "") +
                          "\"$PICTURE\" -o '" + c.option +
                          "' >\"$OUT\" 2>\"$ERR\"; echo \"${PIPESTATUS[1]}\" >\"$STATUS\"");
        close(listener);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.diagnostic + "\n");
        EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
    }
}

TEST(OutputFile, WritesANameWithinAFewBytesOfPathMax) {
    const ScratchDir dir;
    writeFile(dir.path / "trace", smallTrace);
    // Twenty directories of 203 bytes and a short name: the temporary file
    // beside it would pass PATH_MAX if it were named by its whole path.
    std::string name;
    // Goes down one level at a time through descriptors, because the scratch directory's path and
    // the whole name together could be too long for a single call.
    int directory = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < 20; ++level) {
        const std::string part(203, static_cast<char>('a' + level));
        ASSERT_EQ(mkdirat(directory, part.c_str(), 0755), 0) << std::strerror(errno);
        const int next = openat(directory, part.c_str(), O_RDONLY | O_DIRECTORY);
        close(directory);
        directory = next;
        name += part + "/";
    }
    close(directory);
    name += "p.png";
    // The name has 20 times 204 plus 5 bytes, which is 4085. With 28 more it is 4113, past the
    // 4096 of PATH_MAX on Linux, while the name by itself still fits.
    ASSERT_GT(name.size() + 28, static_cast<std::size_t>(PATH_MAX));
    // Taking off the last 6 bytes, "/p.png", leaves the directory. The script enters it and copies
    // the picture up to a short path, which the decoder can open.
    const ProgramRun run = runScript(
        dir.path, "\"$PICTURE\" -o '" + name +
                      "' trace >\"$OUT\" 2>\"$ERR\"; echo $? >\"$STATUS\"; "
                      "here=$PWD; cd '" +
                      name.substr(0, name.size() - 6) + "' && cp p.png \"$here/copied.png\"; true");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(isPictureOfSmallTrace(dir.path / "copied.png"));
}

TEST(OutputFile, AFileSizeLimitIsReportedAndLeavesNoTemporaryFile) {
    struct Case {
        std::string arguments;
        std::string diagnostic;
        bool keepsTheOldPicture;
    };
    // With -o and a file name, the old picture must survive the failure. With >p.png the shell has
    // emptied the file before the tool starts, so there is nothing left to keep.
    const std::vector<Case> cases = {
        {"-o p.png trace", "p.png: File too large", true},
        {"-o sub/../p.png trace", "sub/../p.png: File too large", true},
        {"trace >p.png", "write error: File too large", false},
        {"-o /dev/stdout trace >p.png", "/dev/stdout: File too large", false},
    };
    const ScratchDir dir;
    writeFile(dir.path / "trace", slowTrace(300));
    fs::create_directories(dir.path / "sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Written again for each case, as they share one directory and some of them empty the
        // file.
        writeFile(dir.path / "p.png", "the old picture");
        // The parentheses keep the limit to a subshell. Passing it raises SIGXFSZ, which by
        // default kills the process, so a status of 1 with a message shows that the tool outlived
        // the signal and saw the write fail.
        const ProgramRun run =
            runScript(dir.path, "(ulimit -f 1; \"$PICTURE\" --width 300 --height 300 " +
                                    c.arguments + " 2>\"$ERR\"; echo $? >\"$STATUS\")");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "diskcompact-picture: " + c.diagnostic + "\n");
        if (c.keepsTheOldPicture) {
            EXPECT_EQ(readFile(dir.path / "p.png"), "the old picture");
        }
        EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
    }
}

TEST(OutputFile, QuotesNamesWithControlCharactersAsCoreutilsDoes) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // A name without control characters is shown bare, even with a space in it. Otherwise the
    // plain stretches go in single quotes and the control characters in $'...': no, a newline,
    // dir/x.png becomes 'no'$'\n''dir/x.png'. Those without a letter escape are shown in octal, so
    // 0x1b is \033 and 0x7f is \177.
    const std::vector<Case> cases = {
        {"plain name.png", "plain name.png"}, {"no\ndir/x.png", "'no'$'\\n''dir/x.png'"},
        {"tab\there", "'tab'$'\\t''here'"},   {"\x1b[31mred", "$'\\033''[31mred'"},
        {"it's\r", "'it'\\''s'$'\\r'"},       {"end\x7f", "'end'$'\\177'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(quoteName(c.name), c.shown);
        // Every diagnostic is one line, whichever name it shows.
        const ScratchDir dir;
        // The name goes through a file, so its quotes and control characters need no escaping in
        // the script. The added /missing makes sure that the path does not exist and that the
        // control character is not at its end.
        writeFile(dir.path / "name", c.name + "/missing");
        // The name is tried first as the output and then as the trace to read, and each must give
        // one line.
        const ProgramRun run =
            runScript(dir.path, R"sh("$PICTURE" -o "$(cat name)" /dev/null 2>"$ERR"
"$PICTURE" "$(cat name)" -o p.png 2>>"$ERR"; echo $? >"$STATUS")sh");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "diskcompact-picture: " + quoteName(c.name + "/missing") +
                               ": No such file or directory\n"
                               "diskcompact-picture: " +
                               quoteName(c.name + "/missing") + ": No such file or directory\n");
    }
}

}  // namespace

}  // namespace diskcompact::picture
