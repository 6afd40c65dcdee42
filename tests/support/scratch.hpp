#pragma once

// Scratch directories and runs of the built programs from a bash script.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace diskcompact {

struct ScratchDir {
    std::filesystem::path path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// What write(file) wrote, through a temporary file; write returns errno of
// a failed write, or 0, which it must.
std::string written(const std::function<int(std::FILE*)>& write);

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1;
};

// Runs a bash script in `directory`. The script finds diskcompact in $BIN
// and diskcompact-picture in $PICTURE, which draws bare pictures (the
// program given --bare first, as the tests of exact pictures want), or in
// $LABELLED as it is; and leaves what it saw in $OUT, $ERR and $STATUS.
ProgramRun runScript(const std::filesystem::path& directory, const std::string& script);

}  // namespace diskcompact
