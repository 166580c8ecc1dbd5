#pragma once
// Slot identify: the short description of the drive in each mapped slot
// (size, model, serial number, firmware revision) that Scan shows on the
// slot's status box, and the longer engineering description of the
// elapsed-time button. Each slot's text is built on a worker thread of its
// own with its own device object, into the slot's record; the page's 500 ms
// timer takes a ready text and shows it. The texts are pure functions of the
// drive's bytes, so they are tested without a drive.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace production {

// One slot's record (slot n in record n - 1).
struct SlotIdentifyRecord {
    uint8_t deviceIndex = 0;   // the slot's drive (mapping index + 1); 0 none
    uint8_t textReady = 0;     // a new text waits to be shown
    uint8_t fullView = 0;      // the size text includes the system information
    std::string displayText;   // parts separated by "*", at most 511 characters
};

// The 48 records under one lock. A thread works on a copy and hands it back
// whole with the text-ready flag set last; a copy from before the last
// clearing (an older Scan) is dropped.
class SlotIdentifyRecords {
public:
    static constexpr int kCount = 48;
    static constexpr std::size_t kTextMax = 511;

    // Empties every record; returns the new generation.
    uint64_t ClearAll();
    uint64_t Generation() const;
    SlotIdentifyRecord Get(int index) const;
    void SetDevice(int index, uint8_t deviceIndex, bool fullView);
    // Hands a finished record back (text cut to 511 characters, text ready
    // set). False when the records were cleared since `generation`.
    bool CopyBack(int index, uint64_t generation, SlotIdentifyRecord record);
    // The text of a record whose text is ready, clearing the flag; nothing
    // when none is ready.
    std::optional<std::string> TakeReadyText(int index);

private:
    mutable std::mutex m_Lock;
    std::array<SlotIdentifyRecord, kCount> m_Records{};
    uint64_t m_Generation = 0;
};

// ---- texts of the identify thread

// Which code the controller ran when the size was read.
struct RunningCodeState {
    bool boot = false, burner = false, flash = false, burnIn = false;
};

// The size part. `capacity` is the GB capacity of the product (used in the
// full view of a drive that runs its normal flash firmware).
std::string IdentifySizeText(const RunningCodeState& code, bool fullView, uint64_t sizeMb, int capacity,
                             int slotCount);
// Whether the size text needs the system information and the capacity.
bool SizeTextNeedsSystemInfo(const RunningCodeState& code, bool fullView);
// The whole identify text from 512 bytes of Identify data and the size part.
std::string IdentifyText(const uint8_t* identify512, int slotCount, const std::string& sizeText);
// The firmware revision of the Identify data (bytes 46..53), trimmed.
std::string IdentifyRevision(const uint8_t* identify512);

// ---- texts of the engineering view (the time button)

// "ROM - RDT", "ROM", "mCode" or "Boot".
std::string CodeModeText(const RunningCodeState& code);
// The "*..." parts of the SMART attributes named by the entry page: protect
// mode (key 702h), ECC errors (100h), later bad blocks (302h).
std::string SmartEntriesText(const uint8_t* smart512, const uint8_t* entries512);
// "*FW ver: ....*Date: ........." from the system-information sector.
std::string SystemInfoText(const uint8_t* systemInfo);
// The InfoBlock parts ("*Flash IF=..." to "*IC Version=..").
std::string InfoBlockText(const uint8_t* infoBlock512);
// "*Id Ver:<revision>*<flash ID less its last two characters>".
std::string IdVersionText(const std::string& revision, const std::string& flashIdText);

// ---- the threads' work (one device object each, built here)

// The identify text of `record` for the mapping entry's disk.
SlotIdentifyRecord RunSlotIdentify(SlotIdentifyRecord record);
// The engineering text.
SlotIdentifyRecord RunSlotDeviceInfo(SlotIdentifyRecord record);

}  // namespace production
