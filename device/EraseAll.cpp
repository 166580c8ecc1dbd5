// Step E and the CE map: which chip enables the controller uses, and the
// erase of all blocks with its time budget, retries, waits and progress.
#include <bit>
#include <cmath>
#include <cstring>

#include "device/FixtureSettings.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "transport/SsdCommand.h"
#include "transport/TransportMode.h"

namespace {

// Passed to SetApKey in this file, and also slept between repeated unlock tries.
constexpr uint32_t kApKeyPauseMs = 300;
constexpr int kUnlockTries = 5;
constexpr int kEraseAttempts = 5;
constexpr uint32_t kPollingPollMs = 1000;
constexpr uint32_t kWaitPollMs = 300;
constexpr uint32_t kJumpPauseMs = 5000;
constexpr uint32_t kFinishMs = 200;
// Seconds. Replaces the computed budget when m_TestStation is 0, whatever the flash kind or size.
constexpr double kEraseAllStationBudget = 3200.0;
constexpr int32_t kProgressStep = 5;

// Card states as ReadCardState returns them. The two waits on the erase judge them differently:
// one ends only on 0x50, the other also fails at once on 0x51, 0x00 and 0xFF.
constexpr uint8_t kStateReady = 0x50;
constexpr uint8_t kStateReadyError = 0x51;
constexpr uint8_t kStateNone = 0x00;
constexpr uint8_t kStateNoAnswer = 0xFF;

// Tested as a bit, so a type such as 0x11 counts as a table build as well.
constexpr uint8_t kBuildTableBit = 0x10;
constexpr uint8_t kEraseWithoutJump = 0x21;

bool IsRdtStation(int32_t station) { return station == 1 || station == 7 || station == 9; }

// Multiplier for the base seconds. A flash kind without a case of its own gets 3, the shortest
// budget.
uint32_t BudgetFactor(uint32_t flashKind) {
    switch (flashKind) {
        case 4: return 4;
        case 2: return 5;
        case 1: return 6;
        default: return 3;
    }
}

// Base seconds by capacity: the first row that is not smaller than the drive decides. 100000 MB
// falls in the 131072 row and gives 120; anything above 1048576 gives 1920.
uint32_t BudgetBaseSeconds(uint32_t physicalSizeMb) {
    static constexpr struct {
        uint32_t sizeMb;
        uint32_t seconds;
    } kRows[] = {{32768, 30}, {65536, 60}, {131072, 120}, {262144, 240}, {524288, 480}, {1048576, 960}};
    // The rows must stay in ascending order, because the first match wins.
    for (const auto& row : kRows)
        if (physicalSizeMb <= row.sizeMb) return row.seconds;
    return 1920;
}

// The returned string is formatted with the type first and the seconds second, so a new text needs
// both placeholders in that order.
const char* CompletionFormat(uint8_t type) {
    // Comes before the switch so that the bit wins over the exact types.
    if (type & kBuildTableBit) return "Build Bad Block Table OK(%02x)- Total take %.3f sec.";
    switch (type) {
        case 0x01: return "Keep RUT OK(%02x)- Total take %.3f sec.";
        case 0x04:
        case 0x0D: return "Temp Scan OK(%02x)- Total take %.3f sec.";
        case 0x09: return "Full Erase All Block OK(%02x)- Total take %.3f sec.";
        default: return "Erase All Block OK(%02x)- Total take %.3f sec.";
    }
}

// The subtraction is unsigned: `start` must not be later than `end`, or the result becomes huge.
double SecondsBetween(uint64_t start, uint64_t end) { return static_cast<double>(end - start) / 1000.0; }

// The card-state polls of a wait on the erase carry the step's budget as
// their time-out for as long as the wait lasts.
class PollTimeoutScope {
public:
    PollTimeoutScope(CSsdCommand& command, double budgetSeconds) : command_(command) {
        // Rounded up, so a fraction of a second never shortens the time-out.
        command_.SetPollTimeoutSeconds(static_cast<uint32_t>(std::ceil(budgetSeconds)));
    }
    // Runs on every way out of a wait, early returns included. It sets 0 rather than the former
    // value, so two scopes on one command must not be nested.
    ~PollTimeoutScope() { command_.SetPollTimeoutSeconds(0); }
    PollTimeoutScope(const PollTimeoutScope&) = delete;
    PollTimeoutScope& operator=(const PollTimeoutScope&) = delete;

private:
    CSsdCommand& command_;
};

}  // namespace

// ---- the CE map -------------------------------------------------------------

