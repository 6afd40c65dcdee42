// Scratch directories and runs of the built programs from a bash script.

#include "scratch.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stdlib.h>

namespace diskcompact {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    std::string name = (fs::temp_directory_path() / "diskcompact-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = name;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::permissions(path / "test", fs::perms::owner_all, ignored);
    fs::remove_all(path, ignored);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

ProgramRun runScript(const fs::path& directory, const std::string& script) {
    const ScratchDir results;
    const auto quoted = [](const fs::path& path) { return "'" + path.string() + "'"; };
    writeFile(results.path / "run.sh", script);
    const std::string command =
        "cd " + quoted(directory) + " && BIN='" DISKCOMPACT_BINARY "'" +
        " PICTURE='" DISKCOMPACT_PICTURE_BINARY "'" + " OUT=" + quoted(results.path / "out") +
        " ERR=" + quoted(results.path / "err") + " STATUS=" + quoted(results.path / "status") +
        " bash " + quoted(results.path / "run.sh");
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("the test script failed: " + script);
    }
    ProgramRun run;
    run.out = readFile(results.path / "out");
    run.err = readFile(results.path / "err");
    run.status = std::stoi(readFile(results.path / "status"));
    return run;
}

}  // namespace diskcompact
