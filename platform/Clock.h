#pragma once
// The program's clock. Every wait and every elapsed-time measurement goes
// through here so that QUILLON_TIME_SCALE can shrink them:
//   scale > 0: a wait of N ms sleeps N*scale real ms, and ticks run 1/scale
//              times faster than real time, so measured durations stay in
//              program milliseconds;
//   scale = 0: waits return at once and advance a virtual clock by N ms, so
//              loops that wait for a deadline still reach it.
// The simulator uses the same clock for busy times and power-on delays.
#include <cstdint>
#include <ctime>
#include <functional>

namespace qp {

void SleepMs(uint32_t milliseconds);

// Milliseconds since the process started, on the program's clock.
uint64_t TickMs();

// The time scale in force (read once from QUILLON_TIME_SCALE; default 1).
double TimeScale();
void SetTimeScaleForTesting(double scale);

// The real length of a window timer's period or a delayed call of the
// operator window that the program gives as `milliseconds`: scaled like
// SleepMs, at least 1 ms (scale 0 runs them as often as the event loop turns).
uint32_t RealIntervalMs(uint32_t milliseconds);

// A thread's own clock on the virtual clock (scale 0). Inside the scope the
// thread's waits move only its own time, which starts where the thread that
// handed it the work stood (`ThreadClockStart()` taken there); the program's
// time (what threads outside any scope read) is the latest time any thread
// has reached. So slots that wait side by side take, each and all together,
// what the slowest of them takes, as on a real line, and no thread's wait
// moves another's deadline. Outside a scope a wait moves the program's time,
// as before. With a scale above 0 (real waits) the scope changes nothing.
// The worker pool opens one per worker, the page's scan threads one each.
uint64_t ThreadClockStart();
class ThreadClockScope {
public:
    explicit ThreadClockScope(uint64_t start);
    ~ThreadClockScope();
    ThreadClockScope(const ThreadClockScope&) = delete;
    ThreadClockScope& operator=(const ThreadClockScope&) = delete;
};

// Observer of every SleepMs call (tests count retries and waits). Pass an
// empty function to remove it.
void SetSleepObserver(std::function<void(uint32_t)> observer);

// Calendar time, as the platform's local-time and system-time calls give it.
struct CalendarTime {
    int year, month, day, hour, minute, second, milliseconds, dayOfWeek;
};
CalendarTime LocalTimeNow();
CalendarTime UtcTimeNow();

}  // namespace qp
