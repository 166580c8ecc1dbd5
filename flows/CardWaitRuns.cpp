// The card-wait runs of modes 6 to 9 and the scan dialog's checks. They run
// no station procedure: they watch the slot's card and re-colour the slot.
#include <algorithm>
#include <mutex>
#include <utility>

#include "device/SsdDevice.h"
#include "flows/CardWait.h"
#include "flows/SlotTestJob.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"

namespace {

// Carries one slot through its card-wait mode: RunCardWait opens the device, hands control to the
// look, swap or scan routine, and learns from its answer whether the slot may lose power. The look
// and swap routines pick colours from the slot's entry in SlotStatusTable. A scan also shares the
// run flags, ScanState and ScanConfirmState with the jobs of other slots, and takes turns with
// them under the cardWait lock. The asker has to be installed before a scan reaches its dialog.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

constexpr uint32_t kBlack = Rgb(0, 0, 0);
constexpr uint32_t kWhite = Rgb(255, 255, 255);
constexpr uint32_t kRed = Rgb(255, 0, 0);
constexpr uint32_t kBlue = Rgb(0, 100, 255);
// Red sits in the low byte: (255, 165, 0) packs to 0x00A5FF.
constexpr uint32_t kOrange = Rgb(255, 165, 0);
constexpr uint32_t kFailedPink = Rgb(255, 100, 100);
constexpr uint32_t kPassedGreen = Rgb(0, 128, 0);
constexpr uint32_t kGrey = Rgb(128, 128, 128);

constexpr uint32_t kCardPollMs = 500;
constexpr uint32_t kScanWaitPollMs = 200;

// An answer outside these values matches no test below, so the waiting loops just poll again.
enum CardDetectResult : int32_t { kCardPresent = 1, kNoCard = 4, kCardTimedOut = 5 };

// A failed detect command (0) tells nothing: it is neither a drive nor an empty slot.
bool NoCard(int32_t card) { return card == kNoCard || card == kCardTimedOut; }

// SlotRunFlags entries of a scan run.
constexpr int32_t kRunWaiting = 1;
constexpr int32_t kRunScanned = 2;
constexpr int32_t kRunCancelled = 3;
constexpr int32_t kRunEnded = 4;

constexpr int32_t kScanCancelled = 2;
constexpr int32_t kConfirmAsked = 1;
constexpr int32_t kConfirmRefused = 2;

// Guards g_Asker, which may be replaced while a job is copying it.
std::mutex g_AskerMutex;
ScanSerialNumberAsker g_Asker;

}  // namespace

void SetScanSerialNumberAsker(ScanSerialNumberAsker asker) {
    std::lock_guard lock(g_AskerMutex);
    g_Asker = std::move(asker);
}

ScanSerialNumberAnswer AskScanSerialNumber(int32_t slot) {
    ScanSerialNumberAsker asker;
    {
        // The asker is copied under the lock and called after its release. The call lasts as long
        // as the dialog, and holding the lock would block SetScanSerialNumberAsker for that time.
        std::lock_guard lock(g_AskerMutex);
        asker = g_Asker;
    }
    if (!asker) return {};
    return asker(slot);
}

std::string CheckScannedSerialNumber(std::string_view text) {
    // The size counts bytes: 20 passes, 21 is refused.
    if (text.empty() || text.size() > kMaxScannedSerialLength) {
        return qp::Format("SN BarCode length(%d) is not correct, Please double check!!",
                          static_cast<int>(text.size()));
    }
    // CardWaitScan empties its own slot's entry before it asks, so a slot's former number is no
    // duplicate when the same drive is scanned again.
    for (std::size_t i = 0; i < ScannedSerialNumbers.size(); ++i) {
        const std::string scanned = ScannedSerialNumbers.Get(i);
        if (!scanned.empty() && scanned == text) {
            return "SN BarCode is Duplicate , Please double check!!";
        }
    }
    return {};
}

