#pragma once
// The Set Param page's loader: the parameter file (ParamIniPath), the tool
// settings and the serial-number file into the page's controls and members,
// in the order of the page's load, running the page's handlers where the
// load runs them (they may change other controls, which later steps may
// overwrite).
//
// Values the page's lists cannot show survive a load: a Board Type from 6 to
// 15, a Pretest position beyond its entries and a SATA speed above 3 are kept
// (the list then has no selection and shows the number), so a save that does
// not touch them writes them back. A stored DDR size above 0 is kept in the
// page's DDR member, so a plain load and save does not rewrite it.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "ui/production/ControlPage.h"
#include "ui/settings/ParamWriter.h"

namespace settings {

// Control ids of dialog 106 that the load, Save and Create Ini name.
namespace load_ids {
inline constexpr int kTestStation = 1521, kTestStationLabel = 1540, kControllerType = 1520, kFwVersion1 = 1522,
                     kFwVersion2 = 1523, kFwVersion3 = 1524, kFwVersion4 = 1525, kFwVersion5 = 1531,
                     kMpBinEdit = 1220, kRdtBinEdit = 1225, kSataSpeed = 1530, kSataSpeedOverride = 1664,
                     kDeviceType = 1536, kDdrSize = 1224, kWorkingOrder = 1216, kModelName = 1217,
                     kScanBarCode = 1552, kScanWwn = 1655, kDevSlpControl = 1640, kFlash = 1535,
                     kTotalCapacity = 1219, kSsdSizeEdit = 1221, kSetSsdSize = 1553, kCheckSelfBurnInTable = 1570,
                     kDoSelfBurnInPretest = 1547, kPutThermalSensor = 1543, kFlashClock200 = 1572,
                     kOnlyDoIsp = 1533, kUseSameSerial = 1534, kPretest = 1893, kIndustrialSpec = 1569,
                     kCheckBurnInMark = 1551, kTestingCycle = 1602, kLoopEdit = 1600, kSlcTestingCycle = 1607,
                     kSlcLoopEdit = 1609, kEccThreshold = 1537, kSlcEccThreshold = 1555, kStartSerial = 1218,
                     kSmartC4 = 1573, kSmartC7 = 1574, kSmart01 = 1582, kResetSmart = 1575, kMaxBadPercent = 1519,
                     kSkipSdr = 1576, kRdtMaxBadPercent = 1556, kRdtEraseFail = 1563, kRdtProgramFail = 1564,
                     kRdtReadFail = 1565, kRdtEraseCount = 1215, kRdtProgramCount = 1931, kRdtReadCount = 1932,
                     kFixedTemperature = 1566, kMaxTemperature = 1933, kSmartC2 = 1578, kFirmwareName = 1235,
                     kFlashInterface = 1557, kBoardType = 1891, kCheckKeepRdt = 1579, kMaxCapacity = 1558,
                     kMinCapacity = 1562, kSataSsc = 1580, kDevSlpEnable = 1581, kCeMapEnable = 1901, kCe0 = 1906,
                     kCe8 = 1915, kCapacityLabel = 1541, kCapacityUnitLabel = 1542, kDeviceTypeLabel = 1561,
                     kDdrLabel = 1545, kDdrUnitLabel = 1546, kSataSpeedLabel = 1554, kSsdSizeUnitLabel = 1567,
                     kCreateIni = 1307, kAnimation = 1550, kOpenConfigFile = 1538, kPathEdit = 1223,
                     kSave = 1504, kSaveAs = 1505, kEdit = 1507, kCancel = 1508, kMessageList = 1544;
}  // namespace load_ids

// The page's members the load sets.
struct ParamLoadMembers {
    int station = 0;
    std::string stationSection;
    std::string mpBinPath, rdtBinPath;
    int sataSpeed = 0;
    int ddrSizeMb = 0;
    bool devSlpControl = false;
    production::SnRule sn;
    ParamFlashRecord flash;
    // Values kept for lists that cannot show them (by control id); the writer
    // writes them while the list has no selection.
    std::map<int, int> keptPositions;
};

// The page's handlers the load runs, and its flash look-up. Any may be empty.
struct ParamLoadHandlers {
    std::function<void()> resetDetection;        // the other results of a device detection cleared
    std::function<void()> onSelchangeControllerType;
    std::function<void(int comboId)> onSelchangeFwVersion;
    std::function<void()> onSelchangeSataSpeed;  // the SATA speed member from the selection
    std::function<void()> onSelchangeDeviceType;
    std::function<void()> onChkSetSsdSize;
    std::function<void()> onChkSelfBurnInTable;
    std::function<void()> onSelchangeTestStation;
    std::function<void()> onChkSelfBurnInPreTest;
    std::function<void()> onChkCeMapEnable;
    std::function<void()> onSelchangeFlash;
    // The candidate index of a flash (0 when not in the list), without a
    // not-found message.
    std::function<int(const std::string& id, uint32_t count, const std::string& mpBinType,
                      const std::string& rdtBinType)>
        matchFlashIdInDb;
};

// "DEVSLP Control" (1640): the DEVSLP control flag follows the box.
void OnChkDevslpControl(const production::ControlPage& page, ParamLoadMembers& members);
// The box beside "SATA Speed" (1664) enables the list (1530) while checked.
void OnChkSataSpeedOverride(production::ControlPage& page);

// Selects `position` in a list (its text shows the entry); a position
// outside the list leaves no selection and an empty text.
void SelectEntry(production::PageControl& combo, int position);

// ".\FW\MP\" or ".\FW\RDT\" followed by the first "*.bin" file there (by
// name, the extension in any case); "" when there is none.
std::string FirstBinFile(const std::string& folder);

// The load. Shows "Cannot find Param File!!" when the parameter file is
// missing and goes on with every key at its default.
void LoadParamIni(production::ControlPage& page, ParamLoadMembers& members, const ParamLoadHandlers& handlers);

}  // namespace settings
