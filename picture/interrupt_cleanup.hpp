#pragma once

// Removes a temporary file when SIGINT, SIGTERM or SIGHUP ends the process
// while the file exists, and then lets the signal end the process as it
// would have, so the caller sees the signal in the status. A signal that
// was ignored when the program started stays ignored.

// Starts watching for the signals with the three of them held back, so
// that none comes between creating the file and arming its removal.
void holdInterrupts();
void releaseInterrupts();

// The path must stay unchanged in memory until disarmed; a handler only
// calls unlink on it, which is safe in a signal handler.
void armRemoval(const char* path);
void disarmRemoval();
