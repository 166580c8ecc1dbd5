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
// A combo with an edit field keeps a typed text that is not (yet) one of its
// entries in `text`; otherwise `text` is empty and it shows its selected
// entry.
std::string ComboShownText(const production::PageControl& combo);
// The position of a combo's shown text in its own list, selecting it (the
// typed text goes); entry 0 when the text is not an entry.
int SelectByText(production::PageControl& combo);

// Writes the three files from the controls of a Set Param page (dialog 106). Shows "Flash Unknown !!" (and returns FlashUnknown)
// when the flash capacity is 0, after TestStation, IniFilePath, the rule and
// "General Info" WorkingNo, ModelName and MaxCurrent are written. Stops at the
// first file that could not be written.
ParamWriteResult WriteParamFile(production::ControlPage& page, ParamWriteInput& in,
                                const FlashCandidateMembers& candidate);

}  // namespace settings
