#pragma once

// A one-line progress report on a terminal's standard error while a trace
// is read: lines and bytes read and the rate, and for a regular file the
// share read and the time left. Redrawn at most ten times a second, and the
// clock is looked at only when a read brought new bytes, never per line.
// Nothing at all is shown when standard error is no terminal.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

struct Progress {
    bool shown = false;
    std::int64_t total = -1;  // the input's size when it is a regular file
    std::int64_t lastReads = 0;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point drawn;
    std::size_t width = 0;  // of the line on screen, to blank what a shorter one leaves
};

// Shown when wanted and standard error is a terminal.
Progress startProgress(bool wanted, int inputFd);

void redrawProgress(Progress& progress, std::int64_t bytes, std::int64_t lines);

inline void noteProgress(Progress& progress, std::int64_t reads, std::int64_t bytes,
                         std::int64_t lines) {
    if (progress.shown && reads != progress.lastReads) {
        progress.lastReads = reads;
        redrawProgress(progress, bytes, lines);
    }
}

// Draws the final figures and ends the line, so that what follows starts
// on a line of its own; nothing more is shown after.
void finishProgress(Progress& progress, std::int64_t bytes, std::int64_t lines);

// The text of the line, for `seconds` since the start.
std::string progressLine(std::int64_t bytes, std::int64_t lines, std::int64_t total,
                         double seconds);
