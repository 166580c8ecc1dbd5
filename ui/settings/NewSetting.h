#pragma once
// CPropertyPage_NewSetting's rules (dialog 339, tab "Set Param(new)"),
// without a display: the product settings most runs need, read from the
// parameter file (P), the flash-data file (F), the tool settings (T) and the
// serial-number file (S), shown read-only until "Edit" passes the edit lock,
// and written back by "Save".
//
// Every key the page reads or writes is one row of NewSettingKeys(), in the
// order Save writes them; LoadSettings and SaveSettings walk that table.
// Save writes each file in one transaction and puts back the files already
// written when a later one fails, so a failed Save leaves every file as it
// was. The flash-data file is then copied over the file that T's
// [General Info] IniFilePath names, unless that is one of the files just
// written (it would lose the parameter file).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/settings/BinFileCheck.h"
#include "ui/settings/EditorPage.h"

namespace settings {

// ---- the key table

enum class NewSettingFile : char { P = 'P', F = 'F', T = 'T', S = 'S' };

enum class NewSettingKind {
    Text,            // an edit's text (trimmed); `defaultText` shown when empty
    BinPath,         // a firmware path edit: empty shows the first *.bin of `defaultText`
    Check,           // checked when the integer is 1; "1"/"0"
    CheckZero,       // checked when the integer is 0; "0" checked, "1" clear
    CheckNotOne,     // clear when the integer is 1; "0" checked, "1" clear
    ListIndex,       // an integer selecting an entry below `range`; the index
    FlashIf,         // ListIndex that also chooses the clock lists
    Clock,           // prefix lookup; the clock's text ("0" with Flash IF "Default")
    WriteClock,      // prefix lookup; the entry's text
    ClampedIndex,    // decimal, unsigned, at most `range`; the selection index
    RatioIndex,      // the same unless "0"; saved by exact lookup, the index
    RdtMaxBad,       // the ratio/auto pair of "RDT Max Bad Block Percent"
    Ecc,             // decimal index; entry 0 writes nothing
    Capacity,        // the capacity entry of that value; its value
    CacheSize,       // "Default"/"Optimize" or a text as it stands
    SsdSize,         // the check box and its size edit
    Loop,            // a loop check box and its count edit
    Temperature,     // "255" or an entry index
    CeMap,           // "Enable" and the sixteen CE bits, hexadecimal
    CountText,       // a count edit's text, untrimmed
    SerialRule,      // one of the six serial-number rule keys (page members)
    RdtLimit,        // T's RDTLimit: loaded only, written by the box's click
};

enum class NewSettingCondition {
    None,
    ShowClkInterface,   // written only when T [OP Setting] ShowClkInterface is not 0
    ShowLogFolder,      // read and written only when T [OP Setting] ShowLogFolder is 1
};

struct NewSettingKey {
    NewSettingFile file;
    const char* section;
    const char* key;
    NewSettingKind kind;
    int id;                   // the control (0: a page member)
    int id2 = 0;              // the second control of a pair (size edit, loop edit)
    const char* key2 = "";    // the second key of a pair
    std::size_t buffer = 0;   // text read buffer, bytes (0: an integer read)
    const char* defaultText = "";
    int defaultInt = 0;
    int range = 0;            // list entries an integer may select
    NewSettingCondition condition = NewSettingCondition::None;
    bool writeToParamIniPath = false;   // written to ParamIniPath instead of P
};

// Every key of the page, in Save's order.
const std::vector<NewSettingKey>& NewSettingKeys();

// ---- the page's lists

std::vector<std::string> PretestItems();
std::vector<std::string> FlashIfItems();
// The clock list of Flash IF entry `flashIf` and the entries Flash IF picks.
std::vector<std::string> ClockItems(int flashIf);
struct ClockPick {
    std::string rdt, mp;
};
ClockPick PickedClocks(int flashIf);
std::vector<std::string> WriteClockItems();
std::vector<std::string> BoardTypeItems();
std::vector<std::string> CacheSizeItems();
const std::vector<int>& CapacityTable();

// Lookups of a list: from the second entry to the end, then the first, letter
// case ignored; -1 when none matches.
int PrefixLookup(const std::vector<std::string>& items, std::string_view text);
int ExactLookup(const std::vector<std::string>& items, std::string_view text);

// The SLC cache text after focus loss: a leading number above 100 (taken as
// unsigned 32 bits) becomes "100".
std::string ClampCacheSizeText(const std::string& text);

// ---- layout

struct NewSettingMetrics {
    int margin, gap, row, hgap, vgap;
};
NewSettingMetrics MetricsFor(int width, int height);

// ---- the page

class CPropertyPage_NewSetting : public EditorPage {
public:
    enum ControlId : int {
        // "Common Setting"
        kCommonGroup = 1935,
        kMpBinLabel = 1571, kMpBinEdit = 1220, kMpBinLoad = 1272,
        kRdtBinLabel = 1549, kRdtBinEdit = 1225, kRdtBinLoad = 1275,
        kLogFolderLabel = 1973, kLogFolderEdit = 1972, kLogFolderLoad = 1276,
        kControllerLabel = 1770, kControllerList = 1520,
        kPretestLabel = 1892, kPretestList = 1893,
        kBoardTypeLabel = 1890, kBoardTypeList = 1891,
        kFlashIfLabel = 1812, kFlashIfList = 1557,
        kRdtClockLabel = 1819, kRdtClockList = 1570,
        kMpClockLabel = 1820, kMpClockList = 1572,
        kWriteClockLabel = 1821, kWriteClockList = 1579,
        // "MP"
        kMpGroup = 1936,
        kModelLabel = 1769, kModelEdit = 1217,
        kFwNameLabel = 1648, kFwNameEdit = 1235,
        kStartSnLabel = 1559, kStartSnEdit = 1218, kSnSetting = 1779,
        kVendorLabel = 1771, kVendorEdit = 1219,
        kSetSsdSize = 1553, kSsdSizeEdit = 1221, kGbLabel = 1567,
        kUseFixedSn = 1560, kKeepModelFwSn = 1561,
        kCacheSizeLabel = 1587, kCacheSizeList = 1971,
        // "MP Other"
        kMpOtherGroup = 1937,
        kSkipMpScan = 1562, kMaxBadLabel = 1810, kMaxBadList = 1519,
        kPutThermal = 1543, kMaxCapLabel = 1813, kMaxCapList = 1566,
        kEnableSsc = 1580, kMinCapLabel = 1814, kMinCapList = 1568,
        kCheckBbt = 1584, kCheckThirdPartyBbt = 1585,
        kDevSlp = 1581, kPm1 = 1586,
        // "RDT"
        kRdtGroup = 1938,
        kSkipRdtScan = 1554, kSkipSdr = 1576, kRdtDynamicCe = 1555,
        kSkipWindowTest = 1945, kPercentCount = 1930,
        kRdtMaxBadLabel = 1811, kRdtMaxBadList = 1556,
        kEraseLabel = 1815, kEraseRatio = 1563, kEraseCount = 1215,
        kProgLabel = 1816, kProgRatio = 1564, kProgCount = 1931,
        kReadLabel = 1817, kReadRatio = 1565, kReadCount = 1932,
        kXlcLoop = 1602, kXlcLoopEdit = 1600, kEccLabel = 1762, kEccList = 1537,
        kSlcLoop = 1607, kSlcLoopEdit = 1609, kSlcEccLabel = 1763, kSlcEccList = 1558,
        // "SMART"
        kSmartGroup = 1939,
        kResetSmart = 1575, kSmart01 = 1582, kSmartC4 = 1573, kSmartC2 = 1578,
        kSmartC5 = 1577, kSmartC3 = 1583, kSmartC7 = 1574,
        kFixedTempLabel = 1818, kFixedTempList = 1569, kMaxTempList = 1933,
        // "CH/CE Map"
        kCeMapGroup = 1940, kCeMapEnable = 1901, kCh0Group = 1905, kCh1Group = 1914,
        // buttons
        kButtonGroup = 1773, kSave = 1504, kEdit = 1507, kCancel = 1508,
    };
    // CE0..CE7 are 1906..1913, CE8..CE15 are 1915..1922.
    static int CeBox(int ce) { return ce < 8 ? 1906 + ce : 1915 + ce - 8; }

