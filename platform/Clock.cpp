/*
 * Keeps program time as the sum of two parts: real time divided by the scale, counted from the
 * current epoch, and a virtual offset that grows only through waits at scale 0. TickMs adds the
 * two, while SleepMs either sleeps for real or moves the offset. The offset is the program's, or
 * the thread's own inside a ThreadClockScope, which hands its progress back to the program's.
 * Calendar time comes straight from the system and ignores both parts.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qp {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Unset, empty, unparsable, negative or non-finite values all give 1. Only the leading number
// counts, so "0.5x" gives 0.5.
double ScaleFromEnvironment() {
    const char* text = std::getenv("QUILLON_TIME_SCALE");
    if (text == nullptr || *text == '\0') return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || !std::isfinite(value) || value < 0.0) return 1.0;
    return value;
}

// One stretch of time with a fixed scale. Ticks continue from `baseMs` so that
// changing the scale never makes the clock run backwards. Epochs are replaced
// only by tests and kept until exit, so readers need no lock.
struct Epoch {
    double scale;
    // Program time already reached when this epoch began, without the virtual offset.
    double baseMs;
    SteadyClock::time_point realStart;
};

// The first call reads the environment and sets the zero point of the ticks; a later change of the
// variable has no effect.
std::atomic<const Epoch*>& CurrentEpoch() {
    static const Epoch first{ScaleFromEnvironment(), 0.0, SteadyClock::now()};
    static std::atomic<const Epoch*> epoch{&first};
    return epoch;
}

// Waits skipped at scale 0 advance this virtual offset: the program's, the
// latest any thread has reached.
std::atomic<uint64_t> g_virtualMs{0};
// A thread inside a ThreadClockScope keeps its own offset.
thread_local int t_scopeDepth = 0;
// Has meaning only while the scope depth is above 0; the outermost scope sets it.
thread_local uint64_t t_virtualMs = 0;

uint64_t VirtualMs() {
    return t_scopeDepth > 0 ? t_virtualMs : g_virtualMs.load(std::memory_order_relaxed);
}

// Raises the program's offset to a maximum, not a sum: threads reaching 300 and 500 leave 500. A
// failed exchange reloads `seen`, so the loop stops once another thread has gone as far.
void RaiseProgramVirtualMs(uint64_t reached) {
    uint64_t seen = g_virtualMs.load(std::memory_order_relaxed);
    while (seen < reached && !g_virtualMs.compare_exchange_weak(seen, reached, std::memory_order_relaxed)) {
    }
}

double RealMsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// At scale 0 this part stands still, which also avoids dividing by zero. At scale 0.1, 50 real ms
// count as 500.
double ProgramMs(const Epoch& epoch) {
    if (epoch.scale <= 0.0) return epoch.baseMs;
    return epoch.baseMs + RealMsSince(epoch.realStart) / epoch.scale;
}

std::mutex g_observerMutex;
// Shared ownership lets a sleeping thread finish its call to an observer that has just been
// replaced.
std::shared_ptr<const std::function<void(uint32_t)>> g_observer;

// `tm` counts years from 1900 and months from 0; the weekday stays 0 for Sunday.
CalendarTime ToCalendar(const std::tm& tm, long nanoseconds) {
    return CalendarTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec, static_cast<int>(nanoseconds / 1000000), tm.tm_wday};
}

}  // namespace

double TimeScale() { return CurrentEpoch().load(std::memory_order_acquire)->scale; }

void SetTimeScaleForTesting(double scale) {
    if (!std::isfinite(scale) || scale < 0.0) scale = 1.0;
    static std::mutex switchMutex;
    static std::vector<std::unique_ptr<const Epoch>> kept;  // readers may still hold the old ones
    // Reading the old epoch and storing the new one must be one step among switching threads, or a
    // switch could continue from an epoch already replaced.
    std::lock_guard lock(switchMutex);
    const Epoch* old = CurrentEpoch().load(std::memory_order_acquire);
    kept.push_back(std::make_unique<const Epoch>(Epoch{scale, ProgramMs(*old), SteadyClock::now()}));
    CurrentEpoch().store(kept.back().get(), std::memory_order_release);
}

uint64_t TickMs() {
    const Epoch* epoch = CurrentEpoch().load(std::memory_order_acquire);
    return static_cast<uint64_t>(ProgramMs(*epoch)) + VirtualMs();
}

// The upper limit is applied before the cast, since converting a double too large for uint32_t is
// undefined. Otherwise it rounds to nearest: 5 ms at scale 0.5 is 2.5 and gives 3.
uint32_t RealIntervalMs(uint32_t milliseconds) {
    const double real = static_cast<double>(milliseconds) * TimeScale();
    if (real < 1.0) return 1;
    if (real > 4.0e9) return 4000000000u;
    return static_cast<uint32_t>(real + 0.5);
}

void SleepMs(uint32_t milliseconds) {
    std::shared_ptr<const std::function<void(uint32_t)>> observer;
    {
        std::lock_guard lock(g_observerMutex);
        // Copied under the lock but called after it is released, so an observer may itself call
        // SetSleepObserver without a deadlock.
        observer = g_observer;
    }
    if (observer) (*observer)(milliseconds);

    const double scale = TimeScale();
    if (scale <= 0.0) {
        if (t_scopeDepth > 0) {
            // Two scopes that start at 1000 and wait 300 and 500 ms leave the program at 1500, not
            // 1800.
            t_virtualMs += milliseconds;
            RaiseProgramVirtualMs(t_virtualMs);
        } else {
            // Outside a scope, waits of several threads add up.
            g_virtualMs.fetch_add(milliseconds, std::memory_order_relaxed);
        }
        // Let other threads run: a polling loop must not starve the thread it waits for.
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds * scale));
}

// Call it on the thread that hands out the work; on the new thread it would read the program's
// time instead of the caller's own.
uint64_t ThreadClockStart() { return VirtualMs(); }

ThreadClockScope::ThreadClockScope(uint64_t start) {
    // Only the outermost scope takes `start`; a nested one carries on with the time the thread
    // has.
    if (t_scopeDepth++ == 0) t_virtualMs = start;
}

ThreadClockScope::~ThreadClockScope() {
    if (--t_scopeDepth == 0) RaiseProgramVirtualMs(t_virtualMs);
}

void SetSleepObserver(std::function<void(uint32_t)> observer) {
    // An empty function is stored as null, which SleepMs skips.
    auto next = observer ? std::make_shared<const std::function<void(uint32_t)>>(std::move(observer))
                         : nullptr;
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(next);
}

CalendarTime LocalTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    localtime_r(&now.tv_sec, &tm);
    return ToCalendar(tm, now.tv_nsec);
}

CalendarTime UtcTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    gmtime_r(&now.tv_sec, &tm);
    return ToCalendar(tm, now.tv_nsec);
}

}  // namespace qp
