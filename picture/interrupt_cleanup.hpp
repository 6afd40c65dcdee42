#pragma once

// Removes a temporary file when a signal whose default action ends the
// process arrives while the file exists (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE, SIGALRM and the rest), and then lets the signal end the process
// as it would have, so the caller sees the signal in the status. A signal
// that was ignored or handled otherwise when the program started is left
// alone. SIGXFSZ is ignored instead, so that a write beyond the file-size
// limit fails with EFBIG and is reported like any failed write.

namespace diskcompact::picture {

// Starts watching for the signals, and ignoring SIGXFSZ.
void watchSignals();

// Starts watching for the signals with all of them held back, so that
// none comes between creating the file and arming its removal.
void holdInterrupts();
void releaseInterrupts();

// The name, relative to the open directory, must stay unchanged in memory
// until disarmed; a handler only calls unlinkat on it, which is safe in a
// signal handler.
void armRemoval(int directory, const char* name);
void disarmRemoval();

}  // namespace diskcompact::picture
