// Runs a command with vmsplice(2) refused (EPERM), so that diskcompact
// takes its writev path into a pipe: the path it takes on a system that
// does not splice user pages.
//
//   no_vmsplice COMMAND [ARG...]
//
// A measuring tool, not a sandbox: it filters by system call number alone.

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace diskcompact {

int runProgram(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: no_vmsplice COMMAND [ARG...]\n", stderr);
        return 2;
    }
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_vmsplice, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::perror("no_vmsplice: seccomp");
        return 1;
    }
    execvp(argv[1], argv + 1);
    std::perror("no_vmsplice: exec");
    return 127;
}

}  // namespace diskcompact

int main(int argc, char** argv) { return diskcompact::runProgram(argc, argv); }