bool CSsdDevice::SetCEMap(uint16_t operatorMap, uint8_t compare) {
    AddReportLine(qp::Format("Original CE Map=%x, UI CE Map=%x, Compare=%d", m_CEMap, operatorMap, compare), 1);
    // With compare 0 the operator's map replaces the current one, even when it is 0. Otherwise a 0
    // on either side means no restriction and the other map stands; two set maps are ANDed, so
    // 0x000F with 0x0003 gives 0x0003.
    if (compare == 0) {
        m_CEMap = operatorMap;
    } else if (operatorMap != 0) {
        m_CEMap = m_CEMap != 0 ? static_cast<uint16_t>(m_CEMap & operatorMap) : operatorMap;
    }
    AddReportLine(qp::Format("Set CE Map=%x", m_CEMap), 1);
    // An empty map counts as success: nothing is sent to the controller and m_CENumber keeps its
    // former value.
    if (m_CEMap == 0) return true;
    // One chip enable per set bit: 0x0033 gives 4.
    m_CENumber = std::popcount(m_CEMap);

    uint8_t block[512] = {};
    // Low byte first: 0x1234 is sent as 34 12.
    block[0] = static_cast<uint8_t>(m_CEMap);
    block[1] = static_cast<uint8_t>(m_CEMap >> 8);
    // Stations 1, 7 and 9 take the switch from the [RDT] section, the others from [Options]. A
    // missing or non-numeric value sends 0.
    const bool rdt = IsRdtStation(m_TestStation);
    block[2] = static_cast<uint8_t>(fixture::ReadSettingInt(rdt ? "RDT" : "Options",
                                                            rdt ? "RDT_DynamicCE_En" : "AutoCapacity_DynamicCE_En", 0,
                                                            ParamFdbIniPath.Get()));
    // The option block goes out only after a successful unlock.
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    return m_pCommand->SetPreFormatOption(block);
}

// ---- the erase ------------------------------------------------------------------

