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

namespace settings {

using namespace load_ids;
using production::ControlPage;
using production::PageControl;

void OnChkDevslpControl(const ControlPage& page, ParamLoadMembers& members)
{
    members.devSlpControl = page.Control(kDevSlpControl).checked;
}

void OnChkSataSpeedOverride(ControlPage& page)
{
    page.Control(kSataSpeed).enabled = page.Control(kSataSpeedOverride).checked;
}

void SelectEntry(PageControl& combo, int position)
{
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
    for (const auto& entry : std::filesystem::directory_iterator(qp::MapPath(folder), error)) {
        std::error_code ignored;
        if (!entry.is_regular_file(ignored))
            continue;
        const std::string name = entry.path().filename().string();
        if (name.size() >= 4 && qp::EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".bin"))
            names.push_back(name);
    }
    if (names.empty())
        return {};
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
        return qp::Trim(qp::IniReadString(section, key, defaultValue, size, m_File));
    }
    int32_t Int(const std::string& section, const char* key) const
    {
        return qp::IniReadInt(section, key, 0, m_File);
    }

private:
    std::string m_File;
};

void Run(const std::function<void()>& handler)
{
    if (handler)
        handler();
}

// "Set checked": clear the box, then check it when the key reads 1.
void SetChecked(ControlPage& page, int id, int32_t value)
{
    page.Control(id).checked = value == 1;
}

// A list's stored position it cannot show: no selection, the number shown,
// and the value kept for the writer.
void Keep(ControlPage& page, ParamLoadMembers& members, int id, int value)
{
    PageControl& combo = page.Control(id);
    combo.selection = -1;
    combo.text = std::to_string(value);
    members.keptPositions[id] = value;
}

}  // namespace

