// Passes a pipe on to another pipe with splice(2), the way tee, pv or a
// relay may: the pages written into the first pipe move on into the second
// by reference, so the writer's pages are still referred to after the
// first pipe has drained. The second pipe is enlarged to 1 MiB.
//
//   WRITER | splice_relay | READER

#include "retry.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace diskcompact {

int runProgram() {
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    for (;;) {
        const ssize_t moved = retryInterrupted([] {
            return splice(STDIN_FILENO, nullptr, STDOUT_FILENO, nullptr, 1 << 20, SPLICE_F_MOVE);
        });
        if (moved == 0) {
            return 0;
        }
        if (moved < 0) {
            std::perror("splice_relay");
            return 1;
        }
    }
}

}  // namespace diskcompact

int main() { return diskcompact::runProgram(); }
