/*
 * Loads a stored parameter set into the Set Param page. LoadParamIni reads the parameter file
 * through Reader, converts values with the paramload rules and puts them into controls and
 * members, while the serial-number rule comes from a file of its own. SelectEntry changes a list
 * without running its change handler, so the load calls the handlers itself, at points where the
 * values they may need are in place. Order matters: members and kept positions are reset first,
 * the station chooses the section for several keys, and the station layout comes last.
 */
#include "ui/settings/ParamLoader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "ui/settings/CreateIniChecks.h"
#include "ui/settings/ParamLoadRules.h"
#include "ui/settings/SetParam.h"

namespace settings {

using production::PageControl;
using Page = CThirdPropertyPage;


void SelectEntry(PageControl& combo, int position)
{
    // The sign is tested before the cast, since -1 as an unsigned size would be a huge number.
    // Callers use -1 on purpose to clear a selection.
    if (position >= 0 && static_cast<std::size_t>(position) < combo.items.size()) {
        combo.selection = position;
        combo.text = combo.items[static_cast<std::size_t>(position)];
    } else {
        combo.selection = -1;
        combo.text.clear();
    }
}

std::string FirstBinFile(const std::string& folder)
{
    std::error_code error;
    std::vector<std::string> names;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception, and the result is then "".
    for (const auto& entry : std::filesystem::directory_iterator(qp::MapPath(folder), error)) {
        std::error_code ignored;
        if (!entry.is_regular_file(ignored))
            continue;
        const std::string name = entry.path().filename().string();
        // The length test keeps size() - 4 from wrapping around for names shorter than the
        // extension.
        if (name.size() >= 4 && qp::EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".bin"))
            names.push_back(name);
    }
    if (names.empty())
        return {};
    // Directory order is unspecified, so the smallest name is taken to get the same file each
    // time. The comparison is by character code: "B.bin" comes before "a.bin". The folder must end
    // with its separator, because the name is simply appended.
    return folder + *std::min_element(names.begin(), names.end());
}

namespace {

// The reads of one load: the parameter file as ParamIniPath names it.
class Reader {
public:
    explicit Reader(std::string file) : m_File(std::move(file)) {}
    std::string Text(const std::string& section, const char* key, std::size_t size,
                     const char* defaultValue = "") const
    {
        // Trimming here lets the callers compare with "" or "0" directly.
        return qp::Trim(qp::IniReadString(section, key, defaultValue, size, m_File));
    }
    int32_t Int(const std::string& section, const char* key) const
    {
        return qp::IniReadInt(section, key, 0, m_File);
    }

private:
    std::string m_File;
};

}  // namespace