void LoadParamIni(ControlPage& page, ParamLoadMembers& m, const ParamLoadHandlers& h)
{
    const std::string paramFile = ParamIniPath.Get();
    const Reader p(paramFile);

    // 1.
    if (!qp::FileExists(paramFile))
        qp::ShowOperatorMessage("Cannot find Param File!!");

    // 2. What a device detection left.
    m.flash = ParamFlashRecord{};
    m.sataSpeed = 0;
    m.ddrSizeMb = 0;
    m.keptPositions.clear();
    Run(h.resetDetection);

    // 3. Station.
    m.station = GetTestStation();
    SelectEntry(page.Control(kTestStation), m.station);
    m.stationSection = GetStationFolderName(m.station);
    const std::string& st = m.stationSection;

    // 4 and 5. Controller and firmware version.
    SelectEntry(page.Control(kControllerType), 0);
    const std::string controller = p.Text("Device Info", "ControllerType", 40);
    std::string codeVersion;
    const bool ourController = controller.size() >= 6 && qp::EqualsNoCase(controller.substr(0, 6), "MV5180");
    if (ourController) {
        SelectEntry(page.Control(kControllerType), 0);
        codeVersion = p.Text("Device Info", "ISP_CodeVersion", 255);
    }
    Run(h.onSelchangeControllerType);
    if (ourController) {
        const int combos[] = {kFwVersion1, kFwVersion2, kFwVersion3, kFwVersion4, kFwVersion5};
        for (std::size_t i = 0; i < 5 && i < codeVersion.size(); ++i) {
            // A character without an entry of its own leaves its list as it is.
            const std::optional<int> entry = paramload::FwVersionEntry(codeVersion[i]);
            if (!entry)
                continue;
            SelectEntry(page.Control(combos[i]), *entry);
            if (h.onSelchangeFwVersion)
                h.onSelchangeFwVersion(combos[i]);
        }
    }

    // 6 and 7. Firmware files.
    m.mpBinPath = p.Text("Device Info", "ISP_MPBINCode", 260);
    if (m.mpBinPath.empty())
        m.mpBinPath = FirstBinFile(".\\FW\\MP\\");
    page.Control(kMpBinEdit).text = m.mpBinPath;
    m.rdtBinPath = p.Text("Device Info", "ISP_RDTBINCode", 260);
    if (m.rdtBinPath.empty())
        m.rdtBinPath = FirstBinFile(".\\FW\\RDT\\");
    page.Control(kRdtBinEdit).text = m.rdtBinPath;

    // 8. SATA speed; a speed the list cannot show is kept.
    const int32_t sataSpeed = p.Int("Device Info", "SATASpeed");
    SelectEntry(page.Control(kSataSpeed), sataSpeed >= 1 && sataSpeed <= 3 ? sataSpeed - 1 : -1);
    Run(h.onSelchangeSataSpeed);
    if (sataSpeed > 3) {
        page.Control(kSataSpeed).text = std::to_string(sataSpeed);
        m.sataSpeed = sataSpeed;
    }

    // 9. Device type by the stored form factor.
    SelectEntry(page.Control(kDeviceType), paramload::DeviceTypeEntry(p.Text("Device Info", "SSD Size", 40)));
    Run(h.onSelchangeDeviceType);

    // 10. DDR size: shown, and kept for the next save.
    const int32_t ddr = p.Int("Options", "DDRSize");
    if (ddr > 0) {
        page.Control(kDdrSize).text = std::to_string(ddr);
        m.ddrSizeMb = ddr;
    }

    // 11.
    page.Control(kWorkingOrder).text = p.Text("General Info", "WorkingNo", 250);
    const std::string model = p.Text("General Info", "ModelName", 250);
    page.Control(kModelName).text = model.empty() ? "SATA SSD" : model;

    // 12.
    if (p.Int("Options", "ScanBardCode") == 1)
        page.Control(kScanBarCode).checked = true;
    if (p.Int("Options", "ScanWWN") == 1)
        page.Control(kScanWwn).checked = true;

    // 13.
    SetChecked(page, kDevSlpControl, p.Int("Options", "DEVSLP_Enable"));
    OnChkDevslpControl(page, m);

    // 14. Flash: with the count and bin types, with count 0, then by the ID alone.
    {
        const std::string id = p.Text("Flash Info", "Flh_ID", 260);
        const uint32_t count = static_cast<uint32_t>(p.Int("Flash Info", "Flh_Number"));
        const std::string mpType = p.Text("Flash Info", "Flh_MPBinType", 260);
        const std::string rdtType = p.Text("Flash Info", "Flh_RDTBinType", 260);
        int found = 0;
        if (h.matchFlashIdInDb) {
            found = h.matchFlashIdInDb(id, count, mpType, rdtType);
            if (found == 0)
                found = h.matchFlashIdInDb(id, 0, mpType, rdtType);
            if (found == 0)
                found = h.matchFlashIdInDb(id, 0, "", "");
        }
        SelectEntry(page.Control(kFlash), found);
        Run(h.onSelchangeFlash);
    }

    // 15. Capacity shown.
    {
        int32_t size = p.Int("Flash Info", "Flh_Capacity");
        const int32_t current = p.Int("Flash Info", "Current_DeviceSize");
        if (current != 0)
            size = current;
        if (size > 0)
            page.Control(kTotalCapacity).text = *paramload::CapacityText(static_cast<uint32_t>(size));
    }

    // 16.
    const std::string ssdSize = p.Text("Options", "SetSSDSize", 20);
    if (!ssdSize.empty() && ssdSize != "0") {
        page.Control(kSsdSizeEdit).text = ssdSize;
        page.Control(kSetSsdSize).checked = true;
        page.Control(kSetSsdSize).visible = true;
        Run(h.onChkSetSsdSize);
    }

    // 17 to 22.
    if (m.station != 5) {
        SetChecked(page, kCheckSelfBurnInTable, p.Int(st, "Check_RDT_Table"));
        Run(h.onChkSelfBurnInTable);
    }
    SetChecked(page, kDoSelfBurnInPretest, p.Int(st, "Do_BurnIn_PreTest"));
    if (p.Int("Options", "Put_Thermal_Sensor") == 1)
        page.Control(kPutThermalSensor).checked = true;
    {
        const std::string clock = p.Text("Flash Info", "Flash Clock", 10);
        page.Control(kFlashClock200).checked = !clock.empty() && clock != "Default";
    }
    SetChecked(page, kOnlyDoIsp, p.Int("Options", "OnlyDoISP"));
    page.Control(kUseSameSerial).checked = p.Int("Options", "AutoIncreseSerialNum") == 0;

    // 23. Pretest; a position beyond the station's entries is kept.
    {
        PageControl& pretest = page.Control(kPretest);
        pretest.items = paramload::PretestEntries(m.station);
        SelectEntry(pretest, 0);
        const int32_t stored = p.Int(st, "Pretest");
        if (stored >= 0 && static_cast<std::size_t>(stored) < pretest.items.size())
            SelectEntry(pretest, stored);
        else
            Keep(page, m, kPretest, stored);
    }

    // 24 to 27.
    SetChecked(page, kIndustrialSpec, p.Int("Device Info", "Industrial Specification"));
    page.Control(kCheckBurnInMark).checked = p.Int("Options", "DoBurnInTest") == 1 && m.station == 5;
    SetChecked(page, kTestingCycle, p.Int("RDT", "Enable_Set_Cycle"));
    page.Control(kLoopEdit).text = p.Text("RDT", "Cycle", 250);
    SetChecked(page, kSlcTestingCycle, p.Int("RDT", "Enable_Set_Cycle_SLC"));
    page.Control(kSlcLoopEdit).text = p.Text("RDT", "Cycle_SLC", 250);
    for (const auto& [id, key] : {std::pair{kEccThreshold, "ECC_threshold"}, std::pair{kSlcEccThreshold, "SLC_ECC_threshold"}}) {
        SelectEntry(page.Control(id), 0);
        const std::string text = p.Text("RDT", key, 10);
        if (!text.empty())
            SelectEntry(page.Control(id), createini::DecimalValue(text));
    }

    // 28. The serial-number rule.
    {
        const std::string snFile = GetSerialNumberFilePath();
        const auto sn = [&](const char* key, const char* defaultValue) {
            return qp::Trim(qp::IniReadString("General Info", key, defaultValue, 255, snFile));
        };
        m.sn.start = sn("SerialNum", "00000000000000000001");
        page.Control(kStartSerial).text = m.sn.start;
        m.sn.end = sn("SerialNumEnd", "99999999999999999999");
        m.sn.mask = sn("SerialNumMask", "####################");
        m.sn.length = createini::DecimalValue(sn("SerialNumLength", "20"));
        m.sn.addDate = sn("SerialNumAddDate", "0") != "0";
        m.sn.dateType = createini::DecimalValue(sn("SerialNumDateType", "0"));
    }

    // 29 to 34.
    SetChecked(page, kSmartC4, p.Int("Options", "DisableSmartC4"));
    SetChecked(page, kSmartC7, p.Int("Options", "DisableSmartC7"));
    SetChecked(page, kSmart01, p.Int("Options", "DisableSmart01"));
    SetChecked(page, kResetSmart, p.Int("Options", "AfterMpDoResetSMART"));
    SelectEntry(page.Control(kMaxBadPercent), paramload::RatioEntry(p.Text("Options", "Scan_MaxBadPercent", 10), 99));
    SetChecked(page, kSkipSdr, p.Int("RDT", "only_do_Flash"));
    SelectEntry(page.Control(kRdtMaxBadPercent),
                paramload::RdtPlaneRatioEntry(p.Text("RDT", "RDT_Plane_MaxBadBlkRatio_MV", 10),
                                              p.Int("RDT", "RDT_En_AutoCap_MaxBadPercent")));
    for (const auto& [id, key] : {std::pair{kRdtEraseFail, "RDT_MaxEraseBadBlkRatio"},
                                  std::pair{kRdtProgramFail, "RDT_MaxProgBadBlkRatio"},
                                  std::pair{kRdtReadFail, "RDT_MaxReadBadBlkRatio"}})
        SelectEntry(page.Control(id), paramload::RatioEntry(p.Text("RDT", key, 10), 99));
    page.Control(kRdtEraseCount).text = p.Text("RDT", "RDT_MaxEraseBadBlkCount", 10);
    page.Control(kRdtProgramCount).text = p.Text("RDT", "RDT_MaxProgBadBlkCount", 10);
    page.Control(kRdtReadCount).text = p.Text("RDT", "RDT_MaxReadBadBlkCount", 10);

    // 35 to 37.
    SelectEntry(page.Control(kFixedTemperature),
                paramload::TemperatureEntry(p.Text("Options", "Temperature_Fixed", 250, "255")));
    SelectEntry(page.Control(kMaxTemperature),
                paramload::TemperatureEntry(p.Text("Options", "Temperature_Max", 250, "255")));
    SetChecked(page, kSmartC2, p.Int("Options", "DisableSmartC2"));
    page.Control(kFirmwareName).text = p.Text("Options", "Set Firmware Name", 10);

    // 38. Flash interface.
    SelectEntry(page.Control(kFlashInterface), 0);
    if (const int32_t toggle = p.Int("Options", "EnableToggle2"); toggle >= 0 && toggle < 3)
        SelectEntry(page.Control(kFlashInterface), toggle);

    // 39. Board type; 6 to 15 have no entry and are kept.
    SelectEntry(page.Control(kBoardType), 0);
    {
        const int32_t board = p.Int("Device Info", "MP_BoardType");
        if (board >= 0 && board < 16) {
            if (static_cast<std::size_t>(board) < page.Control(kBoardType).items.size())
                SelectEntry(page.Control(kBoardType), board);
            else
                Keep(page, m, kBoardType, board);
        }
    }

    // 40.
    SetChecked(page, kCheckKeepRdt, p.Int(m.station == 3 ? st : std::string("Options"), "CheckBBT"));

    // 41. Capacities.
    for (const auto& [id, key] : {std::pair{kMaxCapacity, "MaxCapacity"}, std::pair{kMinCapacity, "MinCapacity"}}) {
        PageControl& combo = page.Control(id);
        const auto zero = std::find_if(combo.items.begin(), combo.items.end(),
                                       [](const std::string& item) { return !item.empty() && item[0] == '0'; });
        if (zero != combo.items.end())
            SelectEntry(combo, static_cast<int>(zero - combo.items.begin()));
        const std::string value = std::to_string(p.Int("Options", key));
        const auto exact = std::find(combo.items.begin(), combo.items.end(), value);
        if (exact != combo.items.end())
            SelectEntry(combo, static_cast<int>(exact - combo.items.begin()));
    }

    // 42.
    SetChecked(page, kSataSsc, p.Int("Other", "SATA_SSC_Enable"));
    SetChecked(page, kDevSlpEnable, p.Int("Options", "DEVSLP_Enable"));

    // 43. CE map.
    page.Control(kCeMapEnable).checked = false;
    for (int i = 0; i < 8; ++i) {
        page.Control(kCe0 + i).checked = false;
        page.Control(kCe8 + i).checked = false;
    }
    if (const std::optional<uint16_t> map = paramload::CeMapBits(p.Text("Options", "CHCEMap", 10))) {
        page.Control(kCeMapEnable).checked = true;
        for (int i = 0; i < 8; ++i) {
            page.Control(kCe0 + i).checked = (*map >> i) & 1;
            page.Control(kCe8 + i).checked = (*map >> (8 + i)) & 1;
        }
    }
    Run(h.onChkCeMapEnable);

    // 44 and 45. Station layout.
    SelectEntry(page.Control(kTestStation), m.station);
    if (m.station == 2) {
        Run(h.onSelchangeTestStation);
        page.Control(kOnlyDoIsp).visible = false;
        page.Control(kUseSameSerial).visible = false;
        return;
    }
    if (m.station == 0) {
        for (int id : {kOnlyDoIsp, kUseSameSerial, kCapacityLabel, kTotalCapacity, kCapacityUnitLabel, kDeviceTypeLabel,
                       kDeviceType, kDdrLabel, kDdrSize, kDdrUnitLabel, kSataSpeedLabel, kSataSpeed, kSetSsdSize,
                       kSsdSizeUnitLabel, kSsdSizeEdit})
            page.Control(id).visible = false;
        page.Control(kModelName).enabled = false;
    }
    Run(h.onSelchangeTestStation);
    Run(h.onChkSelfBurnInPreTest);
}

}  // namespace settings
