// Runs a command and prints its peak resident set size in KiB on stderr.

#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace diskcompact {

int runProgram(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: peak_rss COMMAND [ARG...]\n", stderr);
        return 2;
    }
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror("peak_rss: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        std::perror("peak_rss");
        return 1;
    }
    std::fprintf(stderr, "peak_rss %ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace diskcompact

int main(int argc, char** argv) { return diskcompact::runProgram(argc, argv); }
