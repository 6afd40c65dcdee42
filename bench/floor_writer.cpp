// The floor for any writer into a pipe whose reader copies what it reads:
// hands the pipe references to the same unchanging 64 KiB by vmsplice,
// again and again, until BYTES bytes are out, so that the reader's one copy
// is all the work left. Its pipe is enlarged to 1 MiB; it prints nothing
// else.
//
//   floor_writer BYTES | reader

#include "retry.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace diskcompact {

namespace {

constexpr std::size_t blockSize = std::size_t{64} << 10;

// Written once, before any of it is handed over, and never again.
alignas(4096) char block[blockSize];

}  // namespace

int runProgram(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: floor_writer BYTES\n", stderr);
        return 2;
    }
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    std::memset(block, '7', sizeof block);
    unsigned long long left = std::strtoull(argv[1], nullptr, 10);
    while (left > 0) {
        iovec piece{block, left < blockSize ? static_cast<std::size_t>(left) : blockSize};
        const ssize_t handed =
            retryInterrupted([&] { return vmsplice(STDOUT_FILENO, &piece, 1, 0); });
        if (handed <= 0) {
            std::perror("floor_writer: vmsplice (stdout must be a pipe)");
            return 1;
        }
        left -= static_cast<unsigned long long>(handed);
    }
    return 0;
}

}  // namespace diskcompact

int main(int argc, char** argv) { return diskcompact::runProgram(argc, argv); }