bool CSsdDevice::EraseAllBlock(uint8_t eraseType, uint8_t skipJump, int32_t& progressPosition,
                               int32_t progressSpan, uint8_t polling) {
    // Returns false so that an exit can be written as one `return fail()`, with the report written
    // exactly once.
    auto fail = [&]() {
        WriteErrorReport();
        return false;
    };
    auto failWith = [&](const char* code, std::string message) {
        m_ErrorCode = code;
        m_ErrorMessage = std::move(message);
        return fail();
    };
    // An empty message leaves m_ErrorMessage as it stands, which keeps the text of the call that
    // failed.
    auto failLettered = [&](std::string message) {
        ApplyStepLetter('E');
        if (!message.empty()) m_ErrorMessage = std::move(message);
        return fail();
    };
    const bool buildTable = (eraseType & kBuildTableBit) != 0;

    AddReportLine(qp::Format("Do EraseAll Block, Type=0x%02x", eraseType), 1);
    const uint64_t stepStart = qp::TickMs();
    m_StepStart = stepStart;

    // The time budget and the progress steps.
    const uint32_t factor = BudgetFactor(m_FlashKind);
    const uint32_t base = BudgetBaseSeconds(m_PhysicalSize);
    // Flash kind 2 with 262144 MB gives 5 * 240 = 1200 seconds.
    const double budget = m_TestStation == 0 ? kEraseAllStationBudget : static_cast<double>(factor * base);
    // At least one step, since the next line divides by it.
    const int32_t steps = progressSpan / kProgressStep > 0 ? progressSpan / kProgressStep : 1;
    // The steps are spread over about half of factor * base. With factor 5, base 240 and a span of
    // 30 there are 6 steps of 5 * 120 / 6 = 100 seconds. Station 0 uses this length too, not its
    // fixed budget.
    int64_t stepLength = static_cast<int64_t>(factor) * (base / 2) / steps;
    // A large span can bring the division down to 0, and advanceProgress divides by this value.
    if (stepLength < 1) stepLength = 1;

    // One wait's progress: a step of 5 each time another step length passed.
    int32_t stepNumber = 1;
    int32_t consumed = 0;
    // Moves at most one step per call. With a step length of 100 the steps fall due at 100, 200,
    // 300 seconds and so on. The strict comparison with progressSpan holds back the last one: a
    // span of 30 shows 5 steps and stops at 25.
    auto advanceProgress = [&](double elapsedSeconds) {
        const int64_t whole = static_cast<int64_t>(elapsedSeconds);
        if (whole / (stepLength * stepNumber) >= 1) {
            ++stepNumber;
            consumed += kProgressStep;
            if (consumed < progressSpan) {
                progressPosition += kProgressStep;
                ShowProgressPosition(progressPosition);
            }
        }
    };

    // The erase result of the card-state record: LBA low.
    const bool tester = CurrentTransportMode() == TransportMode::Tester;
    // The byte sits at another index of the record under the tester transport. It is read only
    // after a poll has returned 0x50.
    auto eraseResult = [&]() { return m_CardState[tester ? 12 : 7]; };

    bool unlocked = false;
    for (int attempt = 0; attempt < kUnlockTries && !unlocked; ++attempt) {
        unlocked = SetApKey(true, kApKeyPauseMs);
        if (!unlocked) qp::SleepMs(kApKeyPauseMs);
    }
    // Without the unlock no erase command is sent at all.
    if (!unlocked) return failLettered("Issue AP_Key Command Failed, before EraseAllBlock Command.");

    // Polling wait: 1 done (result in `result`), 0 the step failed.
    auto pollingWait = [&](uint8_t& result) -> int {
        // Lives as long as the lambda, so each attempt sets the time-out and clears it again.
        const PollTimeoutScope longPolls(*m_pCommand, budget);
        const uint64_t start = qp::TickMs();
        // Each wait measures its own time, so the step counters start over with it.
        stepNumber = 1;
        consumed = 0;
        double elapsed = 0.0;
        for (;;) {
            qp::SleepMs(kPollingPollMs);
            m_pCommand->KeepAlive();
            uint8_t state = 0;
            uint32_t cylinders = 0;
            // A failed state read ends the whole step; it is not counted as an attempt to repeat.
            if (!ReadCardState(state, cylinders, true)) {
                failLettered({});
                return 0;
            }
            // Only 0x50 ends this wait as done. Other states, 0x51 among them, are logged and
            // polled again until the budget runs out.
            if (state == kStateReady) {
                result = eraseResult();
                return 1;
            }
            // Uses the time of the previous pass, so the display trails by one poll.
            advanceProgress(elapsed);
            m_StepEnd = qp::TickMs();
            elapsed = SecondsBetween(start, m_StepEnd);
            m_StepSeconds = elapsed;
            AddReportLine(qp::Format("     %.3f sec. status:0x%02x", elapsed, state), 1);
            if (elapsed > budget) {
                failWith("F_E04", "EraseAllBlock Timeout");
                return 0;
            }
        }
    };

    bool erased = false;
    // An attempt is repeated when the command was refused, or when a polling wait ended with a
    // non-zero result byte. A time-out or a failed state read leaves the method instead.
    for (int attempt = 1; attempt <= kEraseAttempts && !erased; ++attempt) {
        const bool accepted = m_pCommand->EraseAllBlock(eraseType, polling != 0) == 1;
        if (!accepted && m_pCommand->LastCommandMayHaveRun()) {
            // No answer: the erase may be running still. Sending it again
            // would start a second one over the first.
            AddReportLine(qp::Format("     - EraseAllBlock got no answer, OS LastError : [ %u ]; not sent again",
                                     unsigned(m_pCommand->LastError())),
                          1);
            return failWith("F_E03", qp::Format("Issue EraseAllBlock Command Failed, Mode=0x%02x", eraseType));
        }
        if (accepted) {
            // Without polling, acceptance is enough to leave the loop; the wait further down
            // judges the outcome, and no new erase follows from it.
            if (polling == 0) {
                erased = true;
            } else {
                uint8_t result = 0;
                // pollingWait has already written the error report, hence the plain return.
                if (pollingWait(result) == 0) return false;
                erased = result == 0;
            }
        }
        if (!erased && attempt < kEraseAttempts) AddReportLine("Erase all block - Retry!!", 1);
    }
    if (!erased) return failWith("F_E03", qp::Format("Issue EraseAllBlock Command Failed, Mode=0x%02x", eraseType));

    // The wait for an erase sent without polling. It polls every 300 ms, sends no KeepAlive and
    // treats the failure states as final.
    if (polling == 0) {
        const PollTimeoutScope longPolls(*m_pCommand, budget);
        const uint64_t start = qp::TickMs();
        stepNumber = 1;
        consumed = 0;
        double elapsed = 0.0;
        for (;;) {
            qp::SleepMs(kWaitPollMs);
            uint8_t state = 0;
            uint32_t cylinders = 0;
            if (!ReadCardState(state, cylinders, true)) return failLettered({});
            if (state == kStateReady) break;
            if (state == kStateReadyError)
                return failWith("F_E03", buildTable ? "Build Bad Block Table Failed , Card State Is 0x51"
                                                    : "EraseAllBlock Failed , Card State Is 0x51");
            if (state == kStateNone) return failWith("F_E03", "EraseAllBlock Fail , Card State Is 0x00");
            if (state == kStateNoAnswer) return failWith("F_E03", "EraseAllBlock Fail , Card State Is 0xFF");
            advanceProgress(elapsed);
            m_StepEnd = qp::TickMs();
            elapsed = SecondsBetween(start, m_StepEnd);
            m_StepSeconds = elapsed;
            if (elapsed > budget) return failWith("F_E04", "EraseAllBlock Timeout");
        }
    }

    // An erase restarts the controller's view of the flash: back to the boot
    // code when asked, and the vendor commands opened again.
    if (!buildTable && eraseType != kEraseWithoutJump) {
        // A non-zero skipJump drops only the jump; the unlock below still takes place.
        if (skipJump == 0 && !JumpToBoot(kJumpPauseMs))
            return failLettered("After Erase All, Jump to Boot Code Failed !!");
        // One more try after a pause before the step is given up.
        if (!SetApKey(false, kApKeyPauseMs)) {
            qp::SleepMs(kApKeyPauseMs);
            if (!SetApKey(false, kApKeyPauseMs)) return failLettered("AP-Key Failed, after EarseAll-ISPJump.");
        }
    }

    qp::SleepMs(kFinishMs);
    m_StepEnd = qp::TickMs();
    // Counted from the start of the method, so it covers unlocking, retries and the jump, and
    // replaces the time stored by the wait.
    m_StepSeconds = SecondsBetween(stepStart, m_StepEnd);
    AddReportLine(qp::Format(CompletionFormat(eraseType), eraseType, m_StepSeconds), 0);
    return true;
}
