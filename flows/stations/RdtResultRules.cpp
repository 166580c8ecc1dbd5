/*
 * Turns values the result station has already read into codes, decisions and slot texts. The
 * functions share no state and depend only on their arguments, so they can be called in any order.
 * The slot count selects most of the variants.
 */
#include "flows/stations/RdtResultRules.h"

#include <cstdlib>

#include "platform/Text.h"

namespace rdtresult {

std::optional<CodeText> BurnInResultCode(int32_t resultCode) {
    switch (resultCode) {
        case 0x11: return CodeText{"I_T52", "RDT_RESULT_FLH_TEST_TIME_OUT"};
        case 0x12: return CodeText{"I_T53", "RDT_RESULT_FLH_TEST_BB_OVER"};
        case 0x13: return CodeText{"I_T55", "RDT_RESULT_FLH_ID_ERROR"};
        case 0x14: return CodeText{"I_T55", "RDT_RESULT_FLH_ID_MISS_ERROR"};
        case 0x15: return CodeText{"I_T54", "RDT_RESULT_SYS_BlK_ERROR"};
        default: return std::nullopt;
    }
}

bool RunningCodeAccepted(bool romMode, bool rdtFirmware, int32_t slotCount) {
    // Without the ROM flag nothing is accepted, not even burn-in firmware.
    if (!romMode) return false;
    return slotCount == 8 || slotCount == 16 || rdtFirmware;
}

bool RebuildsFailLabel(std::string_view code, int32_t slotCount, int32_t showBinLevel, int32_t setBin1Cap) {
    if (code != "F_T31" || (slotCount != 8 && slotCount != 16)) return false;
    // With both settings on, 8 slots give false while 16 slots still give true.
    return !(showBinLevel != 0 && setBin1Cap != 0 && slotCount == 8);
}

std::string FailLabelHeader(int32_t slotCount, bool showAllBbCount) {
    if (slotCount != 8) return {};
    return showAllBbCount ? "CE:AllB/OB/RB*" : "CE:OB/RB*";
}

bool CapacityFits(std::string_view capacityText, uint32_t physicalSizeMb) {
    const std::string text = qp::Trim(capacityText);
    if (text.empty() || text == "default" || text == "MaxSize") return true;
    // "480" needs 491520 MB. Parsing stops at the first non-digit, so "480GB" also reads as 480,
    // and text without a number gives 0, which fits any drive.
    const uint64_t gb = std::strtoull(text.c_str(), nullptr, 10);
    return gb * 1024u <= uint64_t(physicalSizeMb);
}

std::string LogPassText(int32_t slotCount, bool binGrading, bool showAllBbCount, const std::string& summary,
                        const std::string& binText) {
    if (slotCount == 8) {
        if (binGrading) return "Pass*" + binText;
        return std::string(showAllBbCount ? "Pass*CE:AllB/OB/RB*" : "Pass*CE:OB/RB*") + summary;
    }
    if (slotCount == 16) return "Pass*" + summary;
    return "Pass";
}

std::string TablePassText(int32_t slotCount, const std::string& summary) {
    return (slotCount == 8 ? "Pass*CE:OB+OLB/RB*" : "Pass*") + summary;
}

std::string WithSystemInfoLetter(std::string code) {
    // "F_x50" becomes "F_S50"; shorter codes and other letters pass unchanged.
    if (code.size() > 2 && code[2] == 'x') code[2] = 'S';
    return code;
}

}  // namespace rdtresult
