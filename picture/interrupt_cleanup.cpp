#include "interrupt_cleanup.hpp"

#include <atomic>
#include <csignal>

#include <unistd.h>

namespace {

constexpr int watched[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler can reach nothing but what is static; this is the one
// piece of state the program keeps outside its functions' arguments.
std::atomic<const char*> pathToRemove{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void removeAndDie(int signal) {
    if (const char* const path = pathToRemove.load(); path != nullptr) {
        unlink(path);
    }
    // SA_RESETHAND restored the default action; the signal stays blocked
    // until this handler returns, and then ends the process.
    raise(signal);
}

void installHandlers() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    for (const int signal : watched) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = removeAndDie;
        action.sa_flags = static_cast<decltype(action.sa_flags)>(SA_RESETHAND);
        sigemptyset(&action.sa_mask);
        for (const int other : watched) {
            sigaddset(&action.sa_mask, other);
        }
        sigaction(signal, &action, nullptr);
    }
}

void setHeld(int how) {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : watched) {
        sigaddset(&set, signal);
    }
    sigprocmask(how, &set, nullptr);
}

}  // namespace

void holdInterrupts() {
    installHandlers();
    setHeld(SIG_BLOCK);
}

void releaseInterrupts() { setHeld(SIG_UNBLOCK); }

void armRemoval(const char* path) { pathToRemove.store(path); }

void disarmRemoval() { pathToRemove.store(nullptr); }
