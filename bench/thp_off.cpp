// Runs a command with transparent huge pages turned off for it
// (PR_SET_THP_DISABLE, which the command and its children inherit), so
// that diskcompact takes the path it takes where the system backs nothing
// by huge pages.
//
//   thp_off COMMAND [ARG...]

#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

namespace diskcompact {

int runProgram(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: thp_off COMMAND [ARG...]\n", stderr);
        return 2;
    }
    if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
        std::perror("thp_off: prctl");
        return 1;
    }
    execvp(argv[1], argv + 1);
    std::perror("thp_off: exec");
    return 127;
}

}  // namespace diskcompact

int main(int argc, char** argv) { return diskcompact::runProgram(argc, argv); }
