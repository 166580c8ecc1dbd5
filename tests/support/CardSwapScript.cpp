/*
 * Counts the sleeps of one chosen length and runs the steps registered for that count. The
 * constructor installs a sleep observer that points to this object and the destructor removes it,
 * so the script must outlive the waits it drives.
 */
#include "tests/support/CardSwapScript.h"

#include <utility>

#include "platform/Clock.h"

namespace qtest {

CardSwapScript::CardSwapScript(uint32_t pollMs) : pollMs_(pollMs) {
    qp::SetSleepObserver([this](uint32_t ms) { OnSleep(ms); });
}

CardSwapScript::~CardSwapScript() { qp::SetSleepObserver({}); }

CardSwapScript& CardSwapScript::Then(int afterPolls, std::function<void()> step) {
    std::lock_guard lock(mutex_);
    steps_.push_back({afterPolls, std::move(step)});
    return *this;
}

CardSwapScript& CardSwapScript::Swap(int afterPolls, std::shared_ptr<sim::World> world, uint32_t disk,
                                     bool present) {
    return Then(afterPolls, [world = std::move(world), disk, present] {
        world->SetDrivePresent(disk, present);
    });
}

int CardSwapScript::Polls() const {
    std::lock_guard lock(mutex_);
    return polls_;
}

void CardSwapScript::OnSleep(uint32_t ms) {
    if (ms != pollMs_) return;
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        ++polls_;
        for (const Step& step : steps_) {
            // Only an exact match runs, so a step added for a count already passed stays idle. Due
            // steps are copied and run after the lock is released, which lets a step call Then or
            // Polls.
            if (step.afterPolls == polls_) due.push_back(step.run);
        }
    }
    for (const auto& run : due) run();
}

}  // namespace qtest
