/*
 * Hooks the clock's sleep observer and appends each reported duration under a mutex, which the
 * readers share.
 */
#include "tests/support/SleepRecorder.h"

#include "platform/Clock.h"

namespace qtest {

SleepRecorder::SleepRecorder() {
    qp::SetSleepObserver([this](uint32_t ms) {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(ms);
    });
}

SleepRecorder::~SleepRecorder() { qp::SetSleepObserver({}); }

std::vector<uint32_t> SleepRecorder::Sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

uint64_t SleepRecorder::TotalMs() const {
    std::lock_guard lock(mutex_);
    // 64 bits wide, since two sleeps of 3,000,000,000 ms already exceed uint32_t.
    uint64_t total = 0;
    for (uint32_t ms : sleeps_) total += ms;
    return total;
}

}  // namespace qtest
