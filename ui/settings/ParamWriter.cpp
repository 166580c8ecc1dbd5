/*
 * Saves a settings page into three INI files in a fixed order: tool settings, serial-number rule,
 * parameter file. Each has its own transaction and commit, so a failure leaves the files committed
 * before it in place. For the last file, WriteParamFile resolves combos to list positions and the
 * Flash entry to a record, then lets the rows of kTable read both through one ParamWriteState. The
 * rows keep no state, and their order is the write order. Input and page are changed along the
 * way; WriteParamIni copies the dialog's members in beforehand and the changed ones back
 * afterwards.
 */
#include "ui/settings/ParamWriter.h"

#include "ui/settings/FlashDatabase.h"
#include "ui/settings/SetParam.h"

#include <algorithm>
#include <cmath>

#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Text.h"

namespace settings {

using enum CThirdPropertyPage::ControlId;
using production::ControlPage;
using production::PageControl;

namespace {

// Indexed directly by station number, 0 to 9, so the order is part of the file format: station 3
// writes "MP". The writer checks the range before it indexes.
constexpr const char* kTestStationTexts[] = {"EraseAll", "RDT",    "RDTResult", "MP",     "EraseMP",
                                             "QC",       "UpdateFW", "ReRDT",   "SortMP", "SortRDT"};

// Takes 64 bits so that signed and unsigned 32-bit fields can share it; the text is that of the
// value narrowed to int.
std::string Int(int64_t v) { return qp::Format("%d", static_cast<int>(v)); }
std::string Box(const ParamWriteState& s, int id) { return s.Checked(id) ? "1" : "0"; }

// The decimal number at the start of a text, as atoi reads it (wrapping).
int32_t LeadingInt(std::string_view text)
{
    // Leading blanks are skipped, then at most one sign is taken: "+-5" stops at the second sign
    // and gives 0.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Unsigned, because signed overflow would be undefined. A number too long wraps modulo 2^32
    // instead: "4294967297" becomes 1.
    uint32_t value = 0;
    // Stops at the first non-digit, so "12.5" gives 12 and a text that starts with a letter gives
    // 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    // The negation is also done unsigned, which lets "-2147483648" through: 0 minus 0x80000000 is
    // 0x80000000 again, the lowest int32_t.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// A loop edit: trimmed, empty 0, else its leading number.
int LoopCount(const ParamWriteState& s, int id)
{
    // An empty edit and one without a leading number both end as 0, so the written count does not
    // tell them apart.
    const std::string text = qp::Trim(s.page.Control(id).text);
    return text.empty() ? 0 : LeadingInt(text);
}

// Stations 1, 7 and 9 (the burn-in stations) and 3, 4 and 8 (the MP ones).
bool BurnIn(const ParamWriteState& s) { return s.StationIn({1, 7, 9}); }
bool MpLike(const ParamWriteState& s) { return s.StationIn({3, 4, 8}); }

// The tests run from strongest to weakest: a chosen pretest overrides the station. Station 9 gives
// "5" with the pretest at position 0, but "0" with it at position 2. The groups cut across BurnIn
// and MpLike: 1, 7 and 9 are all burn-in stations, yet they give "9", "1" and "5".
std::string EraseType(const ParamWriteState& s)
{
    if (s.At(kPretest) != 0)
        return "0";
    if (s.StationIn({0, 1, 4}))
        return "9";
    if (s.StationIn({8, 9}))
        return "5";
    // Stations 2, 3, 5, 6 and 7 end here, as does a number outside 0 to 9.
    return "1";
}

using R = ParamKeyRow;
constexpr ParamKeyWhen kAlways = ParamKeyWhen::Always;
constexpr ParamKeyWhen kAbsent = ParamKeyWhen::WhenAbsent;

// A value that does not depend on the page.
#define FIXED(text) [](const ParamWriteState&) -> std::string { return text; }
// The id is pasted into the lambda body rather than captured, because a row holds plain function
// pointers and only a lambda without captures converts to one.
#define BOX(id) [](const ParamWriteState& s) { return Box(s, id); }

// Each row gives section, key, value, condition, write mode and gate key. Rows that share a gate
// form a group that is filled in together or left alone: if RDT_WrRdPattern0 has a value, none of
// the six patterns is written. Where a key has two rows, as Enable_Set_Cycle and Cycle do, their
// conditions exclude each other. With the box ticked at a station that is not burn-in, neither
// applies and the file keeps its old value.
const std::vector<ParamKeyRow> kTable = {
    {"Flash Info", "Flh_Type", [](const ParamWriteState& s) { return s.in.flash.typeName; }, nullptr, kAlways, nullptr},
    {"Flash Info", "Flh_MakeCode", [](const ParamWriteState& s) { return s.in.flash.makerName; }, nullptr, kAlways, nullptr},
    {"Flash Info", "Flh_Capacity", [](const ParamWriteState& s) { return Int(s.in.flash.capacityMb); }, nullptr, kAlways, nullptr},
    {"Flash Info", "Flh_Number", [](const ParamWriteState& s) { return Int(s.in.flash.count); }, nullptr, kAlways, nullptr},
    {"Flash Info", "Flh_ID", [](const ParamWriteState& s) { return s.in.flash.idText; }, nullptr, kAlways, nullptr},
    // A count of 0 (a total below one flash) has no per-CE capacity: "0".
    {"Flash Info", "Flh_SingleCE_Capacity",
     [](const ParamWriteState& s) {
         // Both numbers are already rescaled to the total here, and the division drops the
         // remainder. A flash of 65536 MB with count 4 and a total of 262144 MB becomes count 16,
         // giving 262144 / 16 = 16384.
         return s.in.flash.count == 0 ? std::string("0") : Int(s.in.flash.capacityMb / s.in.flash.count);
     },
     nullptr, ParamKeyWhen::WhenEmptyOrZero, "Flh_SingleCE_Capacity"},
    {"Device Info", "SATASpeed", [](const ParamWriteState& s) { return Int(s.in.sataSpeed); }, nullptr, kAlways, nullptr},
    {"Device Info", "ControllerType", [](const ParamWriteState& s) { return s.in.controllerType; }, nullptr, kAlways, nullptr},
    {"Device Info", "ISP_MPBINCode", [](const ParamWriteState& s) { return s.in.mpBinPath; }, nullptr, kAlways, nullptr},
    {"Device Info", "ISP_RDTBINCode", [](const ParamWriteState& s) { return s.in.rdtBinPath; }, nullptr, kAlways, nullptr},
    {"Device Info", "SSD Size", [](const ParamWriteState& s) { return s.in.formFactor; }, nullptr, kAlways, nullptr},
    {"Device Info", "Industrial Specification", BOX(kIndustrialSpec), nullptr, kAbsent, "Industrial Specification"},
    {"Device Info", "MP_BoardType", [](const ParamWriteState& s) { return Int(s.At(kBoardType)); }, nullptr, kAlways, nullptr},
    {"Options", "Put_Thermal_Sensor", BOX(kPutThermalSensor), nullptr, kAbsent, "Put_Thermal_Sensor"},
    {"Options", "DDRSize", [](const ParamWriteState& s) { return Int(s.in.ddrSizeMb); }, nullptr, kAlways, nullptr},
    {"Options", "OnlyDoISP", BOX(kOnlyUpgradeFw), nullptr, kAbsent, "OnlyDoISP"},
    {nullptr, "SkipScanBad", FIXED("0"), BurnIn, kAbsent, "SkipScanBad"},
    {"Options", "AutoIncreseSerialNum",
     [](const ParamWriteState& s) { return std::string(s.Checked(kUseSameSn) ? "0" : "1"); }, nullptr, kAlways, nullptr},
    {"Options", "SetSSDSize", [](const ParamWriteState& s) { return Int(s.in.ssdSizeGb); }, nullptr, kAlways, nullptr},
    {"Options", "DoBurnInTest",
     [](const ParamWriteState& s) { return std::string(s.in.burnInMark && s.in.station == 5 ? "1" : "0"); }, nullptr,
     kAlways, nullptr},
    {nullptr, "Do_BurnIn_PreTest",
     [](const ParamWriteState& s) { return std::string(s.in.selfBurnInPretest ? "1" : "0"); }, BurnIn, kAlways, nullptr},
    {nullptr, "Check_RDT_Table", BOX(kSelfBurnInTable), MpLike, kAlways, nullptr},
    {"Options", "Use Partial Size", BOX(kUsePartialSize), nullptr, kAlways, nullptr},
    {"Options", "SkipBuildFAT", FIXED("1"), nullptr, kAbsent, "SkipBuildFAT"},
    {"Options", "use_polling", FIXED("0"), nullptr, kAlways, nullptr},
    {"Options", "FlashODT", FIXED("0"), [](const ParamWriteState& s) { return s.At(kDeviceType) == 10; }, kAlways, nullptr},
    {"Options", "PadODTEnable", FIXED("1"), [](const ParamWriteState& s) { return s.At(kDeviceType) == 10; }, kAlways, nullptr},
    {"Options", "PadODT", FIXED("3"), [](const ParamWriteState& s) { return s.At(kDeviceType) == 10; }, kAlways, nullptr},
    {"Options", "End_REB_Duty", FIXED("16"), [](const ParamWriteState& s) { return s.At(kDeviceType) == 10; }, kAlways, nullptr},
    {"Options", "DisableSmartC4", BOX(kSmartC4), nullptr, kAlways, nullptr},
    {"Options", "DisableSmartC7", BOX(kSmartC7), nullptr, kAlways, nullptr},
    {"Options", "DisableSmartC2", BOX(kSmartC2), nullptr, kAlways, nullptr},
    {"Options", "DisableSmart01", BOX(kSmart01), nullptr, kAlways, nullptr},
    {"Options", "AfterMpDoResetSMART", BOX(kResetSmart),
     [](const ParamWriteState& s) { return !s.Checked(kResetSmart) || MpLike(s); }, kAlways, nullptr},
    {"Options", "Scan_MaxBadPercent", [](const ParamWriteState& s) { return Int(s.At(kMaxBad)); }, nullptr, kAlways, nullptr},
    {"Options", "Temperature_Fixed", [](const ParamWriteState& s) { return Int(s.At(kFixedTemp)); }, nullptr, kAlways, nullptr},
    {"Options", "Temperature_Max", [](const ParamWriteState& s) { return Int(s.At(kMaxTemp)); }, nullptr, kAlways, nullptr},
    {"Options", "MP_EraseCheckStatus", FIXED("0"), nullptr, kAbsent, "MP_EraseCheckStatus"},
    {"Options", "AutoCapacity_Enable", FIXED("0"), nullptr, kAbsent, "AutoCapacity_Enable"},
    {"Options", "AutoCapacity_SizeArray", FIXED(""), nullptr, kAbsent, "AutoCapacity_Enable"},
    {"Options", "AutoCapacity_MaxBadPercent", FIXED(""), nullptr, kAbsent, "AutoCapacity_Enable"},
    {"Options", "EnableToggle2", [](const ParamWriteState& s) { return Int(s.At(kFlashInterface)); }, nullptr, kAlways, nullptr},
    {nullptr, "CheckBBT", BOX(kKeepRdtResult), nullptr, kAlways, nullptr},
    {"Options", "MaxCapacity",
     [](const ParamWriteState& s) { return Int(ParamCapacityList()[static_cast<std::size_t>(s.At(kMaxCap))]); },
     nullptr, kAlways, nullptr},
    {"Options", "MinCapacity",
     [](const ParamWriteState& s) { return Int(ParamCapacityList()[static_cast<std::size_t>(s.At(kMinCap))]); },
     nullptr, kAlways, nullptr},
    {"Options", "CHCEMap",
     [](const ParamWriteState& s) { return s.Checked(kCeMapEnable) ? CeMaskText(s.page) : std::string("0"); }, nullptr,
     kAlways, nullptr},
    {"Options", "DEVSLP_Enable", BOX(kDevslpEnable), nullptr, kAlways, nullptr},
    {"Options", "MPPerformance2EN", FIXED("1"), nullptr, kAlways, nullptr},
    {"Options", "Set Firmware Name", [](const ParamWriteState& s) { return qp::Trim(s.page.Control(kFwName).text); },
     nullptr, kAlways, nullptr},
    {"Security", "SecurityLevelOne", FIXED("0"), nullptr, kAlways, nullptr},
    {"RDT", "RDT_WrRdPattern0", FIXED("FFFFFFFF"), nullptr, kAbsent, "RDT_WrRdPattern0"},
    {"RDT", "RDT_WrRdPattern1", FIXED("55AA55AA"), nullptr, kAbsent, "RDT_WrRdPattern0"},
    {"RDT", "RDT_WrRdPattern2", FIXED("33cc33cc"), nullptr, kAbsent, "RDT_WrRdPattern0"},
    {"RDT", "RDT_WrRdPattern3", FIXED("66996699"), nullptr, kAbsent, "RDT_WrRdPattern0"},
    {"RDT", "RDT_WrRdPattern4", FIXED("FEDCBA98"), nullptr, kAbsent, "RDT_WrRdPattern0"},
    {"RDT", "RDT_WrRdPattern5", FIXED("12345678"), nullptr, kAbsent, "RDT_WrRdPattern0"},
    {"RDT", "SkipFLH_SortCheck_MV", FIXED("0"), nullptr, kAbsent, "SkipFLH_SortCheck_MV"},
    {"RDT", "SkipFLH_EarlyBadTest_MV", FIXED("0"), nullptr, kAbsent, "SkipFLH_SortCheck_MV"},
    {"RDT", "SkipFLH_EraseTest_MV", FIXED("0"), nullptr, kAbsent, "SkipFLH_SortCheck_MV"},
    {"RDT", "SkipFLH_ProgramTest_MV", FIXED("0"), nullptr, kAbsent, "SkipFLH_SortCheck_MV"},
    {"RDT", "SkipFLH_ReadTest_MV", FIXED("0"), nullptr, kAbsent, "SkipFLH_SortCheck_MV"},
    {"RDT", "FLH_MultiPlaneTest_MV", FIXED("0"), nullptr, kAbsent, "SkipFLH_SortCheck_MV"},
    {"RDT", "FLH_ReadRetryTest_MV", FIXED("1"), nullptr, kAbsent, "FLH_ReadRetryTest_MV"},
    {"RDT", "TimeOutLimit_MV", FIXED("0"), nullptr, kAbsent, "TimeOutLimit_MV"},
    {"RDT", "RDT_Reverse_Test", FIXED("0"), nullptr, kAbsent, "RDT_Reverse_Test"},
    {"RDT", "RDT_Plane_MaxBadBlkRatio_MV",
     [](const ParamWriteState& s) { return Int(s.At(kRdtMaxBad) >= 2 ? s.At(kRdtMaxBad) - 1 : 0); }, nullptr,
     kAlways, nullptr},
    {"RDT", "RDT_En_AutoCap_MaxBadPercent",
     [](const ParamWriteState& s) { return std::string(s.At(kRdtMaxBad) == 1 ? "1" : "0"); }, nullptr, kAlways,
     nullptr},
    {"RDT", "RDT_SLC_BLK_Ratio_MV", FIXED("0"), nullptr, kAbsent, "RDT_SLC_BLK_Ratio_MV"},
    {"RDT", "only_do_Flash", BOX(kSkipSdr), [](const ParamWriteState& s) { return !s.Checked(kSkipSdr) || BurnIn(s); },
     kAlways, nullptr},
    {"RDT", "RDT_MaxEraseBadBlkRatio", [](const ParamWriteState& s) { return Int(s.At(kRdtEraseRatio)); }, nullptr, kAlways, nullptr},
    {"RDT", "RDT_MaxProgBadBlkRatio", [](const ParamWriteState& s) { return Int(s.At(kRdtProgRatio)); }, nullptr, kAlways, nullptr},
    {"RDT", "RDT_MaxReadBadBlkRatio", [](const ParamWriteState& s) { return Int(s.At(kRdtReadRatio)); }, nullptr, kAlways, nullptr},
    {"RDT", "RDT_MaxEraseBadBlkCount", [](const ParamWriteState& s) { return s.page.Control(kRdtEraseCount).text; }, nullptr, kAlways, nullptr},
    {"RDT", "RDT_MaxProgBadBlkCount", [](const ParamWriteState& s) { return s.page.Control(kRdtProgCount).text; }, nullptr, kAlways, nullptr},
    {"RDT", "RDT_MaxReadBadBlkCount", [](const ParamWriteState& s) { return s.page.Control(kRdtReadCount).text; }, nullptr, kAlways, nullptr},
    {nullptr, "Do_RDT", FIXED("1"), BurnIn, kAlways, nullptr},
    {"RDT", "Enable_Set_Cycle", FIXED("0"), [](const ParamWriteState& s) { return !s.Checked(kTestingCycle); }, kAlways, nullptr},
    {"RDT", "Cycle", FIXED(""), [](const ParamWriteState& s) { return !s.Checked(kTestingCycle); }, kAlways, nullptr},
    {"RDT", "Enable_Set_Cycle_SLC", FIXED("0"), [](const ParamWriteState& s) { return !s.Checked(kSlcTestingCycle); }, kAlways, nullptr},
    {"RDT", "Cycle_SLC", FIXED(""), [](const ParamWriteState& s) { return !s.Checked(kSlcTestingCycle); }, kAlways, nullptr},
    {"RDT", "Enable_Set_Cycle", FIXED("1"), [](const ParamWriteState& s) { return BurnIn(s) && s.Checked(kTestingCycle); },
     kAlways, nullptr},
    {"RDT", "Cycle", [](const ParamWriteState& s) { return Int(LoopCount(s, kLoop)); },
     [](const ParamWriteState& s) { return BurnIn(s) && s.Checked(kTestingCycle); }, kAlways, nullptr},
    {"RDT", "Enable_Set_Cycle_SLC", FIXED("1"),
     [](const ParamWriteState& s) { return BurnIn(s) && s.Checked(kSlcTestingCycle); }, kAlways, nullptr},
    {"RDT", "Cycle_SLC", [](const ParamWriteState& s) { return Int(LoopCount(s, kSlcLoop)); },
     [](const ParamWriteState& s) { return BurnIn(s) && s.Checked(kSlcTestingCycle); }, kAlways, nullptr},
    {"RDT", "ECC_threshold", [](const ParamWriteState& s) { return Int(s.At(kEcc)); },
     [](const ParamWriteState& s) { return BurnIn(s) && s.At(kEcc) != 0; }, kAlways, nullptr},
    {"RDT", "SLC_ECC_threshold", [](const ParamWriteState& s) { return Int(s.At(kSlcEcc)); },
     [](const ParamWriteState& s) { return BurnIn(s) && s.At(kSlcEcc) != 0; }, kAlways, nullptr},
    {"Write_Read BurnIn", "Enable", FIXED("0"), nullptr, kAbsent, "Enable"},
    {"Write_Read BurnIn", "Loop", FIXED("1"), nullptr, kAbsent, "Enable"},
    {"Write_Read BurnIn", "SetPercent", FIXED("0"), nullptr, kAbsent, "Enable"},
    {"Write_Read BurnIn", "Percent", FIXED("0"), nullptr, kAbsent, "Enable"},
    {"Write_Read BurnIn", "SetCapacity", FIXED("1"), nullptr, kAbsent, "Enable"},
    {"Write_Read BurnIn", "Capacity", FIXED("1"), nullptr, kAbsent, "Enable"},
    {nullptr, "Pretest", [](const ParamWriteState& s) { return Int(s.At(kPretest)); }, nullptr, kAlways, nullptr},
    {nullptr, "EraseType", EraseType, nullptr, kAlways, nullptr},
    {"Other", "SATA_SSC_Enable", BOX(kSataSsc), nullptr, kAlways, nullptr},
};

#undef FIXED
#undef BOX

// The combos whose shown text is looked up in their own list.
constexpr int kByText[] = {kMaxBad, kRdtMaxBad, kRdtEraseRatio, kRdtProgRatio, kRdtReadRatio,
                           kEcc,  kSlcEcc};
// The combos taken at their selected position; `fallback` when none is
// selected and the loader kept none.
struct ByPosition {
    // Used both to find the control on the page and to look up the loader's kept position.
    int id;
    int fallback;
};

// Absent on the fresh read: 255 characters, trimmed, empty.
bool Absent(const qp::IniTransaction& t, const std::string& section, const char* key)
{
    return qp::Trim(t.ReadString(section, key, "", 255)).empty();
}

// Must be called while the transaction whose commit failed still exists, since the reason is read
// from it.
ParamWriteResult Failed(const std::string& file, const qp::IniTransaction& t)
{
    return {ParamWriteStatus::FileNotWritten, file, t.Error()};
}

}  // namespace

bool ParamWriteState::StationIn(std::initializer_list<int> stations) const
{
    // A station number outside the known range matches no list, so rows that depend on a station
    // group are then skipped.
    return std::find(stations.begin(), stations.end(), in.station) != stations.end();
}

const std::vector<int>& ParamCapacityList()
{
    // Entries are addressed by combo position, so the order must match the entries of the two
    // capacity combos. The 0 must stay last: WriteParamFile uses the last position as its
    // fallback.
    static const std::vector<int> list = {2000, 1024, 1000, 960, 896, 840, 768, 750, 720, 640, 600, 512, 500,
                                          480,  448,  420,  384, 360, 320, 300, 256, 240, 192, 180, 160, 128,
                                          120,  110,  100,  90,  64,  60,  32,  30,  28,  24,  16,  8,   0};
    return list;
}

const std::vector<ParamKeyRow>& ParamKeyTable() { return kTable; }

uint32_t TotalCapacityMb(const std::string& text)
{
    const std::string t = qp::Trim(text);
    // The scale always belongs to the unit searched for last; it starts with the one for GB, and
    // each failed search replaces both together.
    uint32_t scale = 1024;
    std::size_t unit = t.find("GB");
    if (unit == std::string::npos) {
        unit = t.find("TB");
        scale = 1048576;
    }
    if (unit == std::string::npos) {
        unit = t.find("MB");
        scale = 1;
    }
    if (unit == std::string::npos)
        return 0;
    // Only the text before the unit is parsed, and only its whole part: "512 GB" gives 512 x 1024
    // = 524288, "1.5 TB" gives 1 x 1048576. The product is 32-bit unsigned and wraps at 2^32.
    return static_cast<uint32_t>(LeadingInt(std::string_view(t).substr(0, unit))) * scale;
}

std::string CeMaskText(const ControlPage& page)
{
    unsigned mask = 0;
    // Relies on the ids running without gaps from kCe0 and from kCe8, eight each. The two runs are
    // addressed separately, so kCe8 need not follow the first run.
    for (int i = 0; i < 8; ++i) {
        if (page.Control(kCe0 + i).checked)
            mask |= 1u << i;
        if (page.Control(kCe8 + i).checked)
            mask |= 1u << (8 + i);
    }
    // Upper-case hex without prefix or padding: boxes 0 and 9 give 0x001 + 0x200, written as
    // "201"; no box gives "0".
    return qp::Format("%X", mask);
}

std::string ComboShownText(const PageControl& combo)
{
    return combo.text.empty() ? combo.SelectedText() : combo.text;
}

int SelectByText(PageControl& combo)
{
    // Taken as a copy before the combo is touched, because the typed text it may come from is
    // cleared below.
    const std::string shown = ComboShownText(combo);
    const auto found = std::find(combo.items.begin(), combo.items.end(), shown);
    // With duplicate entries the first one wins. An empty list also yields 0, so the result is not
    // proof that an entry exists.
    combo.selection = found == combo.items.end() ? 0 : static_cast<int>(found - combo.items.begin());
    // Without this, ComboShownText would go on returning the typed text instead of the entry just
    // selected.
    combo.text.clear();
    return combo.selection;
}

// Works through the files in order and returns at the first failed commit. Both page and input are
// changed even when a later step fails: typed combo texts are replaced by selections, and the
// serial rule, flash record and DDR size may be filled in or rescaled. An empty candidate function
// is allowed and is treated as no known flash.
ParamWriteResult WriteParamFile(ControlPage& page, ParamWriteInput& in, const FlashCandidateMembers& candidate)
{
    // 1. The parameter file named in the "Path:" edit.
    const std::string path = qp::Trim(page.Control(kPath).text);
    // Stands in for the section of the table rows whose section is null, so each station keeps its
    // own copy of those keys.
    const std::string stationSection = GetStationFolderName(in.station);

    // 2 and 6. The tool settings file.
    {
        qp::IniTransaction t(kToolSettingPath);
        // Guards the array access; for another station number the TestStation line is left as it
        // is in the file.
        if (in.station >= 0 && in.station <= 9)
            t.WriteString("General Info", "TestStation", kTestStationTexts[in.station]);
        t.WriteString("General Info", "IniFilePath", path);
        if (!t.Commit())
            return Failed(kToolSettingPath, t);
    }
    // 5. The serial-number rule, defaults first when no first number is set.
    if (in.sn.start.empty()) {
        // The defaults belong together: both numbers and the mask have 20 characters, matching the
        // length. They go into the caller's rule, so the dialog keeps them too. The date type is
        // left alone.
        in.sn.start = "00000000000000000001";
        in.sn.end = "99999999999999999999";
        in.sn.mask = "####################";
        in.sn.length = 20;
        in.sn.addDate = false;
    }
    {
        const std::string snFile = GetSerialNumberFilePath();
        qp::IniTransaction t(snFile);
        t.WriteString("General Info", "SerialNum", in.sn.start);
        t.WriteString("General Info", "SerialNumEnd", in.sn.end);
        t.WriteString("General Info", "SerialNumMask", in.sn.mask);
        t.WriteString("General Info", "SerialNumLength", Int(in.sn.length));
        t.WriteString("General Info", "SerialNumAddDate", in.sn.addDate ? "1" : "0");
        t.WriteString("General Info", "SerialNumDateType", Int(in.sn.dateType));
        if (!t.Commit())
            return Failed(snFile, t);
    }

    // One transaction covers all that follows for this file, so the checks for absent keys and the
    // writes based on them end in a single commit.
    qp::IniTransaction t(path);
    // 4. "General Info" of the parameter file.
    const bool maxCurrentAbsent = Absent(t, "General Info", "MaxCurrent");
    // Written before the flash is resolved, so these lines reach the file even if the flash turns
    // out to be unknown.
    t.WriteString("General Info", "WorkingNo", in.workingOrder);
    t.WriteString("General Info", "ModelName", in.modelName);
    if (maxCurrentAbsent)
        t.WriteString("General Info", "MaxCurrent", "500");

    // 7. The flash record from the Flash combo's entry.
    const PageControl& flash = page.Control(kFlash);
    // The page's own selection comes first, then the position kept by the loader, then entry 0.
    int chosen = flash.selection;
    if (chosen < 0) {
        const auto kept = in.keptPositions.find(kFlash);
        chosen = kept != in.keptPositions.end() ? kept->second : 0;
    }
    // A kept position can lie beyond the current list; it is treated as entry 0 rather than passed
    // on.
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= flash.items.size())
        chosen = 0;
    // Entry 0 stands for no flash. Its default record has capacity 0, which leads to the early
    // exit below.
    in.flash = chosen == 0 || !candidate ? ParamFlashRecord{} : candidate(chosen);
    // 8. The total capacity.
    const uint32_t total = TotalCapacityMb(page.Control(kTotalCap).text);
    // 9. Nothing more without a flash capacity.
    if (in.flash.capacityMb == 0) {
        qp::ShowOperatorMessage("Flash Unknown !!");
        // The General Info lines are still committed. If that fails, the write error is returned
        // in place of FlashUnknown.
        if (!t.Commit())
            return Failed(path, t);
        return {ParamWriteStatus::FlashUnknown, {}, {}};
    }
    // 10. The count scales with the total (single precision, truncated).
    const float ratio = static_cast<float>(total) / static_cast<float>(in.flash.capacityMb);
    const float scaled = static_cast<float>(in.flash.count) * ratio;
    // Converting a float beyond the range of uint32_t is undefined, hence the cap. Example: count
    // 4, flash 131072 MB and total 204800 MB give a ratio of 1.5625 and a scaled count of 6.25,
    // stored as 6.
    in.flash.count = scaled >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(scaled);
    // Replaced only after the ratio is taken, as the ratio needs the capacity of the flash entry
    // itself.
    in.flash.capacityMb = total;
    if (in.ddrSizeMb == 0)
        in.ddrSizeMb = 32;

