// Where a picture goes: standard output, a descriptor, or a file replaced in place.

#include "output_file.hpp"

#include "interrupt_cleanup.hpp"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diskcompact::picture {

namespace {

// As many links as a name may pass through before it counts as a loop.
constexpr int maxLinks = 40;

// Of a fixed length; relative to the open directory, so that any name the
// file system takes for the target works.
constexpr const char* temporaryPrefix = ".diskcompact-picture-";
constexpr int temporaryAttempts = 100;

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

// The open descriptor that the path opens, or -1: the path's last part is
// the descriptor's number, and it opens what the descriptor holds.
int descriptorOpenedBy(const std::string& path) {
    const std::string base = baseOf(path);
    int fd = -1;
    const auto [end, error] = std::from_chars(base.data(), base.data() + base.size(), fd);
    if (base.empty() || error != std::errc{} || end != base.data() + base.size() || fd < 0) {
        return -1;
    }
    struct stat opened {};
    struct stat held {};
    if (fstat(fd, &held) != 0 || stat(path.c_str(), &opened) != 0 || !sameFile(opened, held)) {
        return -1;
    }
    return fd;
}

int takeDescriptor(int fd, OutputTarget& target) {
    target.way = OutputWay::descriptor;
    target.descriptor = fd;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return errno;
    }
    return (flags & O_ACCMODE) == O_RDONLY ? EBADF : 0;
}

// A link that opens something its text does not name, as the link of
// another process's descriptor does (its text may read "pipe:[1234]"), is
// written through rather than followed.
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
    if (S_ISSOCK(status.st_mode)) {
        return ENXIO;  // what opening it would say
    }
    target.path = path;
    target.exists = S_ISREG(status.st_mode);
    target.way = target.exists ? OutputWay::replace : OutputWay::direct;
    return 0;
}

int giveMode(int fd, const OutputFile& output, const OutputTarget& target) {
    struct stat old {};
    if (!target.exists || fstatat(output.directory, output.name.c_str(), &old, 0) != 0 ||
        !S_ISREG(old.st_mode)) {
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

// Six letters, which need not be secret: O_EXCL makes a taken name fail.
std::string temporaryName(std::uint64_t& state) {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = temporaryPrefix;
    for (int i = 0; i < 6; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        name += letters[(state >> 33) % (sizeof letters - 1)];
    }
    return name;
}

std::uint64_t seed() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_nsec) ^
           (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
           (static_cast<std::uint64_t>(getpid()) << 40);
}

// Creates the temporary file and arms its removal, with the signals held
// so that none comes between the two; the descriptor, or -1 with errno.
int createTemporary(OutputFile& output) {
    std::uint64_t state = seed();
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        output.temporary = temporaryName(state);
        holdInterrupts();
        const int fd = openat(output.directory, output.temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
        const int error = errno;
        if (fd >= 0) {
            armRemoval(output.directory, output.temporary.c_str());
        }
        releaseInterrupts();
        if (fd >= 0) {
            return fd;
        }
        output.temporary.clear();
        if (error != EEXIST) {
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

int openTemporary(const OutputTarget& target, OutputFile& output) {
    output.directory = open(directoryOf(target.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (output.directory < 0) {
        return errno;
    }
    output.name = baseOf(target.path);
    const int fd = createTemporary(output);
    if (fd < 0) {
        return errno;
    }
    if (const int modeError = giveMode(fd, output, target); modeError != 0) {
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

// A descriptor of its own on the same open file: the offset and the mode
// are shared, and closing it leaves the descriptor as it was.
int openDescriptor(const OutputTarget& target, OutputFile& output) {
    const int fd = fcntl(target.descriptor, F_DUPFD_CLOEXEC, 0);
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
    unlinkat(output.directory, output.temporary.c_str(), 0);
    disarmRemoval();
    releaseInterrupts();
    output.temporary.clear();
}

// In a directory with the sticky bit, only the owner of a file, of the
// directory, or a privileged process may replace the file.
int checkSticky(const struct stat& status, const OutputTarget& target) {
    if ((status.st_mode & S_ISVTX) == 0 || !target.exists || geteuid() == 0 ||
        status.st_uid == geteuid()) {
        return 0;
    }
    struct stat file {};
    if (stat(target.path.c_str(), &file) != 0) {
        return 0;
    }
    return file.st_uid == geteuid() ? 0 : EPERM;
}

}  // namespace

OutputTarget standardOutput() {
    OutputTarget target;
    target.way = OutputWay::descriptor;
    target.descriptor = STDOUT_FILENO;
    return target;
}

int resolveOutput(const std::string& name, OutputTarget& target) {
    if (name == "-") {
        target = standardOutput();
        return 0;
    }
    std::string path = name;
    for (int links = 0; links <= maxLinks; ++links) {
        if (const int fd = descriptorOpenedBy(path); fd >= 0) {
            return takeDescriptor(fd, target);
        }
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                return errno;
            }
            target = {path, OutputWay::replace, false, -1};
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
    if (target.way == OutputWay::descriptor) {
        return fcntl(target.descriptor, F_GETFL) < 0 ? errno : 0;
    }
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
    if (access(directory.c_str(), W_OK | X_OK) != 0) {
        return errno;
    }
    return checkSticky(status, target);
}

bool outputIsTerminal(const OutputTarget& target) {
    if (target.way == OutputWay::descriptor) {
        return isatty(target.descriptor) != 0;
    }
    struct stat status {};
    if (target.way != OutputWay::direct || stat(target.path.c_str(), &status) != 0 ||
        !S_ISCHR(status.st_mode)) {
        return false;
    }
    const int fd = open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const bool terminal = fd >= 0 && isatty(fd) != 0;
    if (fd >= 0) {
        close(fd);
    }
    return terminal;
}

bool opensLate(const OutputTarget& target) {
    struct stat status {};
    return target.way == OutputWay::direct && stat(target.path.c_str(), &status) == 0 &&
           S_ISFIFO(status.st_mode);
}

int openOutput(const OutputTarget& target, OutputFile& output) {
    switch (target.way) {
    case OutputWay::replace:
        return openTemporary(target, output);
    case OutputWay::direct:
        return openDirect(target, output);
    case OutputWay::descriptor:
        return openDescriptor(target, output);
    }
    return EINVAL;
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
    if (error != 0 || target.way != OutputWay::replace) {
        return error;
    }
    holdInterrupts();
    if (renameat(output.directory, output.temporary.c_str(), output.directory,
                 output.name.c_str()) == 0) {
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
    if (directory >= 0) {
        close(directory);
    }
}

}  // namespace diskcompact::picture
