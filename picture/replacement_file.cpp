/*
 * Writes a file under a hidden temporary name beside its target and moves it over the target by
 * rename. openReplacement creates the file and the stream for the caller to fill, after which
 * either commitReplacement or discardReplacement ends it. The two fields file and temporary record
 * what is still to be cleaned up: a null stream and an empty name mean there is nothing left.
 */
#include "replacement_file.hpp"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mkstemp makes the file private; the picture gets the mode a new file gets.
int giveUsualMode(int fd) {
    // The mask can only be read by setting it, so it is put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
}

}  // namespace

int openReplacement(const std::string& target, ReplacementFile& replacement) {
    replacement.target = target;
    // The same directory keeps the rename within one file system: "out/a.png" gives
    // "out/.a.png.XXXXXX".
    replacement.temporary = directoryOf(target) + "/." + baseNameOf(target) + ".XXXXXX";
    const int fd = mkstemp(replacement.temporary.data());
    if (fd < 0) {
        replacement.temporary.clear();
        return errno;
    }
    int error = giveUsualMode(fd);
    if (error == 0) {
        replacement.file = fdopen(fd, "wb");
        error = replacement.file == nullptr ? errno : 0;
    }
    if (error != 0) {
        // No stream owns the descriptor in this branch, so it is closed directly.
        close(fd);
        unlink(replacement.temporary.c_str());
        replacement.temporary.clear();
    }
    return error;
}

int commitReplacement(ReplacementFile& replacement) {
    std::FILE* const file = replacement.file;
    replacement.file = nullptr;
    int error = 0;
    // Closing flushes the last buffered bytes, so a failure here must stop the rename.
    if (std::fclose(file) != 0) {
        error = errno;
    } else if (std::rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(replacement.temporary.c_str());
    }
    replacement.temporary.clear();
    return error;
}

void discardReplacement(ReplacementFile& replacement) {
    if (replacement.file != nullptr) {
        std::fclose(replacement.file);
        replacement.file = nullptr;
    }
    if (!replacement.temporary.empty()) {
        unlink(replacement.temporary.c_str());
        replacement.temporary.clear();
    }
}