    // The combo positions the table writes.
    std::map<int, int> positions;
    // This also changes the page: a typed text that is not an entry is dropped and the combo falls
    // back to entry 0, so page and file agree.
    for (int id : kByText)
        positions[id] = SelectByText(page.Control(id));
    // The temperature combos need their own lookup because an unlisted text is written as 255,
    // where SelectByText would report 0.
    for (int id : {kFixedTemp, kMaxTemp}) {
        PageControl& combo = page.Control(id);
        const std::string shown = ComboShownText(combo);
        const auto found = std::find(combo.items.begin(), combo.items.end(), shown);
        positions[id] = found == combo.items.end() ? 255 : static_cast<int>(found - combo.items.begin());
        // Has to follow the lookup, since it clears the typed text. For an unlisted temperature
        // the combo then shows entry 0 while 255 goes into the file.
        SelectByText(combo);
    }
    // Position 38, the 0 that closes the list of 39.
    const int capacityZero = static_cast<int>(ParamCapacityList().size()) - 1;
    // These combos are only read. Unlike the ones above, they keep their selection and text.
    for (const ByPosition& p : {ByPosition{kBoardType, 0}, ByPosition{kFlashInterface, 0}, ByPosition{kPretest, 0},
                                ByPosition{kMaxCap, capacityZero}, ByPosition{kMinCap, capacityZero},
                                ByPosition{kDeviceType, 0}}) {
        const PageControl& combo = page.Control(p.id);
        int at = combo.selection;
        // A selection past the end of the items counts as none, just like a negative one.
        if (at < 0 || static_cast<std::size_t>(at) >= combo.items.size()) {
            const auto kept = in.keptPositions.find(p.id);
            // The kept position is taken without a range check here; only the two capacity combos
            // are checked afterwards, because theirs is used as a vector index.
            at = kept != in.keptPositions.end() ? kept->second : p.fallback;
        }
        positions[p.id] = at;
    }
    // A kept position outside the capacity list reads no value: the "0" entry.
    for (int id : {kMaxCap, kMinCap})
        if (positions[id] < 0 || positions[id] > capacityZero)
            positions[id] = capacityZero;

