/*
 * Builds the settings page's controls, gives them their start-up values, refreshes them on
 * activation and sends each command to its handler. The constructor makes the controls from one
 * table, so later code can reach them by id. OnInitDialog then fills the lists and defaults, and
 * leaves the layout pending. OnSetActive settles the path, lays the page out on the first
 * activation and loads the parameter file. The Flash combo and the global FlashCandidateList go
 * together by position, and the number lists are built so that a position can be worked out from a
 * stored value.
 */
#include "ui/settings/SetParam.h"

#include <filesystem>
#include <system_error>

#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "transport/TesterDiscovery.h"

using production::ControlKind;
using production::PageControl;

namespace settings {

std::vector<FlashCandidateRecord> FlashCandidateList;

namespace {

constexpr const char* kGeneralInfo = "General Info";
constexpr const char* kParamPath = ".\\param.ini";

// One row of the dialog table. The last two members default to true, so a row names them only when
// it differs; a control that is shown but disabled has to spell out both, as 1520 does with true,
// false.
struct ControlSpec {
    int id;
    ControlKind kind;
    const char* text;
    bool shown = true;
    bool enabled = true;
};

// One-letter names keep each table row on one line. The kinds that occur once, such as ListBox and
// Progress, are written out in their rows.
constexpr ControlKind G = ControlKind::GroupBox;
constexpr ControlKind L = ControlKind::Label;
constexpr ControlKind E = ControlKind::Edit;
constexpr ControlKind C = ControlKind::EditableDrop;
constexpr ControlKind B = ControlKind::CheckBox;
constexpr ControlKind P = ControlKind::PushButton;

// Dialog 106 as its template has it (shown and enabled unless marked).
const ControlSpec kTemplate[] = {
    {1766, G, "Standard Setting"},
    {1540, L, "Test Station"},
    {1521, C, ""},
    {1552, B, "Scan Bar Code"},
    {1655, B, "Scan WWN"},
    {1768, L, "Working Order"},
    {1216, E, ""},
    {1769, L, "Model Name"},
    {1217, E, ""},
    {1648, L, "F/W Name", false},
    {1235, E, "", false},
    {1559, L, "Start Serial Num"},
    {1218, E, ""},
    {1779, P, "..."},
    {1770, L, "Controller Type"},
    {1520, C, "", true, false},
    {1561, L, "Device Type"},
    {1536, C, ""},
    {1541, L, "SSD Total Capacity(Physical)"},
    {1219, E, ""},
    {1542, L, "(MB/GB/TB)"},
    {1545, L, "DDR Size", true, false},
    {1224, E, "", true, false},
    {1546, L, "(MB)", true, false},
    {1553, B, "Set SSD Size"},
    {1221, E, ""},
    {1567, L, "(GB)"},
    {1554, L, "SATA Speed"},
    {1664, B, ""},
    {1530, C, ""},
    {1641, B, "Use Partial Size"},
    {1640, B, "DEVSLP Control"},
    {1761, L, "Flash"},
    {1535, C, ""},
    {1777, P, "Detect"},
    {1780, P, "Manual"},
    {1778, P, "Detect ID", false},
    {1771, G, "Upgrade Firmware Version"},
    {1772, L, "Firmware Version", false},
    {1522, C, "", false},
    {1523, C, "", false},
    {1524, C, "", false},
    {1525, C, "", false},
    {1531, C, "", false},
    {1560, L, "SBFxxxxx", false},
    {1571, L, "MP BIN"},
    {1220, E, ""},
    {1272, P, "Load"},
    {1568, G, "BurnIn Test Special Firmware"},
    {1548, L, "BurnIn FW Ver", false},
    {1526, C, "", false},
    {1527, C, "", false},
    {1528, C, "", false},
    {1529, C, "", false},
    {1532, C, "", false},
    {1549, L, "BurnIn FW BIN "},
    {1225, E, ""},
    {1275, P, "Load"},
    {1774, G, "Other Feature Setting"},
    {1533, B, "Only upgrade IC firmware"},
    {1534, B, "Use Same Serial Num", false},
    {1569, B, "Industrial Spec."},
    {1551, B, "Check BurnIn Mark"},
    {1547, B, "Do Self_BurnIn PreTest"},
    {1543, B, "Put Thermal Sensor"},
    {1892, L, "Pretest"},
    {1893, C, ""},
    {1583, B, "Disable Smart ID - C3"},
    {1577, B, "Disable Smart ID - C5"},
    {1570, B, "Check Self_BurnIn Table"},
    {1573, B, "Disable Smart ID - C4"},
    {1574, B, "Disable Smart ID - C7"},
    {1575, B, "Reset Smart after MP"},
    {1578, B, "Disable Smart ID - C2"},
    {1572, B, "Use Flash_Clk 200MHz", false},
    {1810, L, "Max Bad Block Percent"},
    {1519, C, ""},
    {1576, B, "Skip SDR"},
    {1818, L, "Fixed Temperature"},
    {1566, C, ""},
    {1933, C, ""},
    {1811, L, "RDT Max Bad Block Percent"},
    {1556, C, ""},
    {1579, B, "Check && Keep RDT result"},
    {1580, B, "Enable SATA SSC"},
    {1812, L, "Flash Interface"},
    {1557, C, ""},
    {1581, B, "DEVSLP Enable "},
    {1582, B, "Disable Smart ID - 01"},
    {1890, L, "Board Type"},
    {1891, C, ""},
    {1813, L, "Maximum capacity"},
    {1558, C, ""},
    {1814, L, "Minimum capacity"},
    {1562, C, ""},
    {1775, G, "Save Config. File Path"},
    {1538, B, "Open Config File"},
    {1776, L, "Path:"},
    {1223, E, ""},
    {1274, P, "...", true, false},
    {1544, ControlKind::ListBox, ""},
    {1307, ControlKind::StyledButton, "Create Ini"},
    {1550, ControlKind::Progress, "Animate1"},
    {1773, G, ""},
    {1504, P, "Save"},
    {1505, P, "Save as"},
    {1507, P, "Edit"},
    {1508, P, "Cancel"},
    {1589, G, "RDT Setting"},
    {1930, B, "Count / Percent"},
    {1815, L, "RDT Erase fail"},
    {1816, L, "RDT Program fail"},
    {1817, L, "RDT Read fail"},
    {1563, C, ""},
    {1564, C, ""},
    {1565, C, ""},
    {1215, E, ""},
    {1931, E, ""},
    {1932, E, ""},
    {1602, B, "Testing Cycle"},
    {1600, E, ""},
    {1601, L, "Loop"},
    {1607, B, "SLC Testing Cycle"},
    {1609, E, ""},
    {1610, L, "Loop"},
    {1762, L, "ECC threshold"},
    {1537, C, ""},
    {1763, L, "SLC ECC threshold"},
    {1555, C, ""},
    {1900, G, "CH/CE Map"},
    {1901, B, "Enable"},
    {1905, G, "CH0 CE Map"},
    {1914, G, "CH1 CE Map"},
};

// Appends the decimal numbers from..to after the head texts, so number n sits at position
// head.size() + n - from. With two head texts and 1..99 the list has 101 entries and "1" is at
// position 2. When from is above to, only the head comes back.
std::vector<std::string> Numbered(std::vector<std::string> head, int from, int to)
{
    for (int n = from; n <= to; ++n)
        head.push_back(qp::Format("%d", n));
    return head;
}

}  // namespace

// The controls have to exist before Control(id) is used on them, so the table loop and the CE loop
// run ahead of the property settings below.
CThirdPropertyPage::CThirdPropertyPage() : ControlPage(106), m_pTesterScan(std::make_unique<CScsiPassThrough>())
{
    for (const ControlSpec& spec : kTemplate) {
        PageControl& c = AddControl(spec.id, spec.kind, spec.text, {}, spec.shown);
        c.enabled = spec.enabled;
        if (spec.kind == C)
            c.dropHeight = 200;
    }
    // The CE ids are not one run: CE0..CE7 are 1906..1913, 1914 is the CH1 group box, and
    // CE8..CE15 are 1915..1922. CeBox steps over the gap, so CeBox(7) is 1913 and CeBox(8) is
    // 1915.
    for (int ce = 0; ce < 16; ++ce)
        AddControl(CeBox(ce), B, qp::Format("CE%d", ce), {});
    // Neither box takes typing. The path text is written by OnInitDialog and OnSetActive.
    Control(kStartSn).readOnly = true;
    Control(kPath).readOnly = true;
    Control(kController).items = {"MV5180"};
    Control(kDeviceType).items = {"2.5\"", "1.8\"", "Module(<1.8\")", "CFast", "mSATA", "BGA-NAND uSSD",
                                  "M.2",   "mSATA mini", "SFM", "Half Slim", "2.5 Lite"};
    Control(kSataSpeed).items = {"GEN1(1.5G)", "GEN2(3.0G)", "GEN3(6.0G)"};
    Control(kFlashInterface).items = {"Default", "Toggle 2", "Toggle 1"};
    Control(kBoardType).items = {"Default", "25INCH", "UNIT", "OneSIDE", "MO297", "M2"};
}

// Defined here and not in the header, because the header only forward-declares CSsdDevice and
// CScsiPassThrough, and the unique_ptr members need the full types to delete them.
CThirdPropertyPage::~CThirdPropertyPage()
{
    // The list is a global and would outlive the page. After this even element 0, "Unknown", is
    // gone, so no position taken from the Flash combo may be used any more.
    FlashCandidateList.clear();
}

// Like Enable and Clear below, this only sets the flags and does not call Changed(); the caller
// does that once after its last change.
void CThirdPropertyPage::Show(std::initializer_list<int> ids, bool shown)
{
    for (int id : ids)
        Control(id).visible = shown;
}

void CThirdPropertyPage::Enable(std::initializer_list<int> ids, bool enabled)
{
    for (int id : ids)
        Control(id).enabled = enabled;
}

void CThirdPropertyPage::Clear(std::initializer_list<int> ids)
{
    for (int id : ids)
        Control(id).checked = false;
}

// Selects the entry just added, so the selection follows the newest message; the first message
// gets position 0.
void CThirdPropertyPage::AddMessage(std::string text)
{
    PageControl& list = Control(kMessages);
    list.items.push_back(text + "\n");
    list.selection = static_cast<int>(list.items.size()) - 1;
    Changed();
    // RepaintNow is empty until a window sets it, and calling an empty std::function throws, hence
    // the test.
    if (RepaintNow)
        RepaintNow();
}

void CThirdPropertyPage::ClearMessages()
{
    // The selection has to go with the items, since its old position would point past the empty
    // list.
    Control(kMessages).items.clear();
    Control(kMessages).selection = -1;
    Changed();
    if (RepaintNow)
        RepaintNow();
}

// Each text starts with its own position, so new entries belong at the end. The earlier choice is
// lost, because position 3 or 4 may not exist for the new station; a caller that wants another
// choice sets it after this call.
void CThirdPropertyPage::FillPretestList()
{
    PageControl& pretest = Control(kPretest);
    pretest.items = {"0.Default", "1.Ref. OBB", "2.Don't Ref. OBB"};
    if (m_nStation != 0 && m_nStation != 1 && m_nStation != 7 && m_nStation != 9) {
        pretest.items.push_back("3.Ref. LBB");
        pretest.items.push_back("4.Don't Ref. and Skip OBB");
    }
    pretest.selection = 0;
}

// Sets lists and defaults only. The page's values from the parameter file come later, when
// OnSetActive calls LoadParamIni, so the lists are already filled by then.
void CThirdPropertyPage::OnInitDialog()
{
    // The file Save and Create Ini write: the current folder's param.INI,
    // or the stored path.
    std::error_code error;
    // A fresh iterator differs from the default-made end iterator only when the folder has at
    // least one entry. The error_code form reports a missing or unreadable folder through error
    // and does not throw for it.
    const bool anyFile = std::filesystem::directory_iterator(qp::WorkingFolder(), error) !=
                         std::filesystem::directory_iterator();
    if (!error && anyFile) {
        Control(kPath).text = qp::WorkingFolder() + "/param.INI";
        // Trimmed first, so a stored value of blanks counts as not set and the current folder's
        // file stays in the box.
        const std::string stored = qp::Trim(qp::IniReadString(kGeneralInfo, "IniFilePath", "", 260, kToolSettingPath));
        if (!stored.empty()) {
            Control(kPath).text = stored;
            ParamIniPath.Set(kParamPath);
        }
    }

    // The editors' start-up values.
    Control(kWorkingOrder).text = "00000000";
    Control(kSelfBurnInPreTest).visible = true;
    Control(kSelfBurnInPreTest).checked = false;
    Control(kModelName).text = "SATA SSD";
    Control(kModelName).typingLimit = 40;
    Clear({kOnlyUpgradeFw, kIndustrialSpec});

    // The firmware-version characters.
    for (int id : {kFw1, kBurnFw1, kFw2, kBurnFw2, kFw3, kBurnFw3, kFw4, kBurnFw4, kFw5, kBurnFw5}) {
        PageControl& combo = Control(id);
        combo.items.clear();
        // Positions 0..9 give the digits and 10..35 the letters: 10 + 55 is 65, "A", and 35 + 55
        // is 90, "Z". A character's position can therefore be computed without searching the list.
        for (int pos = 0; pos < 36; ++pos)
            combo.items.push_back(pos < 10 ? qp::Format("%1d", pos) : qp::Format("%c", pos + 55));
    }
    // Position 10 is "A" and 22 is "M" (22 + 55 = 77). With the zeros set below, both versions
    // start as "AM000".
    Control(kFw1).selection = Control(kBurnFw1).selection = 10;
    Control(kFw2).selection = Control(kBurnFw2).selection = 22;
    Control(kFw3).selection = Control(kBurnFw3).selection = 0;
    // Only the fourth character may also be a dot. It is added last, at position 36, so the digits
    // and letters keep their positions.
    Control(kFw4).items.push_back(".");
    Control(kBurnFw4).items.push_back(".");
    for (int id : {kFw4, kBurnFw4, kFw5, kBurnFw5})
        Control(id).selection = 0;

    // Without the key the default 1 applies and the box starts checked.
    Control(kOpenConfigFile).checked = qp::IniReadInt(kGeneralInfo, "OpenIniFile", 1, kToolSettingPath) != 0;
    Show({kTotalCap, kTotalCapLabel, kTotalCapUnit}, true);
    Show({kScanWwn, kScanBarCode}, false);
    Control(kController).items = {"MV5180"};
    Control(kController).selection = 0;
    Control(kDdrSize).text = "32";
    Control(kTotalCap).text = "128GB";
    Show({kAnimation, kSbfLabel}, false);
    Control(kDeviceType).selection = 0;
    Control(kSsdSize).text = "0";
    Control(kSetSsdSize).checked = false;
    Control(kLoop).text = "1";
    Control(kTestingCycle).checked = true;
    Control(kSlcLoop).text = "2";
    m_bUltraMlc = false;
    m_bDevslpControl = false;
    Control(kFwName).typingLimit = 8;
    m_bEditing = false;
    m_bEditingClosed = false;
    // These two lines take their state from m_bEditing, so they must follow its reset above: the
    // page starts with Edit available and the saving commands off.
    Enable({kSave, kSaveAs, kCreateIni, kCancel}, m_bEditing);
    Control(kEdit).enabled = !m_bEditing;
    // Every flash candidate, then "Unknown" chosen.
    LoadFlashInfoDB("", true, "");
    // LoadFlashInfoDB leaves the combo without a selection. Position 0 exists even when no
    // candidate could be read, so this choice is valid in either case.
    Control(kFlash).selection = 0;
    // The number lists.
    for (int id : {kEcc, kSlcEcc})
        Control(id).items = Numbered({"default"}, 1, 560);
    Control(kMaxBad).items = Numbered({"default"}, 1, 99);
    // Two head texts move the numbers up by one, so "5" is at position 6. OnSelchangeFlash adds
    // that 1 for this list.
    Control(kRdtMaxBad).items = Numbered({"Don't care", "Auto"}, 1, 99);
    for (int id : {kRdtEraseRatio, kRdtProgRatio, kRdtReadRatio})
        Control(id).items = Numbered({"Don't care"}, 1, 99);
    // The numbers start at 2 because the two texts already take 0 and 1, so from 2 on the position
    // is the number itself.
    Control(kFixedTemp).items = Numbered({"External", "Internal"}, 2, 99);
    Control(kMaxTemp).items = Numbered({}, 0, 99);
    for (int id : {kEcc, kSlcEcc, kMaxBad, kRdtMaxBad, kRdtEraseRatio, kRdtProgRatio, kRdtReadRatio, kFixedTemp,
                   kMaxTemp})
        Control(id).selection = 0;
    // The capacity lists, "0" chosen.
    static const int kCapacities[] = {2000, 1024, 1000, 960, 896, 840, 768, 750, 720, 640, 600, 512, 500,
                                      480,  448,  420,  384, 360, 320, 300, 256, 240, 192, 180, 160, 128,
                                      120,  110,  100,  90,  64,  60,  32,  30,  28,  24,  16,  8,   0};
    for (int id : {kMaxCap, kMinCap}) {
        PageControl& combo = Control(id);
        combo.items.clear();
        for (int gb : kCapacities)
            combo.items.push_back(qp::Format("%d", gb));
        // The default is found by being last: "0" is the last of 39 entries, position 38. A
        // capacity added after it in the table would become the start-up choice.
        combo.selection = static_cast<int>(combo.items.size()) - 1;
    }
    // The station names, "01".."12" where none is set.
    PageControl& stations = Control(kStation);
    stations.items.clear();
    for (int n = 1; n <= 12; ++n) {
        // The keys run from StationName01 to StationName12, and name n lands at position n - 1. A
        // blank name falls back to the number, so no entry is empty and the positions never shift.
        std::string name =
            qp::Trim(qp::IniReadString(kGeneralInfo, qp::Format("StationName%02d", n), "", 512, kToolSettingPath));
        stations.items.push_back(name.empty() ? qp::Format("%02d", n) : name);
    }
    stations.selection = m_nStationComboPos;
    // Depends on m_nStation, which is 0 before the first load; the list then has three entries.
    FillPretestList();
    // Tells the next OnSetActive to lay the page out.
    m_bLayoutPending = true;
    m_bDetectIdShown = false;
    AddMessage("Tool for Setting config. ini file.");
    Changed();
}

// Runs on every activation: the path is read again from the tool settings and the parameter file
// is loaded again, while the layout is done only if it is still pending.
void CThirdPropertyPage::OnSetActive()
{
    // The scan dialog and the card-wait runs end on this state.
    ScanState = 2;
    const std::string stored = qp::Trim(qp::IniReadString(kGeneralInfo, "IniFilePath", "", 260, kToolSettingPath));
    if (!stored.empty()) {
        Control(kPath).text = stored;
    } else {
        // The prefix is joined with no separator, so it has to bring its own: "x/" gives
        // "x/param.ini", and an empty prefix gives plain "param.ini".
        Control(kPath).text = qp::Format("%sparam.ini", WorkDirPrefix.Get().c_str());
        ParamIniPath.Set(kParamPath);
    }
    if (m_bLayoutPending) {
        // Cleared here and set only by OnInitDialog, so later activations skip the layout.
        m_bLayoutPending = false;
        ArrangeLayout();
    }
    LoadParamIni();
    ApplyRdtLimitMode(false);
    ShowSmartIdBox(0xC3);
    ShowSmartIdBox(0xC5);
    Changed();
}

// Control ids without a case still reach Changed() at the end. The results of Save, Save as and
// Create Ini are dropped here, as those report a failure through their own messages.
void CThirdPropertyPage::OnCommand(int id)
{
    switch (id) {
    case kController: OnSelchangeControllerType(); break;
    case kStation: OnSelchangeTestStation(); break;
    case kDeviceType: OnSelchangeDeviceType(); break;
    case kSataSpeed: OnSelchangeSataSpeed(); break;
    // The five version combos share one handler, which gets the id to know which character
    // changed; the BurnIn combos below work the same way.
    case kFw1:
    case kFw2:
    case kFw3:
    case kFw4:
    case kFw5: OnSelchangeFwVersion(id); break;
    case kBurnFw1:
    case kBurnFw2:
    case kBurnFw3:
    case kBurnFw4:
    case kBurnFw5: OnSelchangeBurnInFwVersion(id); break;
    case kSelfBurnInPreTest: OnChkSelfBurnInPreTest(); break;
    case kSelfBurnInTable: OnChkSelfBurnInTable(); break;
    case kSetSsdSize: OnChkSetSsdSize(); break;
    case kUseSameSn: OnChkUseSameSerialNum(); break;
    case kScanBarCode: OnChkScanBarCode(); break;
    case kCountPercent: OnChkCountPercent(); break;
    case kSnSetting: OnBtnSnSetting(); break;
    case kCeMapEnable: OnChkCeMapEnable(); break;
    case kBoardType: OnSelchangeBoardType(); break;
    case kFlashInterface: OnSelchangeFlashInterface(); break;
    case kKeepRdtResult: OnChkKeepRdtResult(); break;
    case kFlash: OnSelchangeFlash(); break;
    case kDetect: OnDetectFlash(); break;
    case kManual: OnBtnManual(); break;
    case kDetectId: OnDetectID(); break;
    case kDevslpControl: OnChkDevslpControl(); break;
    case kSataOverride: OnChkSataSpeedOverride(); break;
    case kEdit: OnBtnEdit(); break;
    case kCancel: OnBtnCancel(); break;
    case kSave: OnSave(); break;
    case kSaveAs: OnSaveAs(); break;
    case kCreateIni: OnCreateIni(); break;
    default: break;   // the boxes that only hold their state
    }
    // Runs after every handler, so one that returns early, as OnDetectID does without a USB
    // bridge, still leaves the page marked as changed.
    Changed();
}

}  // namespace settings
