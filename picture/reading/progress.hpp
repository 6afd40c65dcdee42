#pragma once

// A one-line progress report on a terminal's standard error while a trace
// is read: lines and bytes read and the rate, and for a regular file the
// share read and the time left. Redrawn at most ten times a second, and the
// clock is looked at only when a read brought new bytes, never per line.
// The line never reaches the terminal's last column (asked at the start and
// again after every SIGWINCH): fields that do not fit are left out. Each
// redraw returns to the line's start and erases what is left of the old
// one. Nothing at all is shown when standard error is no terminal.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace diskcompact::picture {

struct Progress {
    bool shown = false;
    std::int64_t total = -1;  // the input's size when it is a regular file
    std::int64_t lastReads = 0;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point drawn;
    std::size_t columns = 0;  // the terminal's width, 0 when it does not say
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

struct ProgressFigures {
    std::int64_t bytes = 0;
    std::int64_t lines = 0;
    std::int64_t total = -1;  // the input's size, -1 when not known
    double seconds = 0;       // since the start
    bool finished = false;    // reading has ended: only then is 100% shown
};

// The text of the line, shorter than `columns` (0: no limit): the fields
// that do not fit are left out, the time left first, then the rate, the
// share, the bytes read and the program's name, and what still does not
// fit of the line count is cut off.
std::string progressLine(const ProgressFigures& figures, std::size_t columns);

}  // namespace diskcompact::picture