    // 11. The table, its absent keys judged on the fresh read.
    const ParamWriteState state{page, in, positions};
    // Decisions are collected first and written in a second pass. In a single pass, writing
    // RDT_WrRdPattern0 could make the gate look present and keep the other five patterns from
    // being written.
    std::vector<std::pair<const ParamKeyRow*, bool>> decided;
    for (const ParamKeyRow& row : kTable) {
        // A row whose condition fails is passed over entirely: its key is neither written nor
        // removed.
        if (row.condition && !row.condition(state))
            continue;
        // The gate is looked up in the row's own section, so a key of the station section can be
        // absent for one station and present for another.
        const std::string section = row.section ? row.section : stationSection;
        bool write = true;
        if (row.when == ParamKeyWhen::WhenAbsent) {
            write = Absent(t, section, row.gate);
        } else if (row.when == ParamKeyWhen::WhenEmptyOrZero) {
            const std::string v = t.ReadString(section, row.gate, "", 40);
            // A stored "0" is replaced as well, so a per-CE capacity saved while the count was 0
            // is worked out again on the next save.
            write = v.empty() || v == "0";
        }
        // Pointing into kTable is fine because the vector is const and its rows never move.
        decided.emplace_back(&row, write);
    }
    // The value functions run only for rows that are really written, in table order.
    for (const auto& [row, write] : decided)
        if (write)
            t.WriteString(row->section ? row->section : stationSection, row->key, row->value(state));
    if (!t.Commit())
        return Failed(path, t);
    // The default result means Written, with file and error empty.
    return {};
}

// Bridges the dialog and the writer: the writer works on a local copy of the members, and what it
// changed is copied back at the end whatever the outcome.
ParamWriteResult CThirdPropertyPage::WriteParamIni()
{
    ParamWriteInput in;
    in.station = m_nStation;
    in.workingOrder = m_strWorkingOrder;
    in.modelName = m_strModelName;
    in.sn = m_SnRule;
    in.controllerType = m_strControllerType;
    in.mpBinPath = m_strMpBinPath;
    in.rdtBinPath = m_strRdtBinPath;
    in.formFactor = m_strFormFactor;
    in.sataSpeed = m_nSataSpeed;
    in.ddrSizeMb = m_nDdrSizeMb;
    in.ssdSizeGb = m_nSsdSizeGb;
    in.burnInMark = m_bBurnInMark;
    in.selfBurnInPretest = m_bSelfBurnInPreTest;
    // Lets combos without a valid selection write the position the loader found instead of a plain
    // default.
    in.keptPositions = m_KeptComboPositions;
    const ParamWriteResult result = WriteParamFile(*this, in, [](int position) {
        // The combo position is used directly as an index into the candidate list. The writer
        // calls this only with positions of 1 or more, so the cast cannot see a negative number. A
        // position beyond the list gives capacity 0 and is reported as an unknown flash.
        return static_cast<std::size_t>(position) < FlashCandidateList.size()
                   ? CandidateFlashRecord(FlashCandidateList[static_cast<std::size_t>(position)])
                   : ParamFlashRecord{};
    });
    // Brings back the default rule if the start number was empty, so the next save begins with a
    // filled rule.
    m_SnRule = in.sn;
    m_nDdrSizeMb = in.ddrSizeMb;
    // After a full run these hold the rescaled values: the capacity is the total and the count is
    // scaled to match. If an earlier file failed, the record was never filled in and the flash
    // members are reset to empty and 0.
    m_strFlashType = in.flash.typeName;
    m_strFlashMaker = in.flash.makerName;
    m_nFlashCapacityMb = in.flash.capacityMb;
    m_nFlashCount = in.flash.count;
    m_strFlashId = in.flash.idText;
    // Comes after the copies and runs for every result, since members and combo selections may
    // have changed even when a file was not written.
    Changed();
    return result;
}

}  // namespace settings
