/*
 * Draws a one-line progress bar on stderr from a background thread while the workers go on with
 * the files. progress_start resets the shared `display` and starts that thread, which prints what
 * status_line builds until progress_stop wakes and joins it. A worker calls progress_bind first;
 * progress_report then stores its counts in the bound slot as atomics, without the display lock.
 * The lock keeps the drawer, progress_print and progress_stop from mixing their output on the
 * terminal line.
 */
#include "progress.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/tool_api.h"

namespace tool {

namespace {

thread_local ProgressSlot *bound_slot = nullptr;

using Clock = std::chrono::steady_clock;

// Drawing starts only for work that lasts: short runs print nothing.
constexpr auto draw_delay = std::chrono::milliseconds(250);
constexpr auto draw_period = std::chrono::milliseconds(100);

struct Display {
    std::mutex lock; // guards the terminal line and the fields below
    std::condition_variable wake;
    std::thread drawer;
    bool running = false;
    std::atomic<bool> reporting{false}; // running, read by the workers without the lock
    bool stopping = false;
    // A bar stands on the terminal line; read without the lock on interrupt.
    std::atomic<bool> drawn{false};
    std::string label;
    size_t files = 0;
    // Borrowed from the caller of progress_start: the array must outlive the drawer, so until
    // progress_stop returns.
    ProgressSlot *slots = nullptr;
    size_t slot_count = 0;
    std::atomic<size_t> finished{0};
    std::atomic<size_t> failed{0};
    Clock::time_point start;
    unsigned tick = 0;
};

Display display;

int terminal_columns() { return tool_terminal_columns(); }

// Fraction of one slot's current run, or -1 while nothing was reported.
double slot_fraction(const ProgressSlot &slot) {
    if (!slot.busy.load(std::memory_order_relaxed)) return -1;
    const int total = slot.total.load(std::memory_order_relaxed);
    const int done = slot.done.load(std::memory_order_relaxed);
    // A total of 0, as progress_bind leaves it, means no report has come yet for this run.
    if (total <= 0) return -1;
    // `done` counts from 0, so the last report of 100 steps, done = 99, gives 1.0. The two loads
    // may come from different reports, hence the clamp below.
    double f = (done + 1.0) / total;
    return f < 0 ? 0 : (f > 1 ? 1 : f);
}

std::string bar_text(double fraction, int width, unsigned tick) {
    std::string bar(static_cast<size_t>(width), ' ');
    if (fraction < 0) {
        // Nothing reported yet (reading or writing): a bouncing marker.
        const int span = width > 3 ? width - 3 : 1;
        // Over 2 * span ticks the marker goes right and comes back. With width 5, span is 2 and
        // the positions run 0, 1, 2, 1; the largest, span, still leaves room for the three
        // characters.
        int pos = static_cast<int>(tick % static_cast<unsigned>(2 * span));
        if (pos >= span) pos = 2 * span - pos;
        bar.replace(static_cast<size_t>(pos), 3, "<=>");
    } else {
        // Rounded to the nearest cell: 0.5 of 40 cells fills 20.
        const int full = static_cast<int>(fraction * width + 0.5);
        for (int i = 0; i < full && i < width; ++i)
            bar[static_cast<size_t>(i)] = '#';
    }
    return "[" + bar + "]";
}

// Builds the line for the current state; caller holds the lock.
std::string status_line() {
    const double seconds = std::chrono::duration<double>(Clock::now() - display.start).count();
    char timing[32];
    std::snprintf(timing, sizeof timing, "%5.1fs", seconds);
    const int columns = terminal_columns();
    std::string head;
    std::string tail;
    double fraction = -1;
    if (display.files == 1) {
        fraction = display.slot_count > 0 ? slot_fraction(display.slots[0]) : -1;
        head = display.label;
        // Keeps the end of a long label: three dots and the last 27 characters make 30.
        if (head.size() > 30) head = "..." + head.substr(head.size() - 27);
        // The reader and the writer report nothing: before the operation's
        // first report the file is being read, after its last it is written.
        char pct[16];
        if (fraction < 0)
            std::snprintf(pct, sizeof pct, " reading");
        else if (fraction >= 1)
            std::snprintf(pct, sizeof pct, " writing");
        else
            std::snprintf(pct, sizeof pct, " %3d%%", static_cast<int>(fraction * 100));
        tail = pct;
    } else {
        // A finished file counts as 1 and a running one as its fraction: 3 finished of 10 with two
        // at one half give 4 / 10, shown as 40%.
        double sum = static_cast<double>(display.finished.load());
        for (size_t i = 0; i < display.slot_count; ++i) {
            const double f = slot_fraction(display.slots[i]);
            if (f > 0) sum += f;
        }
        fraction = sum / static_cast<double>(display.files);
        char counts[96];
        std::snprintf(counts, sizeof counts, " %zu/%zu files %3d%%", display.finished.load(),
                      display.files, static_cast<int>(fraction * 100));
        tail = counts;
        if (display.failed.load() > 0)
            tail += ", " + std::to_string(display.failed.load()) + " failed";
        head = "tivra";
    }
    tail += " ";
    tail += timing;
    // The 4 covers the space after the head, the two brackets and one column left free, so that a
    // full line does not wrap, which \r could not undo.
    int width = columns - static_cast<int>(head.size() + tail.size()) - 4;
    if (width > 40) width = 40;
    if (width < 5) width = 5;
    return head + " " + bar_text(fraction, width, display.tick) + tail;
}

void draw_loop() {
    std::unique_lock<std::mutex> hold(display.lock);
    while (!display.stopping) {
        // The wait releases the lock between frames, which lets progress_print and progress_stop
        // in. A wake-up before the period ends merely draws a frame early.
        display.wake.wait_for(hold, draw_period);
        if (display.stopping) break;
        if (Clock::now() - display.start < draw_delay) continue;
        ++display.tick;
        std::fputs("\r", stderr);
        std::fputs(status_line().c_str(), stderr);
        // Erases what a longer previous line left to the right of the new one.
        std::fputs("\033[K", stderr);
        std::fflush(stderr);
        display.drawn = true;
    }
}

} // namespace

void TIVRA_CDECL progress_report(int done, int total) {
    ProgressSlot *slot = bound_slot;
    if (slot == nullptr) return;
    slot->done.store(done, std::memory_order_relaxed);
    slot->total.store(total, std::memory_order_relaxed);
}

PicProgress progress_callback() { return display.reporting ? progress_report : nullptr; }

void progress_bind(ProgressSlot *slot) {
    bound_slot = slot;
    if (slot == nullptr) return;
    // Clears the counts of the slot's previous file, so slot_fraction gives -1 until the first new
    // report.
    slot->done.store(0);
    slot->total.store(0);
}

void progress_start(const std::string &label, size_t files, ProgressSlot *slots, size_t slot_count,
                    bool enabled) {
    std::lock_guard<std::mutex> hold(display.lock);
    display.label = label;
    display.files = files;
    display.slots = slots;
    display.slot_count = slot_count;
    display.finished = 0;
    display.failed = 0;
    display.start = Clock::now();
    display.stopping = false;
    display.drawn = false;
    display.tick = 0;
    display.running = enabled && tool_is_terminal(2);
    display.reporting = display.running;
    // Started last and under the lock, so the drawer sees the fields set above. A running drawer
    // must be stopped before another start: assigning to a joinable std::thread ends the process.
    if (display.running) display.drawer = std::thread(draw_loop);
}

void progress_file_done(bool ok) {
    display.finished.fetch_add(1);
    if (!ok) display.failed.fetch_add(1);
}

void progress_stop() {
    {
        std::lock_guard<std::mutex> hold(display.lock);
        if (!display.running) return;
        display.stopping = true;
        display.reporting = false;
    }
    // The lock is released by now: the drawer needs it to return from its wait, and joining while
    // holding it would deadlock.
    display.wake.notify_all();
    display.drawer.join();
    std::lock_guard<std::mutex> hold(display.lock);
    if (display.drawn) std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    display.drawn = false;
    display.running = false;
}

bool progress_line_drawn() { return display.drawn.load(); }

void progress_print(FILE *stream, const std::string &text) {
    // Holding the lock keeps a frame from landing inside the text; the drawer puts the bar back at
    // its next tick.
    std::lock_guard<std::mutex> hold(display.lock);
    if (display.drawn) {
        std::fputs("\r\033[K", stderr);
        display.drawn = false;
    }
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

} // namespace tool
