#pragma once
// The Set Param page's rules for turning stored parameter-file values into
// list positions and texts, and Save's checks, without the page: what the
// loader selects for a firmware-version character, a form-factor text, a
// capacity, a ratio or a temperature, the CE map's boxes, and the
// parameter-file copies of Save, Save as and Create Ini.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings::paramload {

// The entry of a firmware-version combo for one character of
// ISP_CodeVersion: 'A'-'Z' and 'a'-'z' 10..35, '0'-'9' 0..9, '.' 36. Any
// other character has no entry: the combo is left as it is.
std::optional<int> FwVersionEntry(char c);

// The "Device Type" entry whose form-factor text `ssdSize` begins with
// (without regard to case), in the order "2.5 Lite" 10, "2.5" 0, "1.8" 1,
// "M.2" 6, "CFast" 3, "mSATA" 4, "BGA_NAND_uSSD" 5; anything else 2 (Module).
int DeviceTypeEntry(std::string_view ssdSize);

// The "SSD Total Capacity(Physical)" text of a size in MB: "%dTB" from
// size / 1048576 when that is at least 1, else "%dGB" from size / 1024.
// Size 0: nothing (the edit is left as it is).
std::optional<std::string> CapacityText(uint32_t sizeMb);

// A ratio list position from a stored text: the decimal value read as
// unsigned, at most `limit`; an empty text gives 0.
int RatioEntry(std::string_view text, uint32_t limit);

// "RDT Max Bad Block Percent": the ratio r (not empty, not "0") selects r + 1
// (at most 100); otherwise entry 1 ("Auto") when the auto flag is 1, else 0.
int RdtPlaneRatioEntry(std::string_view ratio, int autoFlag);

// A temperature combo: neither empty nor "255" (any case) selects the
// position the text names (which may lie outside the list: no selection);
// otherwise 0.
int TemperatureEntry(std::string_view text);

// The CE map ("Options" CHCEMap, hexadecimal): nothing for "" and "0",
// else the sixteen CE boxes' bits (CE i = bit i).
std::optional<uint16_t> CeMapBits(std::string_view text);

// ---- Save's checks
inline constexpr const char* kCe0Message = "CH0 CE0 should be checked!!!";
inline constexpr const char* kLoopMessage = "RDT Loop > 30!!!";

// The loop total of the two cycle edits (each counted when its box is
// checked; atoi of the trimmed text) is above 30 taken as unsigned, so a
// negative count is refused too.
bool LoopTotalRefused(bool cycleChecked, std::string_view cycleText, bool slcChecked, std::string_view slcText);

// ---- parameter-file copies

// Whether two program paths name one file (after the path mapping, through
// links and either spelling); a file that does not exist yet is compared by
// the path it would have.
bool SameParamFile(std::string_view a, std::string_view b);

// A file beside `target` that does not exist yet, for a parameter file
// written fresh before it replaces the target; removed when the object goes
// unless it was moved over the target.
class FreshParamFile {
public:
    explicit FreshParamFile(std::string targetProgramPath);
    ~FreshParamFile();
    FreshParamFile(const FreshParamFile&) = delete;
    FreshParamFile& operator=(const FreshParamFile&) = delete;

    // The program path to write (beside the target, in its folder).
    const std::string& Path() const { return m_Path; }
    // Puts the written file over the target (the whole file replaced
    // durably); false, with the target as it was, when that failed.
    bool ReplaceTarget();

private:
    std::string m_Target;
    std::string m_Path;
};

}  // namespace settings::paramload
