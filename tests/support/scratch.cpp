// Scratch directories and runs of the built programs from a bash script.

#include "scratch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stdlib.h>

namespace diskcompact {

namespace fs = std::filesystem;

// Gives tests a directory of their own that vanishes with its object, and runs a bash script
// against the built programs. runScript keeps its script, wrapper and result files in a second
// scratch directory, so they do not turn up in the directory under test. The script reports
// through files named in its environment, which are read back before that directory is removed.
ScratchDir::ScratchDir() {
    std::string name = (fs::temp_directory_path() / "diskcompact-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = name;
}

// Owner rights on "test" are restored first, since a test may have taken them away and removal has
// to enter the directory. The error code overloads keep the destructor from throwing, also when
// "test" does not exist.
ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::permissions(path / "test", fs::perms::owner_all, ignored);
    fs::remove_all(path, ignored);
}

std::string written(const std::function<int(std::FILE*)>& write) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(write(file), 0);
    // Rewinding flushes what was written and returns to the start, which C requires between
    // writing and reading one stream.
    std::rewind(file);
    std::string bytes;
    char buffer[65536];
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.append(buffer, got);
    }
    std::fclose(file);
    return bytes;
}

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are there for a
    // program started next.
    std::ofstream(path, std::ios::binary) << bytes;
}

ProgramRun runScript(const fs::path& directory, const std::string& script) {
    const ScratchDir results;
    // Single quotes guard blanks and dollar signs, but a path must not itself hold a single quote.
    const auto quoted = [](const fs::path& path) { return "'" + path.string() + "'"; };
    writeFile(results.path / "run.sh", script);
    // exec keeps the process the script started, for the tests that signal
    // it; and any user may run it, for the tests that run it as nobody.
    writeFile(results.path / "bare-picture",
              "#!/bin/sh\nexec '" DISKCOMPACT_PICTURE_BINARY "' --bare \"$@\"\n");
    // mkdtemp makes the directory for its owner alone; others need the execute bit to reach the
    // wrapper inside.
    const auto anyone = fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(results.path, anyone, fs::perm_options::add);
    fs::permissions(results.path / "bare-picture",
                    fs::perms::owner_all | anyone | fs::perms::group_read | fs::perms::others_read);
    const std::string command =
        "cd " + quoted(directory) + " && BIN='" DISKCOMPACT_BINARY "'" +
        " PICTURE=" + quoted(results.path / "bare-picture") +
        " LABELLED='" DISKCOMPACT_PICTURE_BINARY "'" + " OUT=" + quoted(results.path / "out") +
        " ERR=" + quoted(results.path / "err") + " STATUS=" + quoted(results.path / "status") +
        " bash " + quoted(results.path / "run.sh");
    // The script itself must end with status 0. The status of a program it tests belongs in
    // $STATUS, where any value is allowed.
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("the test script failed: " + script);
    }
    ProgramRun run;
    run.out = readFile(results.path / "out");
    run.err = readFile(results.path / "err");
    // A script that leaves $STATUS unwritten makes stoi throw, whereas a missing $OUT or $ERR just
    // reads as empty.
    run.status = std::stoi(readFile(results.path / "status"));
    return run;
}

}  // namespace diskcompact
