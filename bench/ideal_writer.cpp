// The bar for the program's output path: writes BYTES bytes from memory,
// 1 MiB at a time, into stdout, enlarged to 1 MiB when it is a pipe.

#include "diskcompact_config.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace diskcompact {

int runProgram(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: ideal_writer BYTES\n", stderr);
        return 2;
    }
    constexpr std::size_t chunk = std::size_t{1} << 20;
#if DISKCOMPACT_HAVE_PIPE_SIZE
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, static_cast<int>(chunk));
#endif
    std::vector<char> buffer(chunk, '7');
    unsigned long long left = std::strtoull(argv[1], nullptr, 10);
    while (left > 0) {
        const std::size_t size = left < chunk ? static_cast<std::size_t>(left) : chunk;
        const ssize_t written = write(STDOUT_FILENO, buffer.data(), size);
        if (written <= 0) {
            std::perror("ideal_writer: write error");
            return 1;
        }
        left -= static_cast<unsigned long long>(written);
    }
    return 0;
}

}  // namespace diskcompact

int main(int argc, char** argv) { return diskcompact::runProgram(argc, argv); }
