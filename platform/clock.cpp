// The millisecond clock (see clock.h). State: the manual clock's switch and value (atomics, since
// worker threads may read the clock too) and, in wall_ms, the start instant, kept in a function
// static so that a static initialiser elsewhere may already read the clock.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

static struct {
    std::atomic<bool> manual{false};
    std::atomic<std::int64_t> manual_ms{0};
    std::atomic<std::int64_t> auto_step_ms{0}; // every manual read moves the clock on by this
} clock_state;

static std::int64_t wall_ms() {
    static const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

std::int64_t plat_clock_ms() {
    if (!clock_state.manual)
        return wall_ms();
    return clock_state.manual_ms.fetch_add(clock_state.auto_step_ms) + clock_state.auto_step_ms;
}

void plat_sleep_ms(int ms) {
    if (ms <= 0)
        return;
    if (clock_state.manual) {
        clock_state.manual_ms += ms;
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void plat_clock_set_manual(bool on) {
    if (on && !clock_state.manual)
        clock_state.manual_ms = wall_ms();
    clock_state.manual = on;
    if (!on)
        clock_state.auto_step_ms = 0;
}

bool plat_clock_is_manual() { return clock_state.manual; }

void plat_clock_set(std::int64_t ms) { clock_state.manual_ms = ms; }

void plat_clock_advance(std::int64_t ms) { clock_state.manual_ms += ms; }

void plat_clock_set_auto_step(std::int64_t ms) { clock_state.auto_step_ms = ms > 0 ? ms : 0; }
// ---- The local date ----------------------------------------------------------------------------

static struct {
    bool fixed = false;
    int year = 0, month = 0, day = 0;
} local_date_state;

// Weekday (0 Sunday) of a proleptic Gregorian date, from the days since 1970-01-01 (a Thursday).
static int weekday_of(int year, int month, int day) {
    int y = year - (month <= 2 ? 1 : 0);
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int mp = (month + 9) % 12;
    int doy = (153 * mp + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = (long)era * 146097 + doe - 719468;
    long w = (days + 4) % 7;
    return (int)(w < 0 ? w + 7 : w);
}

void plat_local_date(int *year, int *month, int *day, int *weekday) {
    int y, m, d, w;
    if (local_date_state.fixed) {
        y = local_date_state.year;
        m = local_date_state.month;
        d = local_date_state.day;
        w = weekday_of(y, m, d);
    } else {
        std::time_t now = std::time(nullptr);
        std::tm parts{};
        localtime_r(&now, &parts);
        y = parts.tm_year + 1900;
        m = parts.tm_mon + 1;
        d = parts.tm_mday;
        w = parts.tm_wday;
    }
    if (year)
        *year = y;
    if (month)
        *month = m;
    if (day)
        *day = d;
    if (weekday)
        *weekday = w;
}

void plat_local_date_set(int year, int month, int day) {
    local_date_state.fixed = true;
    local_date_state.year = year;
    local_date_state.month = month;
    local_date_state.day = day;
}

void plat_local_date_clear() { local_date_state.fixed = false; }
