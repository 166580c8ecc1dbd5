#pragma once
// CThirdPropertyPage's rules (dialog 106, tab "Set Param"), without a display:
// the page's 149 controls as PageControls by id, its members, the flash
// candidates it owns, start-up and activation, the control handlers, the
// editor switch, the station layout and the geometry of its layout.
//
// The parameter file itself (loader, writer, Save, Save as, Create Ini, flash
// detection) lives in files of its own; LoadParamIni is declared here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "portmap/RootDevice.h"
#include "ui/production/ControlPage.h"
#include "ui/settings/BinFileCheck.h"
#include "ui/settings/FlashPortTable.h"
#include "ui/settings/ParamWriter.h"
#include "ui/settings/SetParamTables.h"
#include "ui/settings/TesterCardReadout.h"

class CSsdDevice;
class CScsiPassThrough;

namespace settings {

// One flash the page can offer: 64 bytes in the order of the flash data base
// records (each byte unsigned).
struct FlashCandidateRecord {
    uint8_t typeIndex = 0;          // FlashTypeName
    uint8_t makerIndex = 0;         // FlashMakerName
    uint8_t capacityCode = 0;       // FlashCapacityFromCode
    uint8_t flashCount = 0;
    char mpBinType[4] = {};         // first four characters of the MP bin type
    uint8_t flashId[7] = {};
    uint8_t spare1 = 0;
    char partNumber[28] = {};       // zero-padded, not terminated when full
    char rdtBinType[4] = {};
    uint8_t secondFlashId[7] = {};  // zero when the data base gives none
    uint8_t tlcEcc = 0;
    uint8_t slcEcc = 0;
    uint8_t tlcTestLoop = 0;
    uint8_t slcTestLoop = 0;
    uint8_t maxBadPercent = 0;
    uint8_t rdtMaxBadPercent = 0;
    uint8_t spare2[3] = {};
};
static_assert(sizeof(FlashCandidateRecord) == 64);
static_assert(offsetof(FlashCandidateRecord, mpBinType) == 4);
static_assert(offsetof(FlashCandidateRecord, flashId) == 8);
static_assert(offsetof(FlashCandidateRecord, partNumber) == 16);
static_assert(offsetof(FlashCandidateRecord, rdtBinType) == 44);
static_assert(offsetof(FlashCandidateRecord, secondFlashId) == 48);
static_assert(offsetof(FlashCandidateRecord, tlcEcc) == 55);
static_assert(offsetof(FlashCandidateRecord, rdtMaxBadPercent) == 60);

// The program's flash candidates: position p of the "Flash" combo is element
// p; element 0 is all zero and shown "Unknown". UI thread only.
extern std::vector<FlashCandidateRecord> FlashCandidateList;

// The page's geometry for a client rectangle (L, T, W, H): each placed
// control's rectangle by id. Pure: the same rectangle gives the same places.
struct SetParamGeometry {
    int L = 0, T = 0, W = 0, H = 0;
    int A() const { return (W / 3) * 2; }
    int X2() const { return A() / 2 - 1; }
    int K() const { return A() / 3 - 5; }
    int R() const { return (W / 3) * 2 + 10; }
};
std::vector<std::pair<int, production::PageRect>> ArrangeSetParamControls(const SetParamGeometry& g);

class CThirdPropertyPage : public production::ControlPage {
public:
    enum ControlId : int {
        // standard group
        kStandardGroup = 1766,
        kStationLabel = 1540, kStation = 1521,
        kScanBarCode = 1552, kScanWwn = 1655,
        kWorkingOrderLabel = 1768, kWorkingOrder = 1216,
        kModelNameLabel = 1769, kModelName = 1217,
        kFwNameLabel = 1648, kFwName = 1235,
        kStartSnLabel = 1559, kStartSn = 1218, kSnSetting = 1779,
        kControllerLabel = 1770, kController = 1520,
        kDeviceTypeLabel = 1561, kDeviceType = 1536,
        kTotalCapLabel = 1541, kTotalCap = 1219, kTotalCapUnit = 1542,
        kDdrLabel = 1545, kDdrSize = 1224, kDdrUnit = 1546,
        kSetSsdSize = 1553, kSsdSize = 1221, kSsdSizeUnit = 1567,
        kSataSpeedLabel = 1554, kSataOverride = 1664, kSataSpeed = 1530,
        kUsePartialSize = 1641, kDevslpControl = 1640,
        kFlashLabel = 1761, kFlash = 1535, kDetect = 1777, kManual = 1780, kDetectId = 1778,
        // firmware groups
        kUpgradeFwGroup = 1771, kFwVersionLabel = 1772,
        kFw1 = 1522, kFw2 = 1523, kFw3 = 1524, kFw4 = 1525, kFw5 = 1531,
        kSbfLabel = 1560,
        kMpBinLabel = 1571, kMpBin = 1220, kMpBinLoad = 1272,
        kBurnInGroup = 1568, kBurnInFwLabel = 1548,
        kBurnFw1 = 1526, kBurnFw2 = 1527, kBurnFw3 = 1528, kBurnFw4 = 1529, kBurnFw5 = 1532,
        kRdtBinLabel = 1549, kRdtBin = 1225, kRdtBinLoad = 1275,
        // other feature group
        kOtherGroup = 1774,
        kOnlyUpgradeFw = 1533, kUseSameSn = 1534, kIndustrialSpec = 1569, kCheckBurnInMark = 1551,
        kSelfBurnInPreTest = 1547, kPutThermalSensor = 1543, kPretestLabel = 1892, kPretest = 1893,
        kSmartC3 = 1583, kSmartC5 = 1577, kSelfBurnInTable = 1570, kSmartC4 = 1573, kSmartC7 = 1574,
        kResetSmart = 1575, kSmartC2 = 1578, kFlashClk200 = 1572,
        kMaxBadLabel = 1810, kMaxBad = 1519, kSkipSdr = 1576,
        kFixedTempLabel = 1818, kFixedTemp = 1566, kMaxTemp = 1933,
        kRdtMaxBadLabel = 1811, kRdtMaxBad = 1556, kKeepRdtResult = 1579, kSataSsc = 1580,
        kFlashInterfaceLabel = 1812, kFlashInterface = 1557, kDevslpEnable = 1581, kSmart01 = 1582,
        kBoardTypeLabel = 1890, kBoardType = 1891,
        kMaxCapLabel = 1813, kMaxCap = 1558, kMinCapLabel = 1814, kMinCap = 1562,
        // path group, messages, commands
        kPathGroup = 1775, kOpenConfigFile = 1538, kPathLabel = 1776, kPath = 1223, kPathBrowse = 1274,
        kMessages = 1544, kCreateIni = 1307, kAnimation = 1550, kCommandGroup = 1773,
        kSave = 1504, kSaveAs = 1505, kEdit = 1507, kCancel = 1508,
        // RDT group
        kRdtGroup = 1589, kCountPercent = 1930,
        kRdtEraseLabel = 1815, kRdtProgLabel = 1816, kRdtReadLabel = 1817,
        kRdtEraseRatio = 1563, kRdtProgRatio = 1564, kRdtReadRatio = 1565,
        kRdtEraseCount = 1215, kRdtProgCount = 1931, kRdtReadCount = 1932,
        kTestingCycle = 1602, kLoop = 1600, kLoopLabel = 1601,
        kSlcTestingCycle = 1607, kSlcLoop = 1609, kSlcLoopLabel = 1610,
        kEccLabel = 1762, kEcc = 1537, kSlcEccLabel = 1763, kSlcEcc = 1555,
        // CE map
        kCeMapGroup = 1900, kCeMapEnable = 1901, kCh0Group = 1905, kCh1Group = 1914,
        kCe0 = 1906,    // CE0..CE7: 1906..1913
        kCe8 = 1915,    // CE8..CE15: 1915..1922
    };
    static constexpr int CeBox(int ce) { return ce < 8 ? kCe0 + ce : kCe8 + ce - 8; }

