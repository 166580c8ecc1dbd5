#pragma once
// The program-wide values. They start empty (or with their fixed start value)
// and are filled by the application start-up and the production page; worker
// threads read them. Every value here is safe to read and write from any
// thread: texts and tables copy under their own lock, flags are atomic.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// One text shared between threads.
class SyncText {
public:
    SyncText() = default;
    explicit SyncText(std::string_view text) : text_(text) {}
    SyncText(const SyncText&) = delete;
    SyncText& operator=(const SyncText&) = delete;

    std::string Get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void Set(std::string_view text) {
        std::lock_guard lock(mutex_);
        text_.assign(text);
    }
    void Clear() { Set({}); }
    bool Empty() const {
        std::lock_guard lock(mutex_);
        return text_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// A per-slot text array: entry slot-1 for slots 1..N. Each entry has its own
// lock, so a slot's worker writing its entry never waits for another slot.
// Indexes outside the array read as "" and are not written.
template <std::size_t N>
class SlotTextTable {
public:
    static constexpr std::size_t kSize = N;

    std::string Get(std::size_t index) const {
        if (index >= N) return {};
        std::lock_guard lock(entries_[index].mutex);
        return entries_[index].text;
    }
    bool Set(std::size_t index, std::string_view text) {
        if (index >= N) return false;
        std::lock_guard lock(entries_[index].mutex);
        entries_[index].text.assign(text);
        return true;
    }
    void Fill(std::string_view text) {
        for (std::size_t i = 0; i < N; ++i) Set(i, text);
    }
    void Clear() { Fill({}); }
    constexpr std::size_t size() const { return N; }

private:
    struct Entry {
        mutable std::mutex mutex;
        std::string text;
    };
    std::array<Entry, N> entries_;
};

// A byte per drive number, each read and written atomically. Indexes outside
// the array read as 0 and are not written.
template <std::size_t N>
class SlotFlagTable {
public:
    static constexpr std::size_t kSize = N;

    uint8_t Get(std::size_t index) const {
        return index < N ? flags_[index].load(std::memory_order_relaxed) : 0;
    }
    bool Set(std::size_t index, uint8_t value) {
        if (index >= N) return false;
        flags_[index].store(value, std::memory_order_relaxed);
        return true;
    }
    void Clear() {
        for (auto& flag : flags_) flag.store(0, std::memory_order_relaxed);
    }
    constexpr std::size_t size() const { return N; }

private:
    std::array<std::atomic<uint8_t>, N> flags_{};
};

// A signed int per slot, each read and written atomically. Indexes outside
// the array read as `outside` and are not written.
template <std::size_t N>
class SlotIntTable {
public:
    static constexpr std::size_t kSize = N;

    explicit SlotIntTable(int32_t start = 0, int32_t outside = 0) : outside_(outside) { Fill(start); }
    int32_t Get(std::size_t index) const {
        return index < N ? values_[index].load(std::memory_order_relaxed) : outside_;
    }
    bool Set(std::size_t index, int32_t value) {
        if (index >= N) return false;
        values_[index].store(value, std::memory_order_relaxed);
        return true;
    }
    void Fill(int32_t value) {
        for (auto& entry : values_) entry.store(value, std::memory_order_relaxed);
    }
    constexpr std::size_t size() const { return N; }

private:
    std::array<std::atomic<int32_t>, N> values_{};
    int32_t outside_;
};

constexpr std::size_t kSlotCount = 48;        // per-slot text arrays
constexpr std::size_t kDriveNumberCount = 25;  // drive numbers 0..24

// Paths of the current parameter files (".\param.ini", ".\paramFDB.ini").
extern SyncText ParamIniPath;
extern SyncText ParamFdbIniPath;
// The working folder with a trailing backslash.
extern SyncText WorkDirPrefix;

// Transport mode: 1 bridge or SATA-port mode, 0 tester mode (start value 1).
extern std::atomic<uint8_t> UsbBridgeMode;
// SATA-port mode (start value 0).
extern std::atomic<uint8_t> SataPortMode;
// 1: drive n answers through ATA pass-through; 0: through SAT blocks.
extern SlotFlagTable<kDriveNumberCount> PortAtaPassThrough;

// Result code text and drive serial number of each slot (index slot-1).
extern SlotTextTable<kSlotCount> SlotResultCodeTable;
extern SlotTextTable<kSlotCount> SlotSerialNumberTable;

// PC identity in run-log and folder names (MAC without colons, or the computer name).
extern SyncText PcIdentity;
// Bad-block limit texts of the LaterBad Result and RDT Result pages.
extern SyncText LaterBadLimitText;
extern SyncText RdtBadLimitText;
// Set by those pages while their worker runs the scan / the RDT log read.
extern std::atomic<uint8_t> LaterBadResultActive;
extern std::atomic<uint8_t> RdtResultActive;
// The work order of the run.
extern SyncText WorkOrderText;
// Set by Start in auto-run mode.
extern std::atomic<bool> AutoRunActive;

// Per-slot state of a run (index slot-1, like the text tables above).
// SlotStatusTable: -1 reset (ready for a drive), 0 error, 1 pass, 2 testing,
// 4 empty slot; start value -1, indexes outside read as -1.
extern SlotIntTable<kSlotCount> SlotStatusTable;
// The index (+1) of a disk that arrived in a reset slot; 0 none. Written by
// device arrival, read by the auto-run jobs (which leave it as it is).
extern SlotIntTable<kSlotCount> ReplugDeviceTable;
// Set by a failing job when [RD Debug] "StopIfFail" is 1; cleared by Start.
extern std::atomic<bool> StopAllSlots;

// The card-wait runs (job modes 6 to 9) and their scan dialog.
// CardSwapActive: 0 ends the waits of modes 7 and 9; the scan dialog hides
// itself while it is 3.
extern std::atomic<int32_t> CardSwapActive;
// ScanState: 2 cancels the scan dialog and ends the mode 8 runs.
extern std::atomic<int32_t> ScanState;
// ScanConfirmState: 0 not asked, 1 asked and confirmed, 2 refused.
extern std::atomic<int32_t> ScanConfirmState;
// The serial number and WWN scanned for each slot (index slot-1); the WWN is
// kept only while UseScannedWwn is set.
extern SlotTextTable<kSlotCount> ScannedSerialNumbers;
extern SlotTextTable<kSlotCount> ScannedWwns;
extern std::atomic<bool> UseScannedWwn;

// The system's version code (5 at load); only the first test page's OS name
// look-up writes it, and this system has no version record to give it.
extern std::atomic<int32_t> WindowsVersionCode;
