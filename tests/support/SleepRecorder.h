#pragma once
// Records every SleepMs call for the time of a test (retry counts, waits).
#include <cstdint>
#include <mutex>
#include <vector>

namespace qtest {

class SleepRecorder {
public:
    SleepRecorder();
    ~SleepRecorder();
    SleepRecorder(const SleepRecorder&) = delete;
    SleepRecorder& operator=(const SleepRecorder&) = delete;

    std::vector<uint32_t> Sleeps() const;
    uint64_t TotalMs() const;

private:
    mutable std::mutex mutex_;
    std::vector<uint32_t> sleeps_;
};

}  // namespace qtest
