// Slot identify: the records, the texts and the identify and engineering work.
#include "ui/production/SlotIdentify.h"

#include <algorithm>
#include <cstdlib>

#include "device/AtaText.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Bytes.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"

namespace production {

// ---- records

uint64_t SlotIdentifyRecords::ClearAll()
{
    // The wipe and the new generation number happen under one lock, so a result started earlier
    // cannot slip into a cleared record.
    std::lock_guard lock(m_Lock);
    m_Records.fill({});
    return ++m_Generation;
}

uint64_t SlotIdentifyRecords::Generation() const
{
    std::lock_guard lock(m_Lock);
    return m_Generation;
}

// Returns a copy, so the caller can work on it without the lock; an index out of range gives a
// default record.
SlotIdentifyRecord SlotIdentifyRecords::Get(int index) const
{
    std::lock_guard lock(m_Lock);
    if (index < 0 || index >= kCount)
        return {};
    return m_Records[static_cast<std::size_t>(index)];
}

void SlotIdentifyRecords::SetDevice(int index, uint8_t deviceIndex, bool fullView)
{
    std::lock_guard lock(m_Lock);
    if (index < 0 || index >= kCount)
        return;
    // Only these two fields change; a text already stored and its ready flag stay as they are.
    SlotIdentifyRecord& r = m_Records[static_cast<std::size_t>(index)];
    r.deviceIndex = deviceIndex;
    r.fullView = fullView ? 1 : 0;
}

// Stores a finished result unless the records were cleared since the work began. A thread that
// started under generation 4 is refused once ClearAll has moved on to 5, and the newer record
// stays untouched. The text is cut to kTextMax before the lock is taken.
bool SlotIdentifyRecords::CopyBack(int index, uint64_t generation, SlotIdentifyRecord record)
{
    if (record.displayText.size() > kTextMax)
        record.displayText.resize(kTextMax);
    std::lock_guard lock(m_Lock);
    if (index < 0 || index >= kCount || generation != m_Generation)
        return false;
    record.textReady = 1;
    m_Records[static_cast<std::size_t>(index)] = std::move(record);
    return true;
}

// Hands out each stored result once: the flag drops with the first call, and later calls get
// nullopt until the next CopyBack. A ready but empty text is still returned, as an empty string.
std::optional<std::string> SlotIdentifyRecords::TakeReadyText(int index)
{
    std::lock_guard lock(m_Lock);
    if (index < 0 || index >= kCount)
        return std::nullopt;
    SlotIdentifyRecord& r = m_Records[static_cast<std::size_t>(index)];
    if (!r.textReady)
        return std::nullopt;
    r.textReady = 0;
    return r.displayText;
}

// ---- identify texts

bool SizeTextNeedsSystemInfo(const RunningCodeState& code, bool fullView)
{
    return !code.boot && code.flash && !code.burnIn && fullView;
}

// With normal firmware in full view, 244198 MB and capacity 256 give "244198 MB*238(256) GB" below
// 24 slots and "238(256) GB" from 24 on. Exactly 1024 MB still shows in MB, since the tests ask
// for more than 1024, and GB values are rounded down.
std::string IdentifySizeText(const RunningCodeState& code, bool fullView, uint64_t sizeMb, int capacity,
                             int slotCount)
{
    const auto mb = static_cast<unsigned long long>(sizeMb);
    if (code.boot)
        return qp::Format("%llu MB", mb);
    if (SizeTextNeedsSystemInfo(code, fullView)) {
        if (sizeMb > 1024 && slotCount < 24)
            return qp::Format("%llu MB*%llu(%d) GB", mb, mb / 1024, capacity);
        if (sizeMb > 1024)
            return qp::Format("%llu(%d) GB", mb / 1024, capacity);
        return qp::Format("%llu(%d) MB", mb, capacity);
    }
    if (sizeMb > 1024)
        return qp::Format("%llu GB", mb / 1024);
    return qp::Format("%llu MB", mb);
}

std::string IdentifyRevision(const uint8_t* identify512)
{
    return qp::Trim(device::AtaText(identify512, 46, 8));
}

std::string IdentifyText(const uint8_t* identify512, int slotCount, const std::string& sizeText)
{
    std::string model40 = device::AtaText(identify512, 54, 40);
    // NUL bytes become spaces, so a model field full of them counts as blank and none can end the
    // text early.
    std::replace(model40.begin(), model40.end(), '\0', ' ');
    // Eight slots show all 40 model characters in four pieces of ten; other slot counts show the
    // first 20 in two pieces.
    std::string model;
    if (qp::Trim(model40).empty())
        model.clear();   // the drive names no model
    else if (slotCount == 8)
        model = model40.substr(0, 10) + "*" + model40.substr(10, 10) + "*" + model40.substr(20, 10) + "*" +
                model40.substr(30, 10);
    else
        model = model40.substr(0, 10) + "*" + model40.substr(10, 10);
    const std::string serial20 = device::AtaText(identify512, 20, 20);
    const std::string serial = qp::Trim(serial20.substr(0, 10) + "*" + serial20.substr(10, 10));
    std::string revision;
    // Only the eight-slot layout shows a revision; otherwise it stays empty and the text ends in
    // "*".
    if (slotCount == 8) {
        revision = IdentifyRevision(identify512);
        if (revision == "SBRM03.0" || revision == "SBRM07.0")
            revision.clear();
    }
    model = qp::Trim(model);

    // A short model such as "ABC" leaves only blanks after its separators, so after trimming it
    // ends in "*" and needs no further one before the serial number. A blank model drops the
    // serial number and revision too, leaving the size alone.
    std::string text;
    if (model.empty())
        text = sizeText;
    else if (model.back() == '*')
        text = sizeText + "*" + model + serial + "*" + revision;
    else
        text = sizeText + "*" + model + "*" + serial + "*" + revision;
    if (text.size() > SlotIdentifyRecords::kTextMax)
        text.resize(SlotIdentifyRecords::kTextMax);
    return text;
}

// ---- engineering texts

std::string CodeModeText(const RunningCodeState& code)
{
    // flash is tested before burner, so a state with both set reads as ROM; "Boot" is what remains
    // when neither is set, whatever code.boot says.
    if (code.flash)
        return code.burnIn ? "ROM - RDT" : "ROM";
    if (code.burner)
        return "mCode";
    return "Boot";
}

// Entry i names what attribute i holds, so both buffers must come from the same drive. Thirty
// attributes of 12 bytes from offset 2 end at byte 361 and thirty entries of 16 bytes at 479, both
// inside 512.
std::string SmartEntriesText(const uint8_t* smart512, const uint8_t* entries512)
{
    std::string text;
    for (int i = 0; i < 30; ++i) {
        const uint8_t* attribute = smart512 + 2 + 12 * i;
        const uint8_t* entry = entries512 + 16 * i;
        if (entry[0] == 0)
            continue;
        // Low byte first: bytes 02 07 make key 0x702.
        const unsigned key = entry[8] + 256u * entry[9];
        // The raw value: bytes 5..10, little-endian; its low 32 bits are shown.
        const auto raw = static_cast<int32_t>(qp::GetLe32(attribute + 5));
        // This value is a single byte, unlike the 32-bit counts of the other two keys.
        if (key == 0x702)
            text += qp::Format("*%s = %d", "Protect Mode", static_cast<int>(attribute[5]));
        else if (key == 0x100)
            text += qp::Format("*Smart%s = %d", "Number of ECC Error", raw);
        else if (key == 0x302)
            text += qp::Format("*Smart%s = %d", "Total Later Bad Blcok Count", raw);
    }
    return text;
}

namespace {

// A character of a drive's record; a NUL byte would end the slot's text
// early, so it is left out.
std::string Chars(const uint8_t* bytes, std::initializer_list<int> offsets)
{
    std::string text;
    for (int at : offsets)
        if (bytes[at] != 0)
            text.push_back(static_cast<char>(bytes[at]));
    return text;
}

}  // namespace

// The offsets are listed in output order: the version swaps the bytes of each pair, the date does
// not. The highest offset is 360, so the buffer must hold at least 361 bytes.
std::string SystemInfoText(const uint8_t* systemInfo)
{
    return "*FW ver: " + Chars(systemInfo, {349, 348, 351, 350}) +
           "*Date: " + Chars(systemInfo, {352, 353, 354, 355, 356, 357, 358, 359, 360});
}

std::string InfoBlockText(const uint8_t* infoBlock512)
{
    const uint32_t w = qp::GetLe32(infoBlock512 + 416);
    // Bit 3 switches the value on and the low three bits add to 3: a low nibble of 0xA gives 2 + 3
    // = 5. A nibble of 8 would give 3, which the next step turns into 0, so 0 or 4 to 10 is shown.
    int writeClock = (w & 8) ? static_cast<int>(w & 7) + 3 : 0;
    if (writeClock == 3)
        writeClock = 0;
    // Two counts share this byte: 0x21 shows even=1 and odd=2.
    const uint8_t rdt = infoBlock512[415];
    std::string text = qp::Format("*Flash IF=%d*Clock=%d wClk=%d", infoBlock512[107], infoBlock512[108], writeClock);
    text += qp::Format("*RDT even=%d*RDT odd=%d", rdt & 0x0F, rdt >> 4);
    text += qp::Format("*RDT Outer=%d", infoBlock512[414]);
    text += qp::Format("*PM1 EN=%d", static_cast<int>((w >> 24) & 1));
    // Keeps 12 bits, 18 to 29, of the little-endian word at 136.
    text += qp::Format("*Cache Size=%d", static_cast<int>((qp::GetLe32(infoBlock512 + 136) >> 18) & 0xFFF));
    text += qp::Format("*Write Sequence=%d", static_cast<int>((w >> 27) & 3));
    // The top three bits of the byte: 0x60 shows as 3.
    text += qp::Format("*MarkBadLimit=%d", (infoBlock512[428] >> 5) & 7);
    text += (infoBlock512[470] & 3) ? "*IC Version=CE" : "*IC Version=CD";
    return text;
}

// Drops the last two characters of the flash ID text, so "01020304" ends as "010203". The length
// test keeps the unsigned subtraction from wrapping on a shorter text.
std::string IdVersionText(const std::string& revision, const std::string& flashIdText)
{
    const std::string id = flashIdText.size() >= 2 ? flashIdText.substr(0, flashIdText.size() - 2) : std::string();
    return "*Id Ver:" + revision + "*" + id;
}

// ---- the threads' work

namespace {

// Both callers take this snapshot only after ChkRC has succeeded.
RunningCodeState CodeOf(const CSsdDevice& device)
{
    RunningCodeState code;
    code.boot = device.m_BootMode != 0;
    code.burner = device.m_mCodeMode != 0;
    code.flash = device.m_ROMMode != 0;
    code.burnIn = device.m_RdtFirmware != 0;
    return code;
}

int SlotNumberSetting()
{
    return qp::IniReadInt("General Info", "SlotNumber", 8, kToolSettingPath);
}

uint64_t DiskSizeMb(CSsdDevice& device, int deviceIndex)
{
    const std::string link = device.Command().BoundPath(deviceIndex);
    uint8_t geometry[40] = {};
    if (link.empty() || !GetDriveGeometryEx(link, geometry))
        return 0;
    // The eight bytes at offset 24 are the disk size in bytes; 500107862016 gives 476940. A result
    // of 0 also stands for a failed query, which RunSlotIdentify uses to decide on a second try.
    return qp::GetLe64(geometry + 24) / 1024 / 1024;
}

}  // namespace

// Works on its own copy of the record and reports failures as its display text, so the caller gets
// something to show either way. The ready flag is left to CopyBack.
SlotIdentifyRecord RunSlotIdentify(SlotIdentifyRecord record)
{
    if (record.deviceIndex == 0) {
        record.displayText = "Error";
        return record;
    }
    CSsdDevice device(record.deviceIndex, 11, "", 0);
    if (!device.ChkRC(3, false, false, "", nullptr)) {
        record.displayText = "Error-Identify";
        return record;
    }
    const int slotCount = SlotNumberSetting();
    uint64_t sizeMb = DiskSizeMb(device, record.deviceIndex);
    // One more try only; a second 0 is not treated as an error and shows as a size of 0.
    if (sizeMb == 0) {
        sizeMb = DiskSizeMb(device, record.deviceIndex);
        DebugTrace("Reget disk size");
    }
    const RunningCodeState code = CodeOf(device);
    int capacity = 0;
    // The extra drive command is sent only when the size text will show a capacity; otherwise
    // capacity stays 0 and goes unused.
    if (SizeTextNeedsSystemInfo(code, record.fullView != 0)) {
        if (!device.GetSystemInfo()) {
            record.displayText = "Error-SysInfo";
            return record;
        }
        // A set size wins over the drive's own: "480" shows 480, while an empty setting or "0"
        // falls back to SelectCapacity.
        const std::string set =
            qp::Trim(qp::IniReadString("Options", "SetSSDSize", "", 20, ParamIniPath.Get()));
        capacity = (set.empty() || set == "0") ? static_cast<int>(device.SelectCapacity()) : std::atoi(set.c_str());
    }
    const std::string sizeText = IdentifySizeText(code, record.fullView != 0, sizeMb, capacity, slotCount);
    uint8_t identify[512] = {};
    if (!device.GetIdentifyData(identify, UsbBridgeMode.load() != 0)) {
        record.displayText = "Error-Identify";
        return record;
    }
    record.displayText = IdentifyText(identify, slotCount, sizeText);
    return record;
}

// Builds the engineering text piece by piece and stops at the first failing read. What was
// gathered so far is kept with the error at its end, for example "ROM*Err-SMART".
SlotIdentifyRecord RunSlotDeviceInfo(SlotIdentifyRecord record)
{
    if (record.deviceIndex == 0) {
        record.displayText = "Error";
        return record;
    }
    CSsdDevice device(record.deviceIndex, 11, "", 0);
    uint8_t identify[512] = {};
    if (!device.ChkRC(4, false, false, "", identify)) {
        record.displayText = "Err-Mode";
        return record;
    }
    const std::string revision = IdentifyRevision(identify);
    // Checked after ChkRC, so a drive that does not answer shows "Err-Mode" whatever the slot
    // count is.
    if (SlotNumberSetting() != 8) {
        record.displayText = "Err-SlotNo is 8";
        return record;
    }
    const RunningCodeState code = CodeOf(device);
    std::string text = CodeModeText(code);
    // Captures by reference, so each call ends the text as it stands at that moment.
    auto finish = [&](const char* ending) {
        record.displayText = text + ending;
        return record;
    };
    // SMART data and the info block are read only under normal firmware; burn-in, boot and burner
    // code skip both.
    const bool normalFirmware = code.flash && !code.burnIn;
    if (normalFirmware) {
        uint8_t smart[512] = {};
        uint8_t entries[512] = {};
        if (!device.ReadSmartData(smart) || !device.ReadSmartEntry(entries))
            return finish("*Err-SMART");
        text += SmartEntriesText(smart, entries);
    }
    if (!device.CompareFlashIDWithIni(false, false))
        return finish("*Err-ID");
    if (!device.GetSystemInfo())
        return finish("*Err-SysInfo");
    text += SystemInfoText(device.m_SystemInfoBuffer);
    if (normalFirmware) {
        uint8_t infoBlock[512] = {};
        if (!device.AccessInfoBlockRaw(infoBlock, false, 0))
            return finish("*Err-InfoBlk");
        text += InfoBlockText(infoBlock);
    }
    // Uses m_FlashIdText only here, after CompareFlashIDWithIni has succeeded; keep that order
    // when moving steps.
    text += IdVersionText(revision, device.m_FlashIdText);
    return finish("");
}

}  // namespace production