    CThirdPropertyPage();
    ~CThirdPropertyPage() override;

    // ---- seams the window (or a test) fills
    // The serial-number rule dialog 320: true on OK with the rule changed.
    std::function<bool(production::SnRule&)> RunSnSettingDialog = [](production::SnRule&) { return false; };
    // The edit password dialog (0 matched, 1 another text, 2 closed).
    std::function<int()> RunEditPasswordDialog = [] { return 2; };
    // Paints the page now (a long operation on the UI thread shows each
    // message as it is added).
    std::function<void()> RepaintNow;

    // The page's client rectangle; ArrangeLayout lays out inside it.
    void SetClientRect(int left, int top, int width, int height);

    // ---- framework entry points
    void OnInitDialog() override;
    void OnSetActive() override;
    bool OnKillActive() override;
    void OnCommand(int id) override;
    // A resize of the page: lays out again only before the first activation.
    void OnSize(int width, int height);

    // ---- message list (hidden by the layout, still written)
    void AddMessage(std::string text);
    void ClearMessages();

    // ---- layout and editor state
    void ArrangeLayout();
    void ApplyRdtLimitMode(bool enable);
    void ApplyStationLayout(int station);
    void SetEditMode(bool enable, bool editorsToo);
    void OnBtnEdit();
    void OnBtnCancel();