// A missing parameter file is reported but does not end the load: the reads go on, and the page is
// filled from their defaults. Steps that change a control after its handler has run do so to have
// the last word over that handler.
void Page::LoadParamIni()
{
    const std::string paramFile = ParamIniPath.Get();
    const Reader p(paramFile);
    // "Set checked": clear the box, then check it when the key reads 1.
    const auto setChecked = [this](int id, int32_t value) { Control(id).checked = value == 1; };
    // A list's stored position it cannot show: no selection, the number
    // shown, and the value kept for the writer.
    const auto keep = [this](int id, int value) {
        PageControl& combo = Control(id);
        combo.selection = -1;
        combo.text = std::to_string(value);
        m_KeptComboPositions[id] = value;
    };

    // 1.
    if (!qp::FileExists(paramFile))
        qp::ShowOperatorMessage("Cannot find Param File!!");

    // 2. What a device detection left.
    m_nFlashCapacityMb = 0;
    m_nFlashCount = 0;
    m_strFlashId.clear();
    m_strFlashMaker.clear();
    m_strFlashType.clear();
    m_nSataSpeed = 0;
    m_nDdrSizeMb = 0;
    m_nChannelCount = 0;
    // Must come before the Pretest and Board Type steps, which add to it; otherwise a position
    // kept by an earlier load could outlive the file it came from.
    m_KeptComboPositions.clear();

    // 3. Station.
    m_nStation = GetTestStation();
    SelectEntry(Control(kStation), m_nStation);
    // The section name for the keys stored per station, such as "Pretest" and "Do_BurnIn_PreTest".
    const std::string st = GetStationFolderName(m_nStation);

    // 4 and 5. Controller and firmware version.
    SelectEntry(Control(kController), 0);
    const std::string controller = p.Text("Device Info", "ControllerType", 40);
    std::string codeVersion;
    // Only the first six characters count, so a longer type text with this beginning is accepted.
    // For another type the version is not read and the five lists get no entry from the file.
    const bool ourController = controller.size() >= 6 && qp::EqualsNoCase(controller.substr(0, 6), "MV5180");
    if (ourController) {
        SelectEntry(Control(kController), 0);
        codeVersion = p.Text("Device Info", "ISP_CodeVersion", 255);
    }
    // Runs before the version characters are placed, so nothing it does to the lists can undo
    // them.
    OnSelchangeControllerType();
    if (ourController) {
        const int combos[] = {kFw1, kFw2, kFw3, kFw4, kFw5};
        // One list per character, at most five. "T0.9" selects 29, 0, 36 and 9 and leaves the
        // fifth list alone; characters after the fifth are ignored.
        for (std::size_t i = 0; i < 5 && i < codeVersion.size(); ++i) {
            // A character without an entry of its own leaves its list as it is.
            const std::optional<int> entry = paramload::FwVersionEntry(codeVersion[i]);
            if (!entry)
                continue;
            SelectEntry(Control(combos[i]), *entry);
            OnSelchangeFwVersion(combos[i]);
        }
    }

    // 6 and 7. Firmware files.
    m_strMpBinPath = p.Text("Device Info", "ISP_MPBINCode", 260);
    // Without a stored path the first file of the folder is used. Member and edit get the same
    // path, and the check before a save reads the member.
    if (m_strMpBinPath.empty())
        m_strMpBinPath = FirstBinFile(".\\FW\\MP\\");
    Control(kMpBin).text = m_strMpBinPath;
    m_strRdtBinPath = p.Text("Device Info", "ISP_RDTBINCode", 260);
    if (m_strRdtBinPath.empty())
        m_strRdtBinPath = FirstBinFile(".\\FW\\RDT\\");
    Control(kRdtBin).text = m_strRdtBinPath;

    // 8. SATA speed; a speed the list cannot show is kept.
    const int32_t sataSpeed = p.Int("Device Info", "SATASpeed");
    // The stored speed counts from 1, the list from 0: speed 2 selects position 1. Zero, negative
    // and larger values select nothing.
    SelectEntry(Control(kSataSpeed), sataSpeed >= 1 && sataSpeed <= 3 ? sataSpeed - 1 : -1);
    OnSelchangeSataSpeed();
    // Done after the handler so that the kept number stands: speed 6 leaves no selection, shows
    // "6" and stays in the member.
    if (sataSpeed > 3) {
        Control(kSataSpeed).text = std::to_string(sataSpeed);
        m_nSataSpeed = sataSpeed;
    }

    // 9. Device type by the stored form factor.
    SelectEntry(Control(kDeviceType), paramload::DeviceTypeEntry(p.Text("Device Info", "SSD Size", 40)));
    OnSelchangeDeviceType();

    // 10. DDR size: shown, and kept for the next save.
    const int32_t ddr = p.Int("Options", "DDRSize");
    // At 0 or below the edit is not touched, and the member keeps the 0 from the reset above.
    if (ddr > 0) {
        Control(kDdrSize).text = std::to_string(ddr);
        m_nDdrSizeMb = ddr;
    }

    // 11.
    Control(kWorkingOrder).text = p.Text("General Info", "WorkingNo", 250);
    const std::string model = p.Text("General Info", "ModelName", 250);
    Control(kModelName).text = model.empty() ? "SATA SSD" : model;

    // 12.
    if (p.Int("Options", "ScanBardCode") == 1)
        Control(kScanBarCode).checked = true;
    // Unlike setChecked, this and the box before it are never cleared here: a value other than 1
    // leaves them as they were.
    if (p.Int("Options", "ScanWWN") == 1)
        Control(kScanWwn).checked = true;

    // 13.
    setChecked(kDevslpControl, p.Int("Options", "DEVSLP_Enable"));
    OnChkDevslpControl();

    // 14. Flash: with the count and bin types, with count 0, then by the ID alone.
    {
        const std::string id = p.Text("Flash Info", "Flh_ID", 260);
        const int count = p.Int("Flash Info", "Flh_Number");
        const std::string mpType = p.Text("Flash Info", "Flh_MPBinType", 260);
        const std::string rdtType = p.Text("Flash Info", "Flh_RDTBinType", 260);
        // A result of 0 means no match, so each further try loosens the search: first the count is
        // dropped, then the bin types as well. If all three fail, 0 is also the position selected.
        int found = MatchFlashIdInDb(id, false, count, false, mpType, rdtType);
        if (found == 0)
            found = MatchFlashIdInDb(id, false, 0, false, mpType, rdtType);
        if (found == 0)
            found = MatchFlashIdInDb(id, false, 0, false, "", "");
        SelectEntry(Control(kFlash), found);
        OnSelchangeFlash();
    }

    // 15. Capacity shown.
    {
        int32_t size = p.Int("Flash Info", "Flh_Capacity");
        const int32_t current = p.Int("Flash Info", "Current_DeviceSize");
        // A nonzero current size takes precedence over the flash capacity, even when negative, in
        // which case nothing is shown.
        if (current != 0)
            size = current;
        // CapacityText is empty only for size 0, so this test is what makes the dereference valid.
        if (size > 0)
            Control(kTotalCap).text = *paramload::CapacityText(static_cast<uint32_t>(size));
    }

    // 16.
    const std::string ssdSize = p.Text("Options", "SetSSDSize", 20);
    if (!ssdSize.empty() && ssdSize != "0") {
        Control(kSsdSize).text = ssdSize;
        Control(kSetSsdSize).checked = true;
        // Not final: the layout for station 0 hides this box and its edit again further down.
        Control(kSetSsdSize).visible = true;
        OnChkSetSsdSize();
    }

    // 17 to 22.
    if (m_nStation != 5) {
        setChecked(kSelfBurnInTable, p.Int(st, "Check_RDT_Table"));
        OnChkSelfBurnInTable();
    }
    setChecked(kSelfBurnInPreTest, p.Int(st, "Do_BurnIn_PreTest"));
    if (p.Int("Options", "Put_Thermal_Sensor") == 1)
        Control(kPutThermalSensor).checked = true;
    {
        const std::string clock = p.Text("Flash Info", "Flash Clock", 10);
        // Any text other than exactly "Default" checks the box, whatever clock it names; the
        // comparison respects case.
        Control(kFlashClk200).checked = !clock.empty() && clock != "Default";
    }
    setChecked(kOnlyUpgradeFw, p.Int("Options", "OnlyDoISP"));
    // The key has the opposite sense: 0, which is also the default for a missing key, checks the
    // box.
    Control(kUseSameSn).checked = p.Int("Options", "AutoIncreseSerialNum") == 0;

    // 23. Pretest; a position beyond the station's entries is kept.
    {
        // The list must be filled first, because the range test below depends on its number of
        // entries. With five entries, a stored 4 is selected, while 7 is shown as a number and
        // kept.
        FillPretestList();
        SelectEntry(Control(kPretest), 0);
        const int32_t stored = p.Int(st, "Pretest");
        if (stored >= 0 && static_cast<std::size_t>(stored) < Control(kPretest).items.size())
            SelectEntry(Control(kPretest), stored);
        else
            keep(kPretest, stored);
    }

    // 24 to 27.
    setChecked(kIndustrialSpec, p.Int("Device Info", "Industrial Specification"));
    // The stored flag alone is not enough: at stations other than 5 the box is cleared even when
    // the key reads 1.
    Control(kCheckBurnInMark).checked = p.Int("Options", "DoBurnInTest") == 1 && m_nStation == 5;
    setChecked(kTestingCycle, p.Int("RDT", "Enable_Set_Cycle"));
    Control(kLoop).text = p.Text("RDT", "Cycle", 250);
    setChecked(kSlcTestingCycle, p.Int("RDT", "Enable_Set_Cycle_SLC"));
    Control(kSlcLoop).text = p.Text("RDT", "Cycle_SLC", 250);
    // An empty text leaves entry 0, but a number beyond the list removes the selection, as
    // SelectEntry does not clamp.
    for (const auto& [id, key] : {std::pair{kEcc, "ECC_threshold"}, std::pair{kSlcEcc, "SLC_ECC_threshold"}}) {
        SelectEntry(Control(id), 0);
        const std::string text = p.Text("RDT", key, 10);
        if (!text.empty())
            SelectEntry(Control(id), createini::DecimalValue(text));
    }

    // 28. The serial-number rule.
    {
        // These keys do not go through the reader above, since they belong to a different file.
        // The path is kept in a member, and the lambda reads it from there.
        m_strSerialFilePath = GetSerialNumberFilePath();
        const auto sn = [this](const char* key, const char* defaultValue) {
            return qp::Trim(qp::IniReadString("General Info", key, defaultValue, 255, m_strSerialFilePath));
        };
        m_SnRule.start = sn("SerialNum", "00000000000000000001");
        Control(kStartSn).text = m_SnRule.start;
        m_SnRule.end = sn("SerialNumEnd", "99999999999999999999");
        m_SnRule.mask = sn("SerialNumMask", "####################");
        m_SnRule.length = createini::DecimalValue(sn("SerialNumLength", "20"));
        // Any text other than "0" switches the date on, not just "1".
        m_SnRule.addDate = sn("SerialNumAddDate", "0") != "0";
        m_SnRule.dateType = createini::DecimalValue(sn("SerialNumDateType", "0"));
    }

    // 29 to 34.
    setChecked(kSmartC4, p.Int("Options", "DisableSmartC4"));
    setChecked(kSmartC7, p.Int("Options", "DisableSmartC7"));
    setChecked(kSmart01, p.Int("Options", "DisableSmart01"));
    setChecked(kResetSmart, p.Int("Options", "AfterMpDoResetSMART"));
    // Limit 99 is the highest position returned: a stored "150" selects 99.
    SelectEntry(Control(kMaxBad), paramload::RatioEntry(p.Text("Options", "Scan_MaxBadPercent", 10), 99));
    setChecked(kSkipSdr, p.Int("RDT", "only_do_Flash"));
    SelectEntry(Control(kRdtMaxBad), paramload::RdtPlaneRatioEntry(p.Text("RDT", "RDT_Plane_MaxBadBlkRatio_MV", 10),
                                                                   p.Int("RDT", "RDT_En_AutoCap_MaxBadPercent")));
    for (const auto& [id, key] : {std::pair{kRdtEraseRatio, "RDT_MaxEraseBadBlkRatio"},
                                  std::pair{kRdtProgRatio, "RDT_MaxProgBadBlkRatio"},
                                  std::pair{kRdtReadRatio, "RDT_MaxReadBadBlkRatio"}})
        SelectEntry(Control(id), paramload::RatioEntry(p.Text("RDT", key, 10), 99));
    Control(kRdtEraseCount).text = p.Text("RDT", "RDT_MaxEraseBadBlkCount", 10);
    Control(kRdtProgCount).text = p.Text("RDT", "RDT_MaxProgBadBlkCount", 10);
    Control(kRdtReadCount).text = p.Text("RDT", "RDT_MaxReadBadBlkCount", 10);

    // 35 to 37.
    SelectEntry(Control(kFixedTemp), paramload::TemperatureEntry(p.Text("Options", "Temperature_Fixed", 250, "255")));
    SelectEntry(Control(kMaxTemp), paramload::TemperatureEntry(p.Text("Options", "Temperature_Max", 250, "255")));
    setChecked(kSmartC2, p.Int("Options", "DisableSmartC2"));
    Control(kFwName).text = p.Text("Options", "Set Firmware Name", 10);

    // 38. Flash interface.
    SelectEntry(Control(kFlashInterface), 0);
    // Values outside 0 to 2 are not kept; the list stays at entry 0.
    if (const int32_t toggle = p.Int("Options", "EnableToggle2"); toggle >= 0 && toggle < 3)
        SelectEntry(Control(kFlashInterface), toggle);

    // 39. Board type; 6 to 15 have no entry and are kept.
    SelectEntry(Control(kBoardType), 0);
    // Three outcomes: a position in the list is selected, 9 is shown and kept, and a negative
    // value or 16 and above falls back to entry 0 without being kept.
    if (const int32_t board = p.Int("Device Info", "MP_BoardType"); board >= 0 && board < 16) {
        if (static_cast<std::size_t>(board) < Control(kBoardType).items.size())
            SelectEntry(Control(kBoardType), board);
        else
            keep(kBoardType, board);
    }

    // 40.
    setChecked(kKeepRdtResult, p.Int(m_nStation == 3 ? st : std::string("Options"), "CheckBBT"));

    // 41. Capacities.
    for (const auto& [id, key] : {std::pair{kMaxCap, "MaxCapacity"}, std::pair{kMinCap, "MinCapacity"}}) {
        PageControl& combo = Control(id);
        // The entry starting with '0' serves as the fallback when the stored capacity is not in
        // the list. It is searched by text because its position is not assumed.
        const auto zero = std::find_if(combo.items.begin(), combo.items.end(),
                                       [](const std::string& item) { return !item.empty() && item[0] == '0'; });
        if (zero != combo.items.end())
            SelectEntry(combo, static_cast<int>(zero - combo.items.begin()));
        const std::string value = std::to_string(p.Int("Options", key));
        // The whole text must match, so a stored 256 finds "256" but not "256GB".
        const auto exact = std::find(combo.items.begin(), combo.items.end(), value);
        if (exact != combo.items.end())
            SelectEntry(combo, static_cast<int>(exact - combo.items.begin()));
    }

    // 42.
    setChecked(kSataSsc, p.Int("Other", "SATA_SSC_Enable"));
    // The same key has already set kDevslpControl; one stored value drives both boxes.
    setChecked(kDevslpEnable, p.Int("Options", "DEVSLP_Enable"));

    // 43. CE map.
    Control(kCeMapEnable).checked = false;
    // Cleared before the map is read, so an absent map leaves no box checked from an earlier load.
    for (int ce = 0; ce < 16; ++ce)
        Control(CeBox(ce)).checked = false;
    if (const std::optional<uint16_t> map = paramload::CeMapBits(p.Text("Options", "CHCEMap", 10))) {
        Control(kCeMapEnable).checked = true;
        // Bit n belongs to CE n: "8001" checks CE 0 and CE 15 and clears the others.
        for (int ce = 0; ce < 16; ++ce)
            Control(CeBox(ce)).checked = (*map >> ce) & 1;
    }
    // Called with or without a map, after all boxes have their final state.
    OnChkCeMapEnable();

    // 44 and 45. Station layout.
    SelectEntry(Control(kStation), m_nStation);
    // This station ends the load early: the two boxes are hidden after its handler, so the handler
    // cannot show them again, and OnChkSelfBurnInPreTest is not run.
    if (m_nStation == 2) {
        OnSelchangeTestStation();
        Show({kOnlyUpgradeFw, kUseSameSn}, false);
        Changed();
        return;
    }
    // Here the order is reversed: the controls are hidden first and the station handler runs
    // afterwards, so it can still change what is visible.
    if (m_nStation == 0) {
        Show({kOnlyUpgradeFw, kUseSameSn, kTotalCapLabel, kTotalCap, kTotalCapUnit, kDeviceTypeLabel, kDeviceType,
              kDdrLabel, kDdrSize, kDdrUnit, kSataSpeedLabel, kSataSpeed, kSetSsdSize, kSsdSizeUnit, kSsdSize},
             false);
        Enable({kModelName}, false);
    }
    OnSelchangeTestStation();
    OnChkSelfBurnInPreTest();
    Changed();
}

}  // namespace settings
