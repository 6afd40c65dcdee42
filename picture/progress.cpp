/*
 * Formats a status line and draws it over itself on standard error. startProgress decides once
 * whether it is shown and draws the zero figures, redrawProgress draws again when enough time has
 * passed, and finishProgress draws the last figures and ends the line. They all go through draw,
 * which leaves in the Progress the width and time that the next drawing depends on. redrawProgress
 * does not test shown, so its caller must, as noteProgress does.
 */
#include "progress.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto redrawEvery = std::chrono::milliseconds(100);

// Divides by 1024 until the number is below 1024 or the units run out: 1536 gives "1.5 KiB", 1023
// stays "1023 B".
std::string amount(double bytes) {
    const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    std::size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < std::size(units)) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

std::string duration(double seconds) {
    const auto whole = static_cast<std::int64_t>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", whole / 3600,
                      static_cast<int>(whole / 60 % 60), static_cast<int>(whole % 60));
    } else {
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(whole / 60),
                      static_cast<int>(whole % 60));
    }
    return text;
}

// Writes all of text to standard error; a failure to show progress is not
// worth stopping for.
void show(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        // A write may take only part of the text, so the next one goes on behind it.
        done += static_cast<std::size_t>(wrote);
    }
}

void draw(Progress& progress, std::int64_t bytes, std::int64_t lines, Clock::time_point now) {
    const std::chrono::duration<double> elapsed = now - progress.start;
    const std::string text = progressLine(bytes, lines, progress.total, elapsed.count());
    // A line of 55 characters drawn over one of 60 gets 5 blanks, or the old tail would stay on
    // screen.
    const std::size_t blanks = progress.width > text.size() ? progress.width - text.size() : 0;
    show("\r" + text + std::string(blanks, ' '));
    progress.width = text.size();
    progress.drawn = now;
}

}  // namespace

std::string progressLine(std::int64_t bytes, std::int64_t lines, std::int64_t total,
                         double seconds) {
    std::string text = "diskcompact-picture: " + std::to_string(lines) +
                       (lines == 1 ? " line, " : " lines, ") + amount(static_cast<double>(bytes)) +
                       " read";
    if (seconds > 0) {
        text += ", " + amount(static_cast<double>(bytes) / seconds) + "/s";
    }
    // An unknown size (-1) and an empty file (0) have no share, and 0 must not become a divisor.
    if (total > 0) {
        const double share = static_cast<double>(bytes) / static_cast<double>(total);
        char percent[16];
        std::snprintf(percent, sizeof percent, ", %.0f%%", 100 * share);
        text += percent;
        // The rest is taken to go at the average rate so far: 25 of 100 bytes in 10 seconds leave
        // 10 * 75 / 25, "0:30 left". No estimate is given before the first byte, or once bytes
        // reach the total, as when the file grew meanwhile.
        if (bytes > 0 && bytes < total && seconds > 0) {
            text += ", " +
                    duration(seconds * static_cast<double>(total - bytes) /
                             static_cast<double>(bytes)) +
                    " left";
        }
    }
    return text;
}

Progress startProgress(bool wanted, int inputFd) {
    Progress progress;
    progress.shown = wanted && isatty(STDERR_FILENO) == 1;
    if (!progress.shown) {
        return progress;
    }
    struct stat status {};
    if (fstat(inputFd, &status) == 0 && S_ISREG(status.st_mode)) {
        progress.total = status.st_size;
    }
    progress.start = Clock::now();
    draw(progress, 0, 0, progress.start);
    return progress;
}

void redrawProgress(Progress& progress, std::int64_t bytes, std::int64_t lines) {
    const Clock::time_point now = Clock::now();
    if (now - progress.drawn >= redrawEvery) {
        draw(progress, bytes, lines, now);
    }
}

void finishProgress(Progress& progress, std::int64_t bytes, std::int64_t lines) {
    if (!progress.shown) {
        return;
    }
    draw(progress, bytes, lines, Clock::now());
    show("\n");
    // Makes a second call do nothing and stops noteProgress from drawing again.
    progress.shown = false;
}