    CPropertyPage_NewSetting();

    // The serial-number rule dialog, modal: true after OK with the rule read
    // back.
    std::function<bool(production::SnRule&)> RunSnSettingDialog = [](production::SnRule&) { return false; };

    // The page's client rectangle; ArrangeControls lays out inside it.
    void SetClientSize(int width, int height);
    void ArrangeControls();
    std::string LoadCaptions(int id);

    void OnInitDialog() override;
    void OnSetActive() override;
    void OnCommand(int id) override;

    void OnBtnSave();
    void OnBtnSnSetting();
    void OnBtnLoadMpBin();
    void OnBtnLoadRdtBin();
    void OnBtnBrowseLogFolder();
    void OnChkSetSsdSize();
    void OnChkPercentCount();
    void OnChkCeMapEnable();
    void OnSelchangeFixedTemperature();
    void OnSelchangeFlashIf();
    void OnKillfocusSlcCacheSize();

    void EnableEditing(bool on) override;
    void SetEditButtons(bool on, bool editors);
    void LoadSettings();
    // Writes P, F and S; false (with `error` naming the file and the cause)
    // when nothing was written.
    bool SaveSettings(std::string& error);

    bool LaidOut() const { return m_bLaidOut; }

    // A combo box's text as shown (an editable box's typed text).
    std::string ComboText(int id) const;
    // Selects entry `index` (-1: none) and shows its text.
    void Select(int id, int index);
    // Shows `text`, selecting the entry of that exact text or none.
    void SetComboText(int id, const std::string& text);

    std::string m_strMpBinPath;
    std::string m_strRdtBinPath;
    std::string m_strSerialNum;
    std::string m_strSerialNumEnd;
    std::string m_strSerialNumMask;
    bool m_bSerialNumAddDate = false;
    int m_nSerialNumDateType = 0;
    int m_nSerialNumLength = 20;
    std::string m_strSnFilePath;
    BinWrapperMarks m_Wrap;
    int32_t m_nPramCodeSize = 0;
    int32_t m_nNormalCodeSize = 0;

private:
    void SetList(int id, std::vector<std::string> items);
    void FillClockLists(int flashIf);
    // A "Load" button: the file chosen and checked, its path in the edit.
    void LoadBin(bool mp);
    void LoadKey(const NewSettingKey& row, const std::string& p, const std::string& f, const std::string& s);
    void UpdateRatioCountEnables(bool editing);
    void UpdateMaxTemperatureEnable(bool editing);
    void UpdateCeEnables(bool editing);
    bool CopyFdbToIniFilePath(std::string& error);
    void Place(int id, int x, int y, int width, int height);

    int m_Width = 0;
    int m_Height = 0;
    bool m_bLaidOut = false;
};

}  // namespace settings
