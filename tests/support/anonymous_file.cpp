// A file with no name, for reading back what was written to a regular file.

#include "anonymous_file.hpp"

#include "diskcompact_config.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace diskcompact {

int openAnonymousFile() {
#if DISKCOMPACT_HAVE_MEMFD
    return memfd_create("trace", MFD_CLOEXEC);
#else
    std::string name = (std::filesystem::temp_directory_path() / "diskcompact-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd >= 0) {
        unlink(name.c_str());
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return fd;
#endif
}

}  // namespace diskcompact