    // ---- handlers
    void OnSelchangeControllerType();
    void OnSelchangeTestStation();
    void OnSelchangeDeviceType();
    void OnSelchangeSataSpeed();
    void OnSelchangeFwVersion(int comboId);
    void OnSelchangeBurnInFwVersion(int comboId);
    void OnChkSelfBurnInPreTest();
    void OnChkSelfBurnInTable();
    void OnChkSetSsdSize();
    void OnChkUseSameSerialNum();
    void OnChkScanBarCode();
    void OnChkCountPercent();
    void OnBtnSnSetting();
    void OnChkCeMapEnable();
    void OnSelchangeBoardType();
    void OnSelchangeFlashInterface() {}
    void OnChkKeepRdtResult() {}
    void OnChkDevslpControl();
    void OnChkSataSpeedOverride();

    // ---- captions and SMART IDs
    // The caption of `id` from section "Set Param" (choice 5000:
    // STR_CheckPCBurnInMark, 5001: STR_FixedSerialNum); a control id sets
    // the control's text, also when it is empty.
    std::string GetUIText(int id, int choice = 0);
    void LoadSmartIdArray();
    bool HasSmartId(uint8_t id) const;
    // False when the tool settings file was not written.
    bool SaveSmartIdArray(uint8_t id, bool add);
    bool UpdateSmartIdArray();
    void ShowSmartIdBox(uint8_t id);
    const std::vector<uint8_t>& SmartIdArray() const { return m_SmartIdArray; }

    // ---- the parameter file (loader in its own file)
    void LoadParamIni();
    // "Save" (1504) and "Save as" (1505) (ParamSave.cpp). False when they
    // stopped or a file was not written (the message named it).
    bool OnSave();
    bool OnSaveAs();
    // "Create Ini" (1307) and its sample drive on a tester (CreateIni.cpp).
    bool OnCreateIni();
    bool DetectFlashOnTester();
    bool DetectSataTester();
    bool LogFlashMaker(uint8_t makerCode, uint8_t deviceCode);
    // The MP BIN check of Save, Save as and Create Ini (no dialog): false
    // after the check's message.
    bool CheckMpBinFile();
    // What the last Create Ini read from its sample drive.
    CardReadout m_CardReadout;
    // The busy indicator in the place of "Create Ini" while Save, Save as
    // or Create Ini runs.
    void ShowBusy(bool busy);
    // The writer (ParamWriter.cpp): the page's controls and members into the
    // parameter file, the tool settings and the serial-number file.
    ParamWriteResult WriteParamIni();

    // ---- flash candidates and flash detection (SetParamFlash.cpp)
    // The port-map service's enumeration (a copy of the filled record; null
    // when the mapping library is missing). The window hands in the
    // production page's service.
    std::function<std::shared_ptr<const ROOT_Device>()> EnumeratePorts;
    void LoadFlashInfoDB(const std::string& mpBinPath, bool listAll, const std::string& flashId);
    int MatchFlashIdInDb(const std::string& flashId, bool report, int count, bool skipSecondId,
                         const std::string& mpType, const std::string& rdtType);
    void OnSelchangeFlash();
    void OnDetectFlash();
    void OnBtnManual();
    void OnDetectID();
    void OnRButtonDblClk() override;
    // "Detect" asks the window to open the Flash list's drop-down (the window
    // clears it when done).
    bool FlashListDropRequested = false;

