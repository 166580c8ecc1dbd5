#pragma once
// The Set Param page's parameter-file writer: the page's controls and the
// members it names into the parameter file (the "Path:" edit), the tool
// settings file ("General Info" TestStation, IniFilePath) and the
// serial-number file (the rule), each file in one settings transaction.
//
// The key table below is the reference layout of param.ini as this page
// writes it: every key after the flash record's rescale, in write order, with
// its section, value, condition and whether it is written only when absent.
// "Absent" is decided on the transaction's fresh read: the key read into 255
// characters, trimmed, is empty (so a blank value counts as absent).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/production/ControlPage.h"

namespace settings {

// Control ids the writer reads (dialog 106).
namespace writer_ids {
inline constexpr int kPathEdit = 1223, kTotalCapacity = 1219, kFlash = 1535, kDeviceType = 1536,
                     kIndustrialSpec = 1569, kBoardType = 1891, kPutThermalSensor = 1543, kOnlyDoIsp = 1533,
                     kUseSameSerial = 1534, kCheckSelfBurnInTable = 1570, kUsePartialSize = 1641,
                     kSmartC4 = 1573, kSmartC7 = 1574, kSmartC2 = 1578, kSmart01 = 1582, kResetSmart = 1575,
                     kMaxBadPercent = 1519, kFixedTemperature = 1566, kMaxTemperature = 1933,
                     kFlashInterface = 1557, kCheckKeepRdt = 1579, kMaxCapacity = 1558, kMinCapacity = 1562,
                     kCeMapEnable = 1901, kDevSlpEnable = 1581, kFirmwareName = 1235, kRdtMaxBadPercent = 1556,
                     kSkipSdr = 1576, kRdtEraseFail = 1563, kRdtProgramFail = 1564, kRdtReadFail = 1565,
                     kRdtEraseCount = 1215, kRdtProgramCount = 1931, kRdtReadCount = 1932, kTestingCycle = 1602,
                     kLoopEdit = 1600, kSlcTestingCycle = 1607, kSlcLoopEdit = 1609, kEccThreshold = 1537,
                     kSlcEccThreshold = 1555, kPretest = 1893, kSataSsc = 1580, kCe0 = 1906, kCe8 = 1915;
}  // namespace writer_ids

// The 39 capacities (GB) of "Maximum capacity" and "Minimum capacity", in list order.
const std::vector<int>& ParamCapacityList();

// The page's flash record (type name, maker name, capacity in MB, count, ID text).
struct ParamFlashRecord {
    std::string typeName, makerName;
    uint32_t capacityMb = 0;
    uint32_t count = 0;
    std::string idText;
};

// The page members the writer reads, and the two it changes (DDR size, flash record).
struct ParamWriteInput {
    int station = 1;
    std::string workingOrder, modelName;          // the callers' trimmed edits 1216, 1217
    production::SnRule sn;                        // start, end, mask, length, add-date, date type
    std::string controllerType = "MV5180";
    std::string mpBinPath, rdtBinPath;
    std::string formFactor;
    int sataSpeed = 0;
    int ddrSizeMb = 0;                            // 0 is written (and kept) as 32
    int ssdSizeGb = 0;
    bool burnInMark = false;
    bool selfBurnInPretest = false;
    ParamFlashRecord flash;                       // rebuilt from the Flash combo, then rescaled
    // Positions the loader kept for the combos taken by position (by control
    // id), written when such a combo has no selection.
    std::map<int, int> keptPositions;
};

// Candidate p (p >= 1) of the Flash combo as a flash record; capacity 0 when unknown.
using FlashCandidateMembers = std::function<ParamFlashRecord(int position)>;

enum class ParamWriteStatus { Written, FileNotWritten, FlashUnknown };
struct ParamWriteResult {
    ParamWriteStatus status = ParamWriteStatus::Written;
    std::string file;    // the file that could not be written
    std::string error;   // why (qp::LastFileError() of the failed write)
};

// The state the key table's rows read: the page, the members, and what the
// writer worked out before the table (text-looked-up positions, loop counts).
struct ParamWriteState {
    const production::ControlPage& page;
    const ParamWriteInput& in;
    std::map<int, int> position;   // combo id -> position written
    bool Checked(int id) const { return page.Control(id).checked; }
    int At(int id) const { return position.at(id); }
    bool StationIn(std::initializer_list<int> stations) const;
};

enum class ParamKeyWhen {
    Always,
    WhenAbsent,      // `gate` (of the same section) absent
    WhenEmptyOrZero, // `gate` reads "" or "0" (40 characters, not trimmed)
};

struct ParamKeyRow {
    const char* section;    // nullptr: the station section
    const char* key;
    std::string (*value)(const ParamWriteState&);
    bool (*condition)(const ParamWriteState&);   // nullptr: always
    ParamKeyWhen when;
    const char* gate;       // the key whose absence decides (the row's own or its group's first)
};

// The keys written after the rescale, in write order.
const std::vector<ParamKeyRow>& ParamKeyTable();

// The number of "SSD Total Capacity(Physical)" in MB: "GB" x 1024, else "TB"
// x 1048576, else "MB" (unit found in that order, case-sensitive); 0 without a unit.
uint32_t TotalCapacityMb(const std::string& text);
// The CE mask of the 16 CE boxes, "%X".
std::string CeMaskText(const production::ControlPage& page);
// The position of a combo's shown text in its own list, selecting it; entry
// 0 (selected) when the text is not an entry.
int SelectByText(production::PageControl& combo);
// The text a combo shows (typed, or its selected entry).
std::string ComboShownText(const production::PageControl& combo);

// Writes the three files. Shows "Flash Unknown !!" (and returns FlashUnknown)
// when the flash capacity is 0, after TestStation, IniFilePath, the rule and
// "General Info" WorkingNo, ModelName and MaxCurrent are written. Stops at the
// first file that could not be written.
ParamWriteResult WriteParamFile(production::ControlPage& page, ParamWriteInput& in,
                                const FlashCandidateMembers& candidate);

}  // namespace settings
