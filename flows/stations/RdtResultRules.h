#pragma once
// The texts and checks of the RDT result station that need no drive.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rdtresult {

struct CodeText {
    std::string code;
    std::string message;
};
// The code and message of a burn-in result code 17..21; none for any other
// value (the log reader's own code and message stand).
std::optional<CodeText> BurnInResultCode(int32_t resultCode);

// Whether the slot may be read at all: flash code, and on boards other than
// 8 or 16 slots the burn-in firmware.
bool RunningCodeAccepted(bool romMode, bool rdtFirmware, int32_t slotCount);

// Flags of the bad-block summary: 11 on 8 slots, 10 otherwise.
inline uint8_t SummaryFlags(int32_t slotCount) { return slotCount == 8 ? 11 : 10; }

// A failed log read with "F_T31" on 8 or 16 slots gets a bad-block summary
// as its fail label, unless ShowBinLevel and SetBin1Cap are both set on 8
// slots (the failing step's label stands).
bool RebuildsFailLabel(std::string_view code, int32_t slotCount, int32_t showBinLevel, int32_t setBin1Cap);
// The fail label's header: on 8 slots "CE:AllB/OB/RB*" (ShowAllBBCount 1)
// or "CE:OB/RB*", on 16 slots none.
std::string FailLabelHeader(int32_t slotCount, bool showAllBbCount);

// The capacity check: none for an empty text, "default" or "MaxSize" (blanks
// trimmed); otherwise the size in GB x 1024 must not exceed the physical
// size in MB. True when the drive is large enough.
bool CapacityFits(std::string_view capacityText, uint32_t physicalSizeMb);

// The pass text of the log branch: on 8 slots "Pass*" + the bin text when
// bin grading applies, else "Pass*CE:AllB/OB/RB*" or "Pass*CE:OB/RB*" + the
// summary; on 16 slots "Pass*" + the summary; otherwise "Pass".
std::string LogPassText(int32_t slotCount, bool binGrading, bool showAllBbCount, const std::string& summary,
                        const std::string& binText);
// The pass text of the table branch (8 or 16 slots).
std::string TablePassText(int32_t slotCount, const std::string& summary);

// A failing system-information code with its step letter 'x' made 'S'.
std::string WithSystemInfoLetter(std::string code);

}  // namespace rdtresult
