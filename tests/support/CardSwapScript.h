#pragma once
// Swaps tester cards after a given number of polls: every SleepMs of the
// poll interval counts as one poll, and the steps due after that poll run
// (a card pulled or inserted, a program-wide value changed). Waits are exact
// at QUILLON_TIME_SCALE=0 because they follow the polls, not the clock.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/World.h"

namespace qtest {

class CardSwapScript {
public:
    explicit CardSwapScript(uint32_t pollMs);
    ~CardSwapScript();
    CardSwapScript(const CardSwapScript&) = delete;
    CardSwapScript& operator=(const CardSwapScript&) = delete;

    // After poll `afterPolls` (from 1), run `step`.
    CardSwapScript& Then(int afterPolls, std::function<void()> step);
    // After poll `afterPolls`, the card of tester `disk` leaves or returns.
    CardSwapScript& Swap(int afterPolls, std::shared_ptr<sim::World> world, uint32_t disk, bool present);
    int Polls() const;

private:
    void OnSleep(uint32_t ms);

    struct Step {
        int afterPolls;
        std::function<void()> run;
    };
    uint32_t pollMs_;
    mutable std::mutex mutex_;
    int polls_ = 0;
    std::vector<Step> steps_;
};

}  // namespace qtest
