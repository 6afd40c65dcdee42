// The one-line progress report on a terminal's standard error.

#include "progress.hpp"

#include "retry.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <vector>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diskcompact::picture {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto redrawEvery = std::chrono::milliseconds(100);
constexpr const char* eraseToEnd = "\033[K";

// Set by SIGWINCH, so that the next redraw asks the terminal's width again.
// The signal may come to any thread and the redraw be made by another, so
// it is an atomic, which is lock-free and so safe in a handler.
std::atomic<int> resized{0};
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction resizeBefore {};

extern "C" void noteResize(int) {
    const int saved = errno;
    resized.store(1, std::memory_order_relaxed);
    errno = saved;
}

std::size_t terminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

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
        const ssize_t wrote = retryInterrupted(
            [&] { return write(STDERR_FILENO, text.data() + done, text.size() - done); });
        if (wrote <= 0) {
            return;
        }
        done += static_cast<std::size_t>(wrote);
    }
}

void draw(Progress& progress, std::int64_t bytes, std::int64_t lines, bool finished,
          Clock::time_point now) {
    if (resized.exchange(0, std::memory_order_relaxed) != 0) {
        progress.columns = terminalColumns();
    }
    const std::chrono::duration<double> elapsed = now - progress.start;
    const ProgressFigures figures{bytes, lines, progress.total, elapsed.count(), finished};
    std::string text = "\r";
    text += progressLine(figures, progress.columns);
    text += eraseToEnd;
    show(text);
    progress.drawn = now;
}

struct Field {
    std::string text;
    int keep;  // fields are left out from the lowest up
};

std::string join(const std::vector<Field>& fields, int lowest) {
    // The program's name goes before the line count does.
    std::string text = lowest <= 4 ? "diskcompact-picture: " : "";
    const char* separator = "";
    for (const Field& field : fields) {
        if (field.keep >= lowest) {
            text += separator;
            text += field.text;
            separator = ", ";
        }
    }
    return text;
}

}  // namespace

std::string progressLine(const ProgressFigures& figures, std::size_t columns) {
    std::vector<Field> fields;
    fields.push_back(
        {std::to_string(figures.lines) + (figures.lines == 1 ? " line" : " lines"), 5});
    fields.push_back({amount(static_cast<double>(figures.bytes)) + " read", 3});
    if (figures.seconds > 0) {
        fields.push_back({amount(static_cast<double>(figures.bytes) / figures.seconds) + "/s", 1});
    }
    if (figures.total > 0) {
        const double share =
            static_cast<double>(figures.bytes) / static_cast<double>(figures.total);
        // Rounded down, and short of 100 until the end, which alone is all.
        auto percent = static_cast<int>(100 * share);
        if (!figures.finished || figures.bytes < figures.total) {
            percent = std::min(percent, 99);
        }
        fields.push_back({std::to_string(percent) + "%", 2});
        if (!figures.finished && figures.bytes > 0 && figures.bytes < figures.total &&
            figures.seconds > 0) {
            fields.push_back(
                {duration(figures.seconds * static_cast<double>(figures.total - figures.bytes) /
                          static_cast<double>(figures.bytes)) +
                     " left",
                 0});
        }
    }
    std::string text;
    for (int lowest = 0; lowest <= 5; ++lowest) {
        text = join(fields, lowest);
        if (columns == 0 || text.size() < columns) {
            return text;
        }
    }
    // Not even the line count fits: the last column stays free all the same.
    text.resize(columns - 1);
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
    struct sigaction onResize {};
    onResize.sa_handler = noteResize;
    sigemptyset(&onResize.sa_mask);
    onResize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &onResize, &resizeBefore);
    progress.columns = terminalColumns();
    progress.start = Clock::now();
    draw(progress, 0, 0, false, progress.start);
    return progress;
}

void redrawProgress(Progress& progress, std::int64_t bytes, std::int64_t lines) {
    const Clock::time_point now = Clock::now();
    if (now - progress.drawn >= redrawEvery) {
        draw(progress, bytes, lines, false, now);
    }
}

void finishProgress(Progress& progress, std::int64_t bytes, std::int64_t lines) {
    if (!progress.shown) {
        return;
    }
    draw(progress, bytes, lines, true, Clock::now());
    show("\n");
    sigaction(SIGWINCH, &resizeBefore, nullptr);
    progress.shown = false;
}

}  // namespace diskcompact::picture