    // ---- state
    bool Editing() const { return m_bEditing; }
    bool EditingClosed() const { return m_bEditingClosed; }
    bool LayoutPending() const { return m_bLayoutPending; }
    int StationIndex() const { return m_nStation; }
    bool UltraMlc() const { return m_bUltraMlc; }
    bool SelfBurnInPreTest() const { return m_bSelfBurnInPreTest; }
    int SataSpeed() const { return m_nSataSpeed; }
    const std::string& FormFactor() const { return m_strFormFactor; }
    const production::SnRule& SnRuleMembers() const { return m_SnRule; }

    // ---- members of the page (the loader, writer, Create Ini and flash
    // detection share them)
    std::unique_ptr<CSsdDevice> m_pDevice;           // null outside one operation
    std::unique_ptr<CScsiPassThrough> m_pTesterScan; // finds the tester boards
    int m_nCurrentDrive = 0;
    int m_nDeviceMode = 0;                           // 11 once the controller is chosen
    bool m_bDeviceFlagByte = false;
    bool m_bDeviceFlag = false;
    int m_nStation = 0;                              // 0 before the first load
    int m_nStationComboPos = 0;
    bool m_bControllerSelected = false;
    bool m_bEditing = false;
    bool m_bEditingClosed = false;
    bool m_bDevslpControl = false;
    bool m_bUltraMlc = false;
    bool m_bSelfBurnInPreTest = false;
    bool m_bBurnInMark = false;
    std::string m_strWorkingOrder, m_strModelName, m_strStartSerial;
    std::string m_strControllerType;
    std::string m_strFormFactor;
    std::string m_strMpBinPath, m_strRdtBinPath;
    int m_nSataSpeed = 0;                            // 0 unknown, 1..3
    int m_nKeyedCapacityMb = 0;
    int m_nSsdSizeGb = 0;
    uint32_t m_nFlashCapacityMb = 0;
    uint32_t m_nFlashCount = 0;
    std::string m_strFlashId, m_strFlashMaker, m_strFlashType;
    int m_nDdrSizeMb = 0;
    int m_nChannelCount = 0;
    BinWrapperMarks m_WrapperMarks;                  // 0x22, 0, -, 0x58
    bool m_bDetectIdShown = false;
    FlashPortTable m_PortTable{};                    // port number -> mapping position, 0 none
    // Positions the loader kept for the combos the writer takes by position
    // (control id -> position), used when such a combo has no selection.
    std::map<int, int> m_KeptComboPositions;
    production::SnRule m_SnRule;                     // start, end, mask, length, date
    std::string m_strSerialFilePath;

    // ---- helpers of the page's files
    void Show(std::initializer_list<int> ids, bool shown);
    void Enable(std::initializer_list<int> ids, bool enabled);
    void Clear(std::initializer_list<int> ids);
    bool Checked(int id) const { return Control(id).checked; }
    // "Pretest" (1893) for the station index: 3 entries at 0, 1, 7, 9, else 5.
    void FillPretestList();

private:
    // Save's steps from the write on, for Save (`saveAs` false) and Save as.
    bool WriteAndReload(const std::string& path, bool saveAs);
    // Save's checks and its busy state (steps 1 to 8).
    bool CheckAndStartSave();
    // Detection steps 1 to 5 for `button` (its control `buttonId`): false when no drive was found.
    bool DetectDrive(FlashDetectButton button, int buttonId);
    bool AskExitWithoutSaving();
    void EndEditing();
    bool WriteOrRestore(std::string_view section, std::string_view key, const std::string& value,
                        const std::string& file, int comboId, int storedSelection);

    SetParamGeometry m_Client;
    bool m_bLayoutPending = false;
    bool m_bFontMade = false;
    std::vector<uint8_t> m_SmartIdArray;
};

}  // namespace settings
