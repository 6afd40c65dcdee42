#include "output_file.hpp"

#include "interrupt_cleanup.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links as a name may pass through before it counts as a loop.
constexpr int maxLinks = 40;

// Of a fixed length, so that any name the file system takes for the target
// leaves room for the temporary file beside it.
constexpr const char* temporaryName = ".diskcompact-picture-XXXXXX";

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

int readLink(const std::string& path, std::string& text) {
    std::vector<char> buffer(256);
    while (true) {
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            text.assign(buffer.data(), static_cast<std::size_t>(length));
            return 0;
        }
        buffer.resize(2 * buffer.size());
    }
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A link that opens something its text does not name, as the link of an
// open descriptor does (its text may read "pipe:[1234]"), is written
// through rather than followed.
bool opensOtherThanItNames(const std::string& link, const std::string& named, struct stat& opened) {
    if (stat(link.c_str(), &opened) != 0) {
        return false;  // dangling: what it names is to be created
    }
    struct stat atName {};
    return stat(named.c_str(), &atName) != 0 || !sameFile(opened, atName);
}

int classify(const std::string& path, const struct stat& status, OutputTarget& target) {
    if (S_ISDIR(status.st_mode)) {
        return EISDIR;
    }
    target.path = path;
    target.exists = S_ISREG(status.st_mode);
    target.way = target.exists ? OutputWay::replace : OutputWay::direct;
    return 0;
}

int giveMode(int fd, const OutputTarget& target) {
    struct stat old {};
    if (!target.exists || stat(target.path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
        const mode_t mask = umask(0);
        umask(mask);
        return fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    }
    // Owner and group carry over where the process may set them; a file
    // it may not give away is still written, as the process's own.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        [[maybe_unused]] const int ignored = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    return fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

// The descriptor as the output's stream, or closed; errno, or 0.
int giveStream(int fd, OutputFile& output) {
    output.file = fdopen(fd, "wb");
    if (output.file == nullptr) {
        const int error = errno;
        close(fd);
        return error;
    }
    return 0;
}

int openTemporary(const OutputTarget& target, OutputFile& output) {
    output.temporary = directoryOf(target.path) + "/" + temporaryName;
    holdInterrupts();
    const int fd = mkstemp(output.temporary.data());
    const int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        armRemoval(output.temporary.c_str());
    } else {
        output.temporary.clear();
    }
    releaseInterrupts();
    if (fd < 0) {
        return error;
    }
    if (const int modeError = giveMode(fd, target); modeError != 0) {
        close(fd);
        return modeError;
    }
    return giveStream(fd, output);
}

int openDirect(const OutputTarget& target, OutputFile& output) {
    const int fd =
        open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (target.exists ? O_TRUNC : 0));
    if (fd < 0) {
        return errno;
    }
    return giveStream(fd, output);
}

void removeTemporary(OutputFile& output) {
    if (output.temporary.empty()) {
        return;
    }
    holdInterrupts();
    unlink(output.temporary.c_str());
    disarmRemoval();
    releaseInterrupts();
    output.temporary.clear();
}

}  // namespace

int resolveOutput(const std::string& name, OutputTarget& target) {
    std::string path = name;
    for (int links = 0; links <= maxLinks; ++links) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                return errno;
            }
            target = {path, OutputWay::replace, false};
            return 0;
        }
        if (!S_ISLNK(status.st_mode)) {
            return classify(path, status, target);
        }
        std::string text;
        if (const int error = readLink(path, text); error != 0) {
            return error;
        }
        const std::string named =
            !text.empty() && text[0] == '/' ? text : directoryOf(path) + "/" + text;
        if (struct stat opened{}; opensOtherThanItNames(path, named, opened)) {
            const int error = classify(path, opened, target);
            target.way = OutputWay::direct;
            return error;
        }
        path = named;
    }
    return ELOOP;
}

int checkOutput(const OutputTarget& target) {
    if (target.way == OutputWay::direct) {
        return access(target.path.c_str(), W_OK) == 0 ? 0 : errno;
    }
    const std::string directory = directoryOf(target.path);
    struct stat status {};
    if (stat(directory.c_str(), &status) != 0) {
        return errno;
    }
    if (!S_ISDIR(status.st_mode)) {
        return ENOTDIR;
    }
    return access(directory.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

int openOutput(const OutputTarget& target, OutputFile& output) {
    return target.way == OutputWay::replace ? openTemporary(target, output)
                                            : openDirect(target, output);
}

int commitOutput(const OutputTarget& target, OutputFile& output) {
    std::FILE* const file = output.file;
    output.file = nullptr;
    int error = std::fflush(file) == 0 ? 0 : errno;
    if (error == 0 && target.way == OutputWay::replace && fsync(fileno(file)) != 0) {
        error = errno;
    }
    if (std::fclose(file) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0 || target.way == OutputWay::direct) {
        return error;
    }
    holdInterrupts();
    if (std::rename(output.temporary.c_str(), target.path.c_str()) == 0) {
        disarmRemoval();
        output.temporary.clear();
    } else {
        error = errno;
    }
    releaseInterrupts();
    return error;
}

OutputFile::~OutputFile() {
    if (file != nullptr) {
        std::fclose(file);
    }
    removeTemporary(*this);
}