// Slots count from 1 and the table from 0: slot 1 reads entry 0.
int32_t CSlotTestJob::CardWaitSlotStatus() const {
    return SlotStatusTable.Get(static_cast<std::size_t>(m_Context.slot - 1));
}

void CSlotTestJob::ShowCardWaitColors(uint32_t textColor, uint32_t backgroundColor) {
    if (Board() != nullptr) Board()->SetStatusColors(textColor, backgroundColor);
}

// slotNumber is not this job's slot, which is m_Context.slot; it is the number of slots a scan run
// watches in its step 5.
void CSlotTestJob::RunCardWait(int32_t slotNumber) {
    if (!CreateDevice()) {
        EndWithoutProcedure(m_DeviceError);
        return;
    }
    bool powerOff = true;
    bool stopIfFail = false;
    switch (m_Context.mode) {
        case 6: powerOff = CardWaitLook(); break;
        case 7:
            powerOff = CardWaitSwap(true);
            // Read after the swap wait has ended, so a setting changed during the wait still
            // counts. A value of 1 keeps the slot powered, in mode 7 only.
            stopIfFail = qp::IniReadInt("RD Debug", "StopIfFail", 0, ParamIniPath.Get()) == 1;
            break;
        case 8: powerOff = CardWaitScan(slotNumber); break;
        case 9: powerOff = CardWaitSwap(false); break;
        default: return;
    }
    if (powerOff && UsbBridgeMode == 0 && !stopIfFail) PowerOffSlot();
}

// Detects once and acts only on a change: status 4 with a drive becomes 2, status 2 without one
// becomes 4. Any other pair, a failed detect included, leaves colours and status as they are, so
// repeated looks do not repaint the slot.
bool CSlotTestJob::CardWaitLook() {
    const int32_t card = DetectCard();
    const int32_t status = CardWaitSlotStatus();
    const std::size_t index = static_cast<std::size_t>(m_Context.slot - 1);
    if (card == kCardPresent && status == 4) {
        ShowCardWaitColors(kWhite, kBlue);
        if (Board() != nullptr) Board()->SetStatusText(m_SlotText);
        SetProgress(0);
        SlotStatusTable.Set(index, 2);
    } else if (NoCard(card) && status == 2) {
        ShowCardWaitColors(kRed, kBlack);
        SlotStatusTable.Set(index, 4);
    }
    return true;
}

bool CSlotTestJob::CardWaitSwap(bool waitForNewDrive) {
    // A wait ended by CardSwapActive (not by the card) leaves the slot's colours.
    bool removed = false;
    // Any nonzero CardSwapActive keeps the removal wait going, while the wait for a new drive
    // further down needs exactly 1.
    while (CardSwapActive != 0) {
        if (NoCard(DetectCard())) {
            removed = true;
            break;
        }
        qp::SleepMs(kCardPollMs);
    }
    if (!removed) return true;
    // Read once, after the removal, and used again after the insertion, so both colour changes
    // rest on the same status.
    const int32_t status = CardWaitSlotStatus();
    if (!waitForNewDrive) {
        if (status == 0 || status == 1) ShowCardWaitColors(kBlack, kGrey);
        return true;
    }
    // Status 0 gets the failed colour and 1 the passed one; a slot with another status keeps its
    // colours through the whole swap.
    if (status == 0) ShowCardWaitColors(kBlack, kFailedPink);
    if (status == 1) ShowCardWaitColors(kBlack, kPassedGreen);
    if (CardSwapActive != 1) return true;
    bool inserted = false;
    while (CardSwapActive == 1) {
        if (DetectCard() == kCardPresent) {
            inserted = true;
            break;
        }
        qp::SleepMs(kCardPollMs);
    }
    if (inserted && (status == 0 || status == 1)) {
        ShowCardWaitColors(kWhite, kBlue);
        if (Board() != nullptr) Board()->SetStatusText(qp::Format(" %d ", m_Context.slot));
        SetProgress(0);
    }
    return true;
}

