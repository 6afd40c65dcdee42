// Removes the temporary file when a signal ends the process.

#include "interrupt_cleanup.hpp"

#include <atomic>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace diskcompact::picture {

namespace {

// Every signal whose default action ends the process and that can be
// caught, as this system has them.
std::vector<int> endingSignals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,
                                SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE,
                                SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPOLL
    signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGEMT
    signals.push_back(SIGEMT);
#endif
#ifdef SIGLOST
    signals.push_back(SIGLOST);
#endif
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        signals.push_back(signal);
    }
#endif
    return signals;
}

const std::vector<int>& watched() {
    static const std::vector<int> signals = endingSignals();
    return signals;
}

// A signal handler can reach nothing but what is static; this is the one
// piece of state the program keeps outside its functions' arguments.
std::atomic<const char*> nameToRemove{nullptr};
std::atomic<int> directoryOfName{-1};
static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void removeAndDie(int signal) {
    if (const char* const name = nameToRemove.load(); name != nullptr) {
        unlinkat(directoryOfName.load(), name, 0);
    }
    // SA_RESETHAND restored the default action; the signal stays blocked
    // until this handler returns, and then ends the process.
    raise(signal);
}

sigset_t watchedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : watched()) {
        sigaddset(&set, signal);
    }
    return set;
}

void installHandlers() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction previous {};
    if (sigaction(SIGXFSZ, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL) {
        signal(SIGXFSZ, SIG_IGN);
    }
    struct sigaction action {};
    action.sa_handler = removeAndDie;
    action.sa_flags = static_cast<decltype(action.sa_flags)>(SA_RESETHAND);
    action.sa_mask = watchedSet();
    for (const int signal : watched()) {
        // Only over the default action: an ignored signal stays ignored,
        // and a handler already there (a sanitizer's) keeps its work.
        if (sigaction(signal, nullptr, &previous) == 0 && (previous.sa_flags & SA_SIGINFO) == 0 &&
            previous.sa_handler == SIG_DFL) {
            sigaction(signal, &action, nullptr);
        }
    }
}

void setHeld(int how) {
    const sigset_t set = watchedSet();
    sigprocmask(how, &set, nullptr);
}

}  // namespace

void watchSignals() { installHandlers(); }

void holdInterrupts() {
    installHandlers();
    setHeld(SIG_BLOCK);
}

void releaseInterrupts() { setHeld(SIG_UNBLOCK); }

void armRemoval(int directory, const char* name) {
    directoryOfName.store(directory);
    nameToRemove.store(name);
}

void disarmRemoval() { nameToRemove.store(nullptr); }

}  // namespace diskcompact::picture