// Returns false only when the closing confirm was refused, which makes RunCardWait leave the slot
// powered. The cancelled paths return true.
bool CSlotTestJob::CardWaitScan(int32_t slotNumber) {
    const std::size_t index = static_cast<std::size_t>(m_Context.slot - 1);
    SlotIntTable<kSlotCount>* flags = m_Context.runFlags;
    // Without run flags a read gives 0, which equals none of the kRun values, and a write is
    // dropped.
    const auto flag = [&] { return flags != nullptr ? flags->Get(index) : 0; };
    const auto setFlag = [&](int32_t value) {
        if (flags != nullptr) flags->Set(index, value);
    };

    // 1. Wait for a drive.
    for (;;) {
        const int32_t card = DetectCard();
        if (card == kCardPresent) {
            ShowCardWaitColors(kWhite, kBlue);
            if (Board() != nullptr) Board()->SetStatusText(m_SlotText);
            SetProgress(0);
            break;
        }
        if (NoCard(card)) SetSlotStatus(4, "", "", "");
        if (flag() == kRunCancelled) return true;
        // Leaves the loop instead of returning, because step 2 still has to set the flag and the
        // slot's status.
        if (ScanState == kScanCancelled) break;
        qp::SleepMs(kCardPollMs);
    }
    // 2. The scan was cancelled from outside.
    if (ScanState == kScanCancelled) {
        if (flag() == kRunEnded) {
            setFlag(kRunScanned);
            ShowCardWaitColors(kBlack, kOrange);
        } else {
            setFlag(kRunCancelled);
            SetSlotStatus(4, "", "", "");
        }
        return true;
    }
    // 3. The dialog, one slot at a time.
    ScannedSerialNumbers.Set(index, "");
    {
        // Held until the answer is stored, so the next job's dialog already checks its text
        // against this number.
        std::lock_guard lock(m_Context.locks->cardWait);
        ShowCardWaitColors(kBlack, kOrange);
        const ScanSerialNumberAnswer answer = AskScanSerialNumber(m_Context.slot);
        if (!answer.ok) {
            // The flag must leave kRunWaiting on this path too, or the other jobs would go on
            // waiting for this slot in step 5.
            setFlag(kRunCancelled);
            SetSlotStatus(4, "", "", "");
            return true;
        }
        ScannedSerialNumbers.Set(index, answer.serialNumber);
        if (UseScannedWwn) ScannedWwns.Set(index, answer.wwn);
    }
    // 4. Scanned: wait for the others.
    setFlag(kRunScanned);
    SetSlotStatus(-1, "Wait...", "", "");
    // 5.
    const std::size_t watched =
        static_cast<std::size_t>(std::clamp<int32_t>(slotNumber, 0, static_cast<int32_t>(kSlotCount)));
    // This job's own flag is already kRunScanned, so it does not wait for itself. The clamp keeps
    // the index inside the table: a slotNumber of -1 watches no slot.
    for (;;) {
        bool waiting = false;
        for (std::size_t i = 0; i < watched && flags != nullptr; ++i) {
            if (flags->Get(i) == kRunWaiting) waiting = true;
        }
        if (!waiting) break;
        if (ScanState == kScanCancelled) return true;
        qp::SleepMs(kScanWaitPollMs);
    }
    // 6. The first job here asks once for all slots.
    {
        std::lock_guard lock(m_Context.locks->cardWait);
        // Jobs that come later wait for the lock, find the state no longer 0 and take over the
        // first answer.
        if (ScanConfirmState == 0) {
            const qp::MessageAnswer answer = qp::ShowOperatorMessage(
                "All Serial Number have scan?", "Confirm", qp::MessageButtons::OkCancel,
                qp::MessageIcon::Question);
            ScanConfirmState = answer == qp::MessageAnswer::Cancel ? kConfirmRefused : kConfirmAsked;
        }
    }
    return ScanConfirmState != kConfirmRefused;
}
