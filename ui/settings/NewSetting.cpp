/*
 * Loads a page of controls from several ini files, lets an operator edit them and writes them
 * back. One table of rows ties a stored key to a control and a kind; loading and saving both walk
 * it and switch on the kind, so the two switches must stay inverse to each other. Activation sets
 * the paths, fills the lists, loads the rows and then locks the controls. A save checks the input,
 * stages the writes per file, commits them, copies the flash-data file to an optional target and
 * reloads from disk. The serial-number rule lives in members, with its start mirrored in an edit.
 */
#include "ui/settings/NewSetting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/FileReplace.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "ui/production/Captions.h"

using production::ControlKind;
using production::PageControl;
using production::PageRect;

namespace settings {

namespace {

using K = NewSettingKind;
using F = NewSettingFile;
using C = NewSettingCondition;
using Page = CPropertyPage_NewSetting;

constexpr const char* kParamPath = ".\\param.ini";
constexpr const char* kParamFdbPath = ".\\paramFDB.ini";
constexpr const char* kCaptionSection = "Set Param";
// The start, end and mask defaults are 20 characters each, in step with the default length of 20
// in the key table and in SaveSettings. Change them together.
constexpr const char* kDefaultSerial = "00000000000000000001";
constexpr const char* kDefaultSerialEnd = "99999999999999999999";
constexpr const char* kDefaultMask = "####################";

NewSettingKey Row(F file, const char* section, const char* key, K kind, int id)
{
    NewSettingKey row{file, section, key, kind, id};
    return row;
}

// For rows read as text: buffer is the size limit handed to the ini read. What defaultText means
// depends on the kind; for a BinPath row it is the folder to search, not a value.
NewSettingKey Text(F file, const char* section, const char* key, K kind, int id, std::size_t buffer,
                   const char* defaultText = "")
{
    NewSettingKey row{file, section, key, kind, id};
    row.buffer = buffer;
    row.defaultText = defaultText;
    return row;
}

// The integer the platform's integer read gives for a text: leading blanks,
// an optional sign, the leading digits, wrapping modulo 2^32; 0 without digits.
int32_t DecimalOf(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Unsigned arithmetic makes a long number wrap instead of overflowing a signed type:
    // "4294967297" gives 1. Reading stops at the first character that is not a digit, so "480GB"
    // gives 480 and "1/4" gives 1.
    uint32_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

// Both ends are included, and the list is empty when from is above to.
std::vector<std::string> Numbers(int from, int to)
{
    std::vector<std::string> items;
    for (int i = from; i <= to; ++i)
        items.push_back(std::to_string(i));
    return items;
}

// The length of head decides how a list index relates to the number shown. With({"default"},
// Numbers(1, 99)) shows n at index n, whereas two leading words shift the numbers by one, so that
// index 6 shows 5. LoadKey and SaveSettings depend on these offsets.
std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Compares without regard to case, in spite of needing no lower-case input. The length test comes
// first because substr would otherwise yield a shorter piece than the prefix.
bool LowerStartsWith(std::string_view text, std::string_view prefix)
{
    if (prefix.size() > text.size())
        return false;
    return qp::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Starts at item 1 and tries item 0 last, so when several items match, item 0 loses to a later
// one. In the list 50, 83, 100, 133 the prefix "1" finds index 2, and "5" finds index 0 after the
// loop. The result is -1 for no match or an empty list.
template <class Match>
int Lookup(const std::vector<std::string>& items, Match match)
{
    for (std::size_t i = 1; i < items.size(); ++i)
        if (match(items[i]))
            return static_cast<int>(i);
    if (!items.empty() && match(items[0]))
        return 0;
    return -1;
}

// ".\FW\MP\" followed by the first "*.bin" file of that folder (by name), or
// "" when it holds none.
std::string FirstBinIn(const std::string& folder)
{
    // The error_code form of the iterator yields an empty range when the folder cannot be opened,
    // so a missing folder ends in the same empty result as one without a match.
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(qp::MapPath(folder), error)) {
        const std::string name = entry.path().filename().string();
        // The length must exceed 4, so a file named just ".bin" does not count.
        if (name.size() > 4 && qp::EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".bin") &&
            entry.is_regular_file(error))
            names.push_back(name);
    }
    if (names.empty())
        return {};
    // A directory is listed in no defined order; sorting makes the choice repeatable. The result
    // keeps the folder as it was passed in, not its mapped form, so it can be stored in the ini
    // file like a path typed there.
    std::sort(names.begin(), names.end());
    return folder + names.front();
}

// An absent key reads as 0. Callers test some switches with == 1 and others with != 0, so a stored
// 2 turns on the clock lists but not the log folder.
int ToolInt(const char* section, const char* key)
{
    return qp::IniReadInt(section, key, 0, kToolSettingPath);
}

// Pairs a control id with the key of its caption. An entry here does not change a caption during
// layout unless the id is in kCaptioned too.
struct CaptionKey {
    int id;
    const char* key;
};
constexpr CaptionKey kCaptionKeys[] = {
    {1272, "IDC_BUTTON_MPBINCode"},       {1275, "IDC_BUTTON_BurnInBINCode"},   {1276, "IDC_BUTTON_Log_Folder"},
    {1504, "IDC_BTN_INI_SAVE"},           {1507, "IDC_BTN_INI_EDIT"},           {1508, "IDC_BTN_INI_CANCEL"},
    {1543, "IDC_CHECK_PutThermalSensor"}, {1553, "IDC_CHECK_SetSSDSize"},       {1554, "IDC_CHECK_SkipRDTScan"},
    {1555, "IDC_CHECK_RDTDynamicCE"},     {1559, "IDC_STATIC_SN"},              {1560, "IDC_CHECK_AutoSerial"},
    {1561, "IDC_CHECK_KeepModelFWSN"},    {1562, "IDC_CHECK_SkipScan"},         {1568, "IDC_STATIC_BurnInFW"},
    {1573, "IDC_CHECK_SMART_C4"},         {1574, "IDC_CHECK_SMART_C7"},         {1575, "IDC_CHECK_RESET_SMART"},
    {1576, "IDC_CHECK_SKIP_SDR"},         {1577, "IDC_CHECK_SMART_C5"},         {1578, "IDC_CHECK_SMART_C2"},
    {1580, "IDC_CHECK_ENABLE_SSC"},       {1581, "IDC_CHECK_ENABLE_DEVSLP"},    {1582, "IDC_CHECK_SMART_01"},
    {1583, "IDC_CHECK_SMART_C3"},         {1584, "IDC_CHECK_DBT"},              {1601, "IDC_STATIC_RDT_Loop"},
    {1602, "IDC_CHECK_RDT_Cycle"},        {1607, "IDC_CHECK_RDT_Cycle_SLC"},    {1610, "IDC_STATIC_RDT_Loop_SLC"},
    {1648, "IDC_STATIC_FWName"},          {1762, "IDC_STATIC_ECC"},             {1763, "IDC_STATIC_SLC_ECC"},
    {1769, "IDC_STATIC_MODEL_NAME"},      {1770, "IDC_STATIC_CONTROLLER"},      {1810, "IDC_STATIC_MAX_BAD"},
    {1811, "IDC_STATIC_RDT_MAX_BAD"},     {1812, "IDC_STATIC_FLASH_INTERFACE"}, {1813, "IDC_STATIC_MAX_CAP"},
    {1814, "IDC_STATIC_MIN_CAP"},         {1815, "IDC_STATIC_RDT_ERASE_FAIL"},  {1816, "IDC_STATIC_RDT_PROG_FAIL"},
    {1817, "IDC_STATIC_RDT_READ_FAIL"},   {1818, "IDC_STATIC_FIXED_TEMP"},      {1819, "IDC_STATIC_FLASH_RDT_CLOCK"},
    {1820, "IDC_STATIC_FLASH_MP_CLOCK"},  {1821, "IDC_STATIC_FLASH_MP_WCLOCK"}, {1890, "IDC_STATIC_BOARD_TYPE"},
    {1892, "IDC_STATIC_PRETEST"},         {1901, "IDC_CHECK_ENABLE_CHCE_MAP"},  {1945, "IDC_CHK_SKIPWINDOW"},
    {1973, "IDC_STATIC_Log_Folder"},
};

// The controls whose caption the layout applies (the others keep their texts).
constexpr int kCaptioned[] = {1272, 1275, 1973, 1276, 1770, 1892, 1890, 1812, 1819, 1820, 1769, 1648, 1559, 1553, 1560,
                              1561, 1562, 1810, 1543, 1813, 1580, 1814, 1584, 1554, 1555, 1945, 1811, 1815, 1816, 1817,
                              1602, 1762, 1607, 1763, 1575, 1582, 1573, 1578, 1577, 1583, 1574, 1818, 1901};

// The percent boxes and the count edits are alternatives: UpdateRatioCountEnables enables one
// group and disables the other. Both arrays run in the order erase, program, read.
constexpr int kRatioBoxes[] = {Page::kEraseRatio, Page::kProgRatio, Page::kReadRatio};
constexpr int kCountEdits[] = {Page::kEraseCount, Page::kProgCount, Page::kReadCount};

// Save's files: one transaction per real file, committed in the order first
// used; a failed commit puts back the files committed before it.
class SaveFiles {
public:
    // Hands out the transaction for a file, opening it at first use. Files are told apart by real
    // path, so two spellings of one file share a transaction and their keys land in one commit.
    // Returns null with error filled when the file cannot be opened for writing through a
    // transaction.
    qp::IniTransaction* For(const std::string& path, std::string& error)
    {
        const std::string real = qp::RealFilePath(qp::MapPath(path));
        for (Entry& e : m_Entries)
            if (e.real == real)
                return e.tx.get();
        Entry e;
        e.path = path;
        e.real = real;
        e.tx = std::make_unique<qp::IniTransaction>(path);
        if (!e.tx->IsOpen()) {
            error = qp::Format("%s not written: %s", path.c_str(), e.tx->Error().c_str());
            return nullptr;
        }
        // The old contents are captured here, before any commit has run, because a rollback needs
        // the bytes from before the save. A file that stat does not find is marked as new.
        struct stat info {};
        e.existed = ::stat(real.c_str(), &info) == 0;
        if (e.existed) {
            std::ifstream in(real, std::ios::binary);
            e.before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        m_Entries.push_back(std::move(e));
        // The pointer stays valid when m_Entries grows, since the vector moves the unique_ptr and
        // not the transaction it owns.
        return m_Entries.back().tx.get();
    }

    // Commits in sequence and stops at the first failure. On false, error names the file that
    // failed, followed by a line for each earlier file that could not be put back.
    bool Commit(std::string& error)
    {
        for (std::size_t i = 0; i < m_Entries.size(); ++i) {
            Entry& e = m_Entries[i];
            if (e.tx->Commit())
                continue;
            // A transaction may fail without a text of its own; the last file error then fills in.
            // It is read before the rollback, whose own file calls could change it.
            const std::string why = e.tx->Error().empty() ? qp::LastFileError() : e.tx->Error();
            error = qp::Format("%s not written: %s", e.path.c_str(), why.c_str());
            // The decrement sits in the condition because j is unsigned. A failure at i = 2 undoes
            // entries 1 and 0, and one at i = 0 undoes nothing. The failing entry itself is left
            // out.
            for (std::size_t j = i; j-- > 0;) {
                const Entry& done = m_Entries[j];
                // A file that existed gets its old bytes back; one that this save created is
                // removed.
                if (done.existed) {
                    if (!qp::ReplaceFileContents(done.real, done.before, true))
                        error += qp::Format("\n%s could not be put back: %s", done.path.c_str(),
                                            qp::LastFileError().c_str());
                } else {
                    ::unlink(done.real.c_str());
                }
            }
            return false;
        }
        return true;
    }

private:
    // path is the spelling used in messages, real is the identity and the target of a rollback,
    // and before holds the whole old file.
    struct Entry {
        std::string path, real, before;
        bool existed = false;
        std::unique_ptr<qp::IniTransaction> tx;
    };
    std::vector<Entry> m_Entries;
};

}  // namespace

// ---- the key table

const std::vector<NewSettingKey>& NewSettingKeys()
{
    // Built once, at the first call. The order of the rows matters when loading: the flash
    // interface row must come before the clock rows, because it refills their lists and clears
    // their selection. The fixed temperature must come before the maximum, whose row decides from
    // the fixed selection whether its box is enabled.
    static const std::vector<NewSettingKey> keys = [] {
        std::vector<NewSettingKey> k;
        k.push_back(Text(F::P, "Device Info", "ISP_MPBINCode", K::BinPath, Page::kMpBinEdit, 260, ".\\FW\\MP\\"));
        k.push_back(Text(F::P, "Device Info", "ISP_RDTBINCode", K::BinPath, Page::kRdtBinEdit, 260, ".\\FW\\RDT\\"));
        NewSettingKey pretest = Row(F::P, "Options", "Pretest", K::ListIndex, Page::kPretestList);
        // For ListIndex and FlashIf, range is an exclusive bound equal to the number of items: 5
        // admits the values 0 to 4. For ClampedIndex, RatioIndex and Ecc it is the highest index
        // allowed. A longer list needs a larger range here.
        pretest.range = 5;
        k.push_back(pretest);
        NewSettingKey flashIf = Row(F::F, "Options", "EnableToggle2", K::FlashIf, Page::kFlashIfList);
        flashIf.range = 4;
        // Rows with this condition are still loaded when the lists are hidden, but SaveSettings
        // passes over them, so the stored clocks survive a save.
        flashIf.condition = C::ShowClkInterface;
        k.push_back(flashIf);
        for (auto [key, id] : {std::pair{"RDTClock", int(Page::kRdtClockList)}, {"MPClock", int(Page::kMpClockList)}}) {
            NewSettingKey clock = Text(F::F, "Options", key, K::Clock, id, 40, "0");
            clock.condition = C::ShowClkInterface;
            k.push_back(clock);
        }
        NewSettingKey write = Text(F::F, "Flash Info", "Flash Write Clock", K::WriteClock, Page::kWriteClockList, 40, "0");
        write.condition = C::ShowClkInterface;
        k.push_back(write);
        NewSettingKey board = Row(F::P, "Device Info", "MP_BoardType", K::ListIndex, Page::kBoardTypeList);
        board.range = 6;
        k.push_back(board);
        k.push_back(Text(F::P, "General Info", "ModelName", K::Text, Page::kModelEdit, 250, "SATA SSD"));
        k.push_back(Text(F::P, "Options", "Set Firmware Name", K::Text, Page::kFwNameEdit, 10));
        k.push_back(Text(F::P, "Options", "VendorInfo", K::Text, Page::kVendorEdit, 250));
        k.push_back(Text(F::F, "Options", "SetCacheSize", K::CacheSize, Page::kCacheSizeList, 20));
        // The SerialRule rows have id 0 since no control belongs to a single key. Loading and
        // saving tell them apart by the key text, so renaming a key here means renaming it in both
        // switches.
        k.push_back(Text(F::S, "General Info", "SerialNum", K::SerialRule, 0, 255, kDefaultSerial));
        k.push_back(Text(F::S, "General Info", "SerialNumEnd", K::SerialRule, 0, 255, kDefaultSerialEnd));
        k.push_back(Text(F::S, "General Info", "SerialNumMask", K::SerialRule, 0, 255, kDefaultMask));
        k.push_back(Text(F::S, "General Info", "SerialNumLength", K::SerialRule, 0, 255, "20"));
        k.push_back(Text(F::S, "General Info", "SerialNumAddDate", K::SerialRule, 0, 255, "0"));
        k.push_back(Text(F::S, "General Info", "SerialNumDateType", K::SerialRule, 0, 255, "0"));
        // This row uses two controls: id is the check box and id2 the edit with the size. One
        // stored key serves both, with 0 meaning the box is off.
        NewSettingKey size = Text(F::P, "Options", "SetSSDSize", K::SsdSize, Page::kSetSsdSize, 20);
        size.id2 = Page::kSsdSizeEdit;
        k.push_back(size);
        // The box is the inverse of the stored value: 0 ticks it, and a ticked box is saved as 0.
        k.push_back(Row(F::P, "Options", "AutoIncreseSerialNum", K::CheckZero, Page::kUseFixedSn));
        k.push_back(Row(F::P, "Options", "KeepModelFWSN", K::Check, Page::kKeepModelFwSn));
        k.push_back(Row(F::P, "Options", "SkipMPScan", K::Check, Page::kSkipMpScan));
        k.push_back(Row(F::P, "Options", "Put_Thermal_Sensor", K::Check, Page::kPutThermal));
        k.push_back(Row(F::P, "Other", "SATA_SSC_Enable", K::Check, Page::kEnableSsc));
        k.push_back(Row(F::P, "Options", "DEVSLP_Enable", K::Check, Page::kDevSlp));
        NewSettingKey maxBad = Text(F::P, "Options", "Scan_MaxBadPercent", K::ClampedIndex, Page::kMaxBadList, 10);
        maxBad.range = 99;
        k.push_back(maxBad);
        k.push_back(Row(F::P, "Options", "MaxCapacity", K::Capacity, Page::kMaxCapList));
        k.push_back(Row(F::P, "Options", "MinCapacity", K::Capacity, Page::kMinCapList));
        NewSettingKey checkBbt = Row(F::P, "Options", "CheckBBT", K::Check, Page::kCheckBbt);
        // Without this default a file that lacks the key would load the box as off.
        checkBbt.defaultInt = 1;
        k.push_back(checkBbt);
        // Also inverted, but more lenient than CheckZero when loading: a stored 2 ticks this box,
        // whereas it would leave a CheckZero box clear. Both kinds save as 0 or 1.
        k.push_back(Row(F::P, "Options", "SkipSortBBT", K::CheckNotOne, Page::kCheckThirdPartyBbt));
        k.push_back(Row(F::P, "Options", "SkipRDTScan", K::Check, Page::kSkipRdtScan));
        k.push_back(Row(F::F, "RDT", "only_do_Flash", K::Check, Page::kSkipSdr));
        k.push_back(Row(F::F, "RDT", "RDT_DynamicCE_En", K::Check, Page::kRdtDynamicCe));
        NewSettingKey window = Row(F::P, "Options", "Skip_Scan_Window_Test", K::Check, Page::kSkipWindowTest);
        // The row loads from the same file as the other F::P rows, yet is saved to ParamIniPath
        // instead of the param.ini under the work directory prefix.
        window.writeToParamIniPath = true;
        k.push_back(window);
        // One list drives two keys: key holds a percentage and key2 the automatic mode.
        // SaveSettings writes both for each choice, so they cannot be left contradicting one
        // another.
        NewSettingKey rdtMax = Text(F::F, "RDT", "RDT_Plane_MaxBadBlkRatio_MV", K::RdtMaxBad, Page::kRdtMaxBadList, 10);
        rdtMax.key2 = "RDT_En_AutoCap_MaxBadPercent";
        rdtMax.range = 100;
        k.push_back(rdtMax);
        for (auto [key, id] : {std::pair{"RDT_MaxEraseBadBlkRatio", int(Page::kEraseRatio)},
                               {"RDT_MaxProgBadBlkRatio", int(Page::kProgRatio)},
                               {"RDT_MaxReadBadBlkRatio", int(Page::kReadRatio)}}) {
            NewSettingKey ratio = Text(F::F, "RDT", key, K::RatioIndex, id, 10);
            ratio.range = 99;
            k.push_back(ratio);
        }
        k.push_back(Text(F::F, "RDT", "RDT_MaxEraseBadBlkCount", K::CountText, Page::kEraseCount, 10));
        k.push_back(Text(F::F, "RDT", "RDT_MaxProgBadBlkCount", K::CountText, Page::kProgCount, 10));
        k.push_back(Text(F::F, "RDT", "RDT_MaxReadBadBlkCount", K::CountText, Page::kReadCount, 10));
        // key switches the loop on, key2 holds the number of cycles, and id2 is the edit for that
        // number.
        NewSettingKey xlc = Text(F::F, "RDT", "Enable_Set_Cycle", K::Loop, Page::kXlcLoop, 250);
        xlc.id2 = Page::kXlcLoopEdit;
        xlc.key2 = "Cycle";
        k.push_back(xlc);
        NewSettingKey slc = Text(F::F, "RDT", "Enable_Set_Cycle_SLC", K::Loop, Page::kSlcLoop, 250);
        slc.id2 = Page::kSlcLoopEdit;
        slc.key2 = "Cycle_SLC";
        k.push_back(slc);
        NewSettingKey ecc = Text(F::F, "RDT", "ECC_threshold", K::Ecc, Page::kEccList, 10);
        // Equals the last index of the threshold lists filled in LoadSettings, whose item 0 is
        // "default". Both places must change together.
        ecc.range = 560;
        k.push_back(ecc);
        NewSettingKey slcEcc = Text(F::F, "RDT", "SLC_ECC_threshold", K::Ecc, Page::kSlcEccList, 10);
        slcEcc.range = 560;
        k.push_back(slcEcc);
        NewSettingKey log = Text(F::P, "Other", "LogFolder", K::Text, Page::kLogFolderEdit, 260, ".\\LogBySN");
        log.condition = C::ShowLogFolder;
        k.push_back(log);
        k.push_back(Row(F::P, "Options", "AfterMpDoResetSMART", K::Check, Page::kResetSmart));
        k.push_back(Row(F::P, "Options", "DisableSmart01", K::Check, Page::kSmart01));
        k.push_back(Row(F::P, "Options", "DisableSmartC2", K::Check, Page::kSmartC2));
        k.push_back(Row(F::P, "Options", "DisableSmartC3", K::Check, Page::kSmartC3));
        k.push_back(Row(F::P, "Options", "DisableSmartC4", K::Check, Page::kSmartC4));
        k.push_back(Row(F::P, "Options", "DisableSmartC5", K::Check, Page::kSmartC5));
        k.push_back(Row(F::P, "Options", "DisableSmartC7", K::Check, Page::kSmartC7));
        // "255" selects nothing beyond the first item when loaded, and is the value saved when the
        // box text matches no item.
        k.push_back(Text(F::P, "Options", "Temperature_Fixed", K::Temperature, Page::kFixedTempList, 250, "255"));
        k.push_back(Text(F::P, "Options", "Temperature_Max", K::Temperature, Page::kMaxTempList, 250, "255"));
        k.push_back(Text(F::P, "Options", "CHCEMap", K::CeMap, Page::kCeMapEnable, 10));
        // The box lives in the tool settings file. OnChkPercentCount stores it at the click, so
        // SaveSettings skips this kind.
        k.push_back(Row(F::T, "General Info", "RDTLimit", K::RdtLimit, Page::kPercentCount));
        return k;
    }();
    return keys;
}

// ---- lists

std::vector<std::string> PretestItems()
{
    return {"0.Default", "1.Ref. OBB", "2.Don't Ref. OBB", "3.Ref. LBB", "4.Don't Ref. and Skip OBB"};
}
// The position in this list is the value stored, and it is also the flashIf argument of ClockItems
// and PickedClocks. Reordering the items would change the meaning of existing files.
std::vector<std::string> FlashIfItems() { return {"Default", "Toggle 2", "Toggle 1", "Legacy"}; }
// A value outside 1 to 3, including the -1 of a typed text, leaves "Default" as the sole clock.
std::vector<std::string> ClockItems(int flashIf)
{
    switch (flashIf) {
    case 1:
    case 2: return {"50", "83", "100", "133", "166", "200", "266"};
    case 3: return {"50", "83", "100"};
    default: return {"Default"};
    }
}
// The texts must occur in ClockItems for the same flashIf, because OnSelchangeFlashIf looks them
// up there; a text that is not found would leave the box blank.
ClockPick PickedClocks(int flashIf)
{
    switch (flashIf) {
    case 1: return {"100", "200"};
    case 2: return {"100", "100"};
    case 3: return {"50", "50"};
    default: return {"Default", "Default"};
    }
}
std::vector<std::string> WriteClockItems() { return {"0", "10", "40", "50", "83", "100", "133", "166", "200", "266"}; }
std::vector<std::string> BoardTypeItems() { return {"Default", "25INCH", "UNIT", "OneSIDE", "MO297", "M2"}; }
// The first two items are stored as 0 and 1, the others as their own text. That is why LoadKey and
// SaveSettings treat these two apart.
std::vector<std::string> CacheSizeItems()
{
    return With({"Default", "Optimize", "1/10", "1/4", "1/3", "1/2", "6"}, Numbers(11, 100));
}
// The capacity lists are filled from this table in the same order, so a selection is an index into
// it. The file holds the capacity itself, and the final 0 is the fallback when a stored number is
// not in the table.
const std::vector<int>& CapacityTable()
{
    static const std::vector<int> table = {2000, 1024, 1000, 960, 896, 840, 768, 750, 720, 640, 600, 512, 500,
                                           480,  448,  420,  384, 360, 320, 300, 256, 240, 192, 180, 160, 128,
                                           120,  110,  100,  90,  64,  60,  32,  30,  28,  24,  16,  8,   0};
    return table;
}

// Lets a shortened text find its item: with 50, 83, 100 in the list, "10" finds 100. Typed text
// that is to be saved goes through ExactLookup instead.
int PrefixLookup(const std::vector<std::string>& items, std::string_view text)
{
    return Lookup(items, [text](const std::string& item) { return LowerStartsWith(item, text); });
}

int ExactLookup(const std::vector<std::string>& items, std::string_view text)
{
    return Lookup(items, [text](const std::string& item) { return qp::EqualsNoCase(item, text); });
}

// The unsigned comparison catches negative numbers as well: "150" and "-5" both become "100".
// Words and fractions pass unchanged, since "Default" reads as 0 and "1/4" as 1.
std::string ClampCacheSizeText(const std::string& text)
{
    const uint32_t value = static_cast<uint32_t>(DecimalOf(text));
    return value > 100 ? "100" : text;
}

NewSettingMetrics MetricsFor(int width, int height)
{
    // One short dimension is enough for the tighter spacing: 799 by 900 gets it, 800 by 500 does
    // not.
    if (height < 500 || width < 800)
        return {5, 5, 15, 2, 2};
    return {10, 8, 20, 4, 2};
}

// ---- the page

CPropertyPage_NewSetting::CPropertyPage_NewSetting() : EditorPage(339)
{
    // The controls start with empty rectangles. ArrangeControls gives them their place, and Place
    // marks them visible; until then they merely exist so that lists and texts can be set.
    auto group = [this](int id, const char* text) { AddControl(id, ControlKind::GroupBox, text, {}); };
    auto label = [this](int id, const char* text) { AddControl(id, ControlKind::Label, text, {}); };
    auto edit = [this](int id) { AddControl(id, ControlKind::Edit, "", {}); };
    auto button = [this](int id, const char* text) { AddControl(id, ControlKind::PushButton, text, {}); };
    auto check = [this](int id, const char* text) { AddControl(id, ControlKind::CheckBox, text, {}); };
    auto combo = [this](int id) { AddControl(id, ControlKind::EditableDrop, "", {}).dropHeight = 200; };

    group(kCommonGroup, "Common Setting");
    label(kMpBinLabel, "MP BIN");
    edit(kMpBinEdit);
    button(kMpBinLoad, "Load");
    label(kRdtBinLabel, "RDT BIN ");
    edit(kRdtBinEdit);
    button(kRdtBinLoad, "Load");
    label(kLogFolderLabel, "Log Folder");
    edit(kLogFolderEdit);
    button(kLogFolderLoad, "Load");
    label(kControllerLabel, "Controller Type");
    combo(kControllerList);
    label(kPretestLabel, "Pretest");
    combo(kPretestList);
    label(kBoardTypeLabel, "Board Type");
    combo(kBoardTypeList);
    label(kFlashIfLabel, "Flash IF");
    combo(kFlashIfList);
    label(kRdtClockLabel, "RDT Clock");
    combo(kRdtClockList);
    label(kMpClockLabel, "MP Clock");
    combo(kMpClockList);
    label(kWriteClockLabel, "Write Clock");
    combo(kWriteClockList);

    group(kMpGroup, "MP");
    label(kModelLabel, "Model Name");
    edit(kModelEdit);
    label(kFwNameLabel, "F/W Name");
    edit(kFwNameEdit);
    label(kStartSnLabel, "Start SN");
    edit(kStartSnEdit);
    button(kSnSetting, "...");
    label(kVendorLabel, "Vendor Info");
    edit(kVendorEdit);
    check(kSetSsdSize, "Set SSD Size");
    edit(kSsdSizeEdit);
    label(kGbLabel, "(GB)");
    check(kUseFixedSn, "Use Fixed SN");
    check(kKeepModelFwSn, "Keep Model/FW/SN");
    label(kCacheSizeLabel, "SLC CacheSize (GB)");
    combo(kCacheSizeList);

    group(kMpOtherGroup, "MP Other");
    check(kSkipMpScan, "Skip MP Scan");
    label(kMaxBadLabel, "Max Bad Block %");
    combo(kMaxBadList);
    check(kPutThermal, "Put Thermal Sensor");
    label(kMaxCapLabel, "Maximum capacity");
    // The capacity boxes are pick-only lists, unlike the editable ones that combo makes. ComboText
    // therefore takes their selected item and ignores the text.
    AddControl(kMaxCapList, ControlKind::DropList, "", {}).dropHeight = 200;
    check(kEnableSsc, "Enable SATA SSC");
    label(kMinCapLabel, "Minimum capacity");
    AddControl(kMinCapList, ControlKind::DropList, "", {}).dropHeight = 200;
    check(kCheckBbt, "Check BBT");
    check(kCheckThirdPartyBbt, "Check Thrid Party BBT");
    AddControl(kDevSlp, ControlKind::CheckBox, "DEVSLP Enable ", {}, false);
    AddControl(kPm1, ControlKind::CheckBox, "PM1 EN", {}, false);

    group(kRdtGroup, "RDT");
    check(kSkipRdtScan, "Skip RDT Scan");
    check(kSkipSdr, "Skip SDR");
    check(kRdtDynamicCe, "RDT Dynamic CE");
    check(kSkipWindowTest, "Skip WindowTest");
    check(kPercentCount, "Percent / Count");
    label(kRdtMaxBadLabel, "RDT Max Bad Block Percent");
    combo(kRdtMaxBadList);
    label(kEraseLabel, "RDT Erase fail");
    combo(kEraseRatio);
    edit(kEraseCount);
    label(kProgLabel, "RDT Program fail");
    combo(kProgRatio);
    edit(kProgCount);
    label(kReadLabel, "RDT Read fail");
    combo(kReadRatio);
    edit(kReadCount);
    check(kXlcLoop, "XLC Loop");
    edit(kXlcLoopEdit);
    label(kEccLabel, "ECC threshold");
    combo(kEccList);
    check(kSlcLoop, "SLC Loop");
    edit(kSlcLoopEdit);
    label(kSlcEccLabel, "SLC ECC");
    combo(kSlcEccList);

    group(kSmartGroup, "SMART");
    check(kResetSmart, "Reset Smart after MP");
    check(kSmart01, "Disable Smart ID - 01");
    check(kSmartC4, "Disable Smart ID - C4");
    check(kSmartC2, "Disable Smart ID - C2");
    check(kSmartC5, "Disable Smart ID - C5");
    check(kSmartC3, "Disable Smart ID - C3");
    check(kSmartC7, "Disable Smart ID - C7");
    label(kFixedTempLabel, "Fixed Temperature");
    combo(kFixedTempList);
    combo(kMaxTempList);

    group(kCeMapGroup, "CH/CE Map");
    check(kCeMapEnable, "Enable");
    group(kCh0Group, "CH0 CE Map");
    group(kCh1Group, "CH1 CE Map");
    // Boxes 0 to 7 are placed in the CH0 group and 8 to 15 in the CH1 group, while the captions
    // count on from CE0 to CE15. The index is also the bit number in the stored map.
    for (int ce = 0; ce < 16; ++ce)
        check(CeBox(ce), qp::Format("CE%d", ce).c_str());

    group(kButtonGroup, "");
    button(kSave, "Save");
    button(kEdit, "Edit");
    button(kCancel, "Cancel");

    // Typing limits (a longer stored text is shown and kept whole).
    Control(kModelEdit).typingLimit = 40;
    Control(kFwNameEdit).typingLimit = 8;
    Control(kVendorEdit).typingLimit = 58;
    Control(kStartSnEdit).typingLimit = 20;
    // The start number changes through the serial dialog, which edits the whole rule at once;
    // typing here would bypass the end, mask and length.
    Control(kStartSnEdit).readOnly = true;
    // EnableEditing skips this control, so it stays disabled while the page is edited.
    Control(kControllerList).enabled = false;

    SetList(kControllerList, {"MV5180"});
    Select(kControllerList, 0);
    m_Wrap.head = 0x22;
    m_Wrap.tail = 0x58;
    // Comes last because EnableEditing walks the controls that exist by then. The Edit button is
    // exempt from that walk and remains the way into editing.
    SetEditButtons(false, true);
}

// An old selection would point at a different item in the new list, so selection and text are
// dropped. The caller has to select again afterwards.
void CPropertyPage_NewSetting::SetList(int id, std::vector<std::string> items)
{
    PageControl& c = Control(id);
    c.items = std::move(items);
    c.selection = -1;
    c.text.clear();
}

// Keeps selection and text in step. An index past the end, or a negative one, leaves the box blank
// instead of failing.
void CPropertyPage_NewSetting::Select(int id, int index)
{
    PageControl& c = Control(id);
    if (index >= static_cast<int>(c.items.size()))
        index = -1;
    c.selection = index;
    c.text = index >= 0 ? c.items[static_cast<std::size_t>(index)] : std::string();
}

// Accepts a text that is not in the list: it is shown with selection -1, which is how stored
// values unknown to the page stay visible. The match is case-sensitive, and among equal items the
// last one wins.
void CPropertyPage_NewSetting::SetComboText(int id, const std::string& text)
{
    PageControl& c = Control(id);
    int index = -1;
    for (std::size_t i = 0; i < c.items.size(); ++i)
        if (c.items[i] == text)
            index = static_cast<int>(i);
    c.selection = index;
    c.text = text;
}

// In an editable box the text takes precedence over the selection, as it may have been typed. An
// empty text falls back to the selected item.
std::string CPropertyPage_NewSetting::ComboText(int id) const
{
    const PageControl& c = Control(id);
    if (c.kind == ControlKind::DropList || c.text.empty())
        return c.SelectedText();
    return c.text;
}

// Leaves both clock boxes blank; callers select or load a clock next.
void CPropertyPage_NewSetting::FillClockLists(int flashIf)
{
    SetList(kRdtClockList, ClockItems(flashIf));
    SetList(kMpClockList, ClockItems(flashIf));
}

// Only stores the size. The controls move at the next ArrangeControls.
void CPropertyPage_NewSetting::SetClientSize(int width, int height)
{
    m_Width = width;
    m_Height = height;
}

// An id without an entry reads the key "Unknown" and still returns a caption. The control is
// updated only if it exists on the page, because Control is called with ids known to be present.
std::string CPropertyPage_NewSetting::LoadCaptions(int id)
{
    const char* key = "Unknown";
    for (const CaptionKey& c : kCaptionKeys)
        if (c.id == id)
            key = c.key;
    const std::string caption = production::ReadCaption(kCaptionSection, key);
    if (id != 0 && Controls().count(id)) {
        Control(id).text = caption;
        Control(id).textFromLanguage = true;
    }
    return caption;
}

// Placing also shows the control, so whatever hides controls has to run after it.
void CPropertyPage_NewSetting::Place(int id, int x, int y, int width, int height)
{
    PageControl& c = Control(id);
    c.rect = PageRect{x, y, width, height};
    c.visible = true;
}

void CPropertyPage_NewSetting::ArrangeControls()
{
    const NewSettingMetrics m = MetricsFor(m_Width, m_Height);
    const int M = m.margin, g = m.gap, R = m.row, h = m.hgap, v = m.vgap;
    // Dividing before multiplying rounds the width down to tens first: 1024 gives 102 * 4 = 408,
    // hence e = 51 and s = 25. Widths inside the columns are built from e and s, so the rounding
    // loses a few pixels but does not make a row wider than its box.
    const int P = (m_Width / 10) * 4;
    const int e = P / 8;
    const int s = P / 16;
    const int col1 = M;
    const int col2 = col1 + P + M;
    const int col3 = col2 + P + M;
    const int pitch = R + v;
    const bool showLog = ToolInt("OP Setting", "ShowLogFolder") == 1;

    struct Item {
        int id;
        int width;
    };
    // One row: controls side by side; editors and buttons 3 above the row,
    // check boxes after the first too, the SLC cache box 2 above.
    auto row = [&](int boxX, int rowY, std::initializer_list<Item> items) {
        int x = boxX + g;
        bool first = true;
        for (const Item& item : items) {
            const PageControl& c = Control(item.id);
            int dy = 0;
            if (item.id == kCacheSizeList)
                dy = -2;
            else if (c.kind == ControlKind::CheckBox)
                dy = (!first || item.id == kCheckBbt) ? -3 : 0;
            else if (c.kind != ControlKind::Label)
                dy = -3;
            Place(item.id, x, rowY + dy, item.width, R);
            x += item.width + h;
            first = false;
        }
    };
    // The top of row index inside a box: two gaps below the box edge, then one pitch for each row
    // above it.
    auto rowY = [&](int boxY, int index) { return boxY + 2 * g + index * pitch; };
    // Returns the lower edge of the box without a margin. Callers add M before starting the next
    // box, which is how a taller box pushes down those below it.
    auto box = [&](int id, int x, int y, int rows) {
        Place(id, x, y, P, pitch * rows + 2 * M);
        return y + pitch * rows + 2 * M;
    };

    // Column 1: "Common Setting"
    int y = M;
    const int commonY = y;
    // The log folder adds a tenth row. The running counter r then shifts the rows after it, so the
    // row count and the condition below must agree.
    y = box(kCommonGroup, col1, y, showLog ? 10 : 9) + M;
    int r = 0;
    row(col1, rowY(commonY, r++), {{kMpBinLabel, 2 * e - g}, {kMpBinEdit, 5 * e - h}, {kMpBinLoad, e - h - g}});
    row(col1, rowY(commonY, r++), {{kRdtBinLabel, 2 * e - g}, {kRdtBinEdit, 5 * e - h}, {kRdtBinLoad, e - h - g}});
    if (showLog)
        row(col1, rowY(commonY, r++),
            {{kLogFolderLabel, 2 * e - g}, {kLogFolderEdit, 5 * e - h}, {kLogFolderLoad, e - h - g}});
    for (auto [l, c] : {std::pair{int(kControllerLabel), int(kControllerList)}, {kPretestLabel, kPretestList},
                        {kBoardTypeLabel, kBoardTypeList}, {kFlashIfLabel, kFlashIfList},
                        {kRdtClockLabel, kRdtClockList}, {kMpClockLabel, kMpClockList},
                        {kWriteClockLabel, kWriteClockList}})
        row(col1, rowY(commonY, r++), {{l, 2 * e - g}, {c, 2 * e - h}});

    // "MP"
    const int mpY = y;
    y = box(kMpGroup, col1, y, 8) + M;
    row(col1, rowY(mpY, 0), {{kModelLabel, 2 * e - g}, {kModelEdit, 5 * e - h}});
    row(col1, rowY(mpY, 1), {{kFwNameLabel, 2 * e - g}, {kFwNameEdit, 5 * e - h}});
    row(col1, rowY(mpY, 2), {{kStartSnLabel, 2 * e - g}, {kStartSnEdit, 5 * e - h}, {kSnSetting, e - h - g}});
    row(col1, rowY(mpY, 3), {{kVendorLabel, 2 * e - g}, {kVendorEdit, 5 * e - h}});
    row(col1, rowY(mpY, 4), {{kSetSsdSize, 3 * e - g}, {kSsdSizeEdit, 4 * e - h}, {kGbLabel, e - h - g}});
    row(col1, rowY(mpY, 5), {{kUseFixedSn, 3 * e - g}});
    row(col1, rowY(mpY, 6), {{kKeepModelFwSn, 3 * e - g}});
    row(col1, rowY(mpY, 7), {{kCacheSizeLabel, 2 * e - g}, {kCacheSizeList, 3 * s - h}});

    // "MP Other"
    const int otherY = y;
    box(kMpOtherGroup, col1, y, 5);
    // The label gives up width and the list gains some. Together with the 4 * e column and the two
    // gaps between controls, the row adds up to 8 * e - 2 * g, inside the box.
    const int boxW = 3 * e - 6 * h, comboW = e + 4 * h - g;
    row(col1, rowY(otherY, 0), {{kSkipMpScan, 4 * e - g}, {kMaxBadLabel, boxW}, {kMaxBadList, comboW}});
    row(col1, rowY(otherY, 1), {{kPutThermal, 4 * e - g}, {kMaxCapLabel, boxW}, {kMaxCapList, comboW}});
    row(col1, rowY(otherY, 2), {{kEnableSsc, 4 * e - g}, {kMinCapLabel, boxW}, {kMinCapList, comboW}});
    row(col1, rowY(otherY, 3), {{kCheckBbt, 4 * e - g}});
    row(col1, rowY(otherY, 4), {{kCheckThirdPartyBbt, 4 * e - g}});

    // Column 2: "RDT"
    y = M;
    const int rdtY = y;
    y = box(kRdtGroup, col2, y, 9) + M;
    row(col2, rowY(rdtY, 0), {{kSkipRdtScan, 4 * e - g}, {kSkipSdr, 4 * e - h - g}});
    row(col2, rowY(rdtY, 1), {{kRdtDynamicCe, 4 * e - g}});
    row(col2, rowY(rdtY, 2), {{kSkipWindowTest, 4 * e - g}, {kPercentCount, 4 * e - h - g}});
    row(col2, rowY(rdtY, 3), {{kRdtMaxBadLabel, 4 * e - g}, {kRdtMaxBadList, 2 * e - h}});
    row(col2, rowY(rdtY, 4), {{kEraseLabel, 4 * e - g}, {kEraseRatio, 2 * e - h}, {kEraseCount, 2 * e - h - g}});
    row(col2, rowY(rdtY, 5), {{kProgLabel, 4 * e - g}, {kProgRatio, 2 * e - h}, {kProgCount, 2 * e - h - g}});
    row(col2, rowY(rdtY, 6), {{kReadLabel, 4 * e - g}, {kReadRatio, 2 * e - h}, {kReadCount, 2 * e - h - g}});
    row(col2, rowY(rdtY, 7),
        {{kXlcLoop, 2 * e - g}, {kXlcLoopEdit, 2 * e - h}, {kEccLabel, 2 * e - h}, {kEccList, 2 * e - h - g}});
    row(col2, rowY(rdtY, 8),
        {{kSlcLoop, 2 * e - g}, {kSlcLoopEdit, 2 * e - h}, {kSlcEccLabel, 2 * e - h}, {kSlcEccList, 2 * e - h - g}});

    // "SMART"
    const int smartY = y;
    y = box(kSmartGroup, col2, y, 5) + M;
    row(col2, rowY(smartY, 0), {{kResetSmart, 4 * e - g}});
    row(col2, rowY(smartY, 1), {{kSmart01, 4 * e - g}, {kSmartC4, 4 * e - h - g}});
    row(col2, rowY(smartY, 2), {{kSmartC2, 4 * e - g}, {kSmartC5, 4 * e - h - g}});
    row(col2, rowY(smartY, 3), {{kSmartC3, 4 * e - g}, {kSmartC7, 4 * e - h - g}});
    row(col2, rowY(smartY, 4), {{kFixedTempLabel, 4 * e - g}, {kFixedTempList, 2 * e - h}, {kMaxTempList, 2 * e - h - g}});

    // "CH/CE Map": "Enable", then the two CH boxes with four CE boxes a row.
    const int ceY = y;
    box(kCeMapGroup, col2, y, 7);
    const int firstRow = rowY(ceY, 0);
    row(col2, firstRow, {{kCeMapEnable, 2 * e - g}});
    const int chW = 6 * e - g, chH = 3 * pitch;
    const int ch0X = col2 + 2 * e, ch0Y = firstRow;
    // This comes to col2 + P - 6 * e. When P is a multiple of 8 it equals ch0X and the two groups
    // line up: 408 - 306 is 102, the same as 2 * 51. Otherwise the second group sits further right
    // by the remainder.
    const int ch1X = col2 + P - chW - g, ch1Y = ceY + 3 * pitch + 3 * g;
    Place(kCh0Group, ch0X, ch0Y, chW, chH);
    Place(kCh1Group, ch1X, ch1Y, chW, chH);
    const int ceW = (chW - 2 * g) / 4;
    // Box 13, for example, goes to the second group with i = 5, which is column 1 of row 1.
    for (int ce = 0; ce < 16; ++ce) {
        const int gx = ce < 8 ? ch0X : ch1X;
        const int gy = ce < 8 ? ch0Y : ch1Y;
        const int i = ce % 8;
        Place(CeBox(ce), gx + 2 * g + (i % 4) * ceW, gy + R + (i / 4) * pitch, ceW, R);
    }

    // The button column.
    const int bw = P / 5;
    Place(kButtonGroup, col3, M, bw, pitch * 3 + v + 2 * M);
    // Uses M as the box top because the button group was placed there, and the same lift of 3 that
    // row gives to buttons.
    for (int i = 0; i < 3; ++i)
        Place(std::array{kSave, kEdit, kCancel}[static_cast<std::size_t>(i)], col3 + g, rowY(M, i) - 3, bw - 2 * g, R);

    for (int id : kCaptioned)
        LoadCaptions(id);

    // Visibility, read at every layout.
    for (int id : {kLogFolderLabel, kLogFolderEdit, kLogFolderLoad})
        Control(id).visible = showLog;
    // Place has just shown these controls, so the switches have to be applied after it. Hidden
    // clock and cache rows keep their space in the column; the log folder row is the one that
    // closes up.
    const bool showClock = ToolInt("OP Setting", "ShowClkInterface") != 0;
    for (int id : {kFlashIfLabel, kFlashIfList, kRdtClockLabel, kRdtClockList, kMpClockLabel, kMpClockList})
        Control(id).visible = showClock;
    const bool showCache = ToolInt("OP Setting", "ShowCacheSize") != 0;
    Control(kCacheSizeLabel).visible = showCache;
    Control(kCacheSizeList).visible = showCache;
    // Hidden whatever the switches say, although the value is still loaded and, with the clock
    // switch on, saved.
    Control(kWriteClockLabel).visible = false;
    Control(kWriteClockList).visible = false;
    Control(kDevSlp).visible = false;
    Control(kPm1).visible = false;
    // The size edit keeps following its box (a later layout does not show it).
    Control(kSsdSizeEdit).visible = Control(kSetSsdSize).checked;
    Control(kGbLabel).visible = Control(kSetSsdSize).checked;
}

void CPropertyPage_NewSetting::OnInitDialog()
{
    m_bEditing = false;
    m_bLeaveConfirmed = false;
    m_bLaidOut = false;
    ArrangeControls();
    // Set only when the arrangement is complete, so m_bLaidOut is false for as long as
    // ArrangeControls runs here.
    m_bLaidOut = true;
    Changed();
}

void CPropertyPage_NewSetting::OnSetActive()
{
    // Both paths must be set before LoadSettings, which reads them back through Get.
    ParamIniPath.Set(kParamPath);
    ParamFdbIniPath.Set(kParamFdbPath);
    LoadSettings();
    // Has to follow the load: LoadKey enables the maximum temperature and the CE boxes as a side
    // effect of loading their rows. This call also disables Save and Cancel, since it covers them
    // too.
    EnableEditing(false);
    Changed();
}

void CPropertyPage_NewSetting::OnCommand(int id)
{
    switch (id) {
    case kEdit: OnBtnEdit(); break;
    case kSave: OnBtnSave(); break;
    case kCancel: OnBtnCancel(); break;
    case kSnSetting: OnBtnSnSetting(); break;
    case kMpBinLoad: OnBtnLoadMpBin(); break;
    case kRdtBinLoad: OnBtnLoadRdtBin(); break;
    case kLogFolderLoad: OnBtnBrowseLogFolder(); break;
    case kSetSsdSize: OnChkSetSsdSize(); break;
    case kPercentCount: OnChkPercentCount(); break;
    case kCeMapEnable: OnChkCeMapEnable(); break;
    // This list and the flash interface have handlers of their own because a choice there affects
    // other controls. Plain lists are handled by the default branch.
    case kFixedTempList: OnSelchangeFixedTemperature(); break;
    case kFlashIfList: OnSelchangeFlashIf(); break;
    default:
        // A list choice shows the chosen entry's text.
        if (Controls().count(id) && Control(id).kind == ControlKind::EditableDrop && Control(id).selection >= 0)
            Select(id, Control(id).selection);
        break;
    }
}

// ---- editing state

void CPropertyPage_NewSetting::UpdateRatioCountEnables(bool editing)
{
    // The box decides which group counts, and editing decides whether either can be changed, so at
    // most one group is enabled.
    const bool counts = Control(kPercentCount).checked;
    for (int id : kRatioBoxes)
        Control(id).enabled = editing && !counts;
    for (int id : kCountEdits)
        Control(id).enabled = editing && counts;
}

void CPropertyPage_NewSetting::UpdateMaxTemperatureEnable(bool editing)
{
    // Selections 0 and 1 are "External" and "Internal", the items without a fixed degree; a
    // maximum can be chosen for these alone. A fixed degree, or a typed text with selection -1,
    // disables the box.
    const int fixed = Control(kFixedTempList).selection;
    Control(kMaxTempList).enabled = editing && (fixed == 0 || fixed == 1);
}

void CPropertyPage_NewSetting::UpdateCeEnables(bool editing)
{
    // The Enable box itself is left alone, as otherwise the map could not be switched on again.
    const bool on = editing && Control(kCeMapEnable).checked;
    Control(kCh0Group).enabled = on;
    Control(kCh1Group).enabled = on;
    for (int ce = 0; ce < 16; ++ce)
        Control(CeBox(ce)).enabled = on;
}

void CPropertyPage_NewSetting::EnableEditing(bool on)
{
    // Sets everything to the same state first; the exceptions below then narrow it. In the reverse
    // order this loop would undo them. When switching off, no exceptions are needed, because the
    // loop has disabled the dependent controls too.
    for (const auto& [id, control] : Controls()) {
        if (id == kControllerList || id == kEdit || id == kPm1)
            continue;
        Control(id).enabled = on;
    }
    if (on) {
        Control(kStartSnEdit).enabled = false;
        UpdateRatioCountEnables(true);
        UpdateMaxTemperatureEnable(true);
        UpdateCeEnables(true);
    }
}

// With editors false, only Save and Cancel change and the fields keep their state. The load and
// browse handlers use that form while editing is under way.
void CPropertyPage_NewSetting::SetEditButtons(bool on, bool editors)
{
    Control(kSave).enabled = on;
    Control(kCancel).enabled = on;
    if (editors)
        EnableEditing(on);
}

// ---- handlers

void CPropertyPage_NewSetting::OnChkSetSsdSize()
{
    // Unticking discards the typed size, so ticking again starts with an empty edit. LoadKey calls
    // this as well, after it has set both the box and the text; calling it earlier would wipe the
    // text.
    const bool on = Control(kSetSsdSize).checked;
    if (!on)
        Control(kSsdSizeEdit).text.clear();
    Control(kSsdSizeEdit).visible = on;
    Control(kGbLabel).visible = on;
    Changed();
}

void CPropertyPage_NewSetting::OnChkPercentCount()
{
    // Cancel has nothing to undo in the file for this box's pending state, because the click has
    // already been stored. If the write fails, the operator is told, yet the box and the enabled
    // group still follow the click.
    const bool on = Control(kPercentCount).checked;
    // Written at once, as the box is clicked; Save does not write it.
    if (!qp::IniWriteString("General Info", "RDTLimit", on ? "1" : "0", kToolSettingPath))
        qp::ShowOperatorMessage(
            qp::Format("%s not written: %s", kToolSettingPath, qp::LastFileError().c_str()));
    UpdateRatioCountEnables(true);
    Changed();
}

void CPropertyPage_NewSetting::OnChkCeMapEnable()
{
    // Unticking clears the sixteen boxes, so a later tick starts from an empty map. Save then asks
    // for CE0 before it accepts the map.
    const bool on = Control(kCeMapEnable).checked;
    UpdateCeEnables(on);
    if (!on)
        for (int ce = 0; ce < 16; ++ce)
            Control(CeBox(ce)).checked = false;
    Changed();
}

void CPropertyPage_NewSetting::OnSelchangeFixedTemperature()
{
    // A typed text (no entry) keeps showing; an entry shows its text.
    if (Control(kFixedTempList).selection >= 0)
        Select(kFixedTempList, Control(kFixedTempList).selection);
    // Needed after the selection is settled, because the rule looks at the selection and not at
    // the text.
    UpdateMaxTemperatureEnable(true);
    Changed();
}

void CPropertyPage_NewSetting::OnSelchangeFlashIf()
{
    const int flashIf = Control(kFlashIfList).selection;
    if (flashIf >= 0)
        Select(kFlashIfList, flashIf);
    // The lists must be replaced before the picks are looked up in them. Clocks chosen earlier are
    // dropped: going to "Toggle 2" sets 100 for RDT and 200 for MP, and going to "Default" leaves
    // "Default" in both.
    FillClockLists(flashIf);
    const ClockPick pick = PickedClocks(flashIf);
    Select(kRdtClockList, ExactLookup(Control(kRdtClockList).items, pick.rdt));
    Select(kMpClockList, ExactLookup(Control(kMpClockList).items, pick.mp));
    Changed();
}

void CPropertyPage_NewSetting::OnKillfocusSlcCacheSize()
{
    const std::string text = ComboText(kCacheSizeList);
    // The text is passed as an argument and not as the format, so a percent sign typed into the
    // box is printed as it stands.
    DebugTrace("%s", text.c_str());
    const std::string clamped = ClampCacheSizeText(text);
    // The page is reported as changed only when the limit altered the text; leaving the box with
    // an accepted value has no effect.
    if (clamped != text) {
        SetComboText(kCacheSizeList, clamped);
        Changed();
    }
}

void CPropertyPage_NewSetting::OnBtnBrowseLogFolder()
{
    // Save and Cancel are disabled while the folder dialog is open, and enabled again whether or
    // not a folder came back. An empty answer, or no view to ask, keeps the present folder.
    SetEditButtons(false, false);
    Changed();
    const std::string folder = View() ? View()->AskFolder("") : std::string();
    if (!folder.empty())
        Control(kLogFolderEdit).text = folder;
    SetEditButtons(true, false);
    Changed();
}

// Shared by the MP and RDT buttons. LoadBinFile drives the sequence and reports back through the
// hooks, so this function decides merely which member, edit and check variant take part.
void CPropertyPage_NewSetting::LoadBin(bool mp)
{
    std::string& member = mp ? m_strMpBinPath : m_strRdtBinPath;
    const int edit = mp ? kMpBinEdit : kRdtBinEdit;
    BinLoadHooks hooks;
    hooks.atStart = [this] { SetEditButtons(true, false); };
    hooks.path = [&member] { return member; };
    // Member and edit change together, since the path hook reads the member while SaveSettings
    // writes the text of the edit.
    hooks.setPath = [this, &member, edit](const std::string& path) {
        member = path;
        Control(edit).text = path;
    };
    hooks.accepted = [this, mp](const BinCheckResult& result) {
        // The sizes are taken over only when the check has read them; otherwise the values of an
        // earlier file remain.
        if (result.sizesRead) {
            m_nPramCodeSize = static_cast<int32_t>(result.pramCodeSize);
            m_nNormalCodeSize = static_cast<int32_t>(result.normalCodeSize);
        }
        if (mp)
            SetEditButtons(true, false);
    };
    // A refused file disables Save and Cancel but leaves the fields as they were.
    hooks.refused = [this] { SetEditButtons(false, false); };
    LoadBinFile(mp ? BinCheckVariant::NewMpLoad : BinCheckVariant::NewRdtLoad, {}, View(), m_Wrap, hooks);
    Changed();
}

void CPropertyPage_NewSetting::OnBtnLoadMpBin() { LoadBin(true); }
void CPropertyPage_NewSetting::OnBtnLoadRdtBin() { LoadBin(false); }

void CPropertyPage_NewSetting::OnBtnSnSetting()
{
    // The dialog works on a copy. If it is not accepted, or none is installed, the members keep
    // the old rule as a whole and no half-edited mix can arise.
    production::SnRule rule;
    rule.start = m_strSerialNum;
    rule.end = m_strSerialNumEnd;
    rule.mask = m_strSerialNumMask;
    rule.addDate = m_bSerialNumAddDate;
    rule.dateType = m_nSerialNumDateType;
    rule.length = m_nSerialNumLength;
    rule.modelRowEnabled = false;
    rule.firmwareRowEnabled = false;
    if (!RunSnSettingDialog || !RunSnSettingDialog(rule))
        return;
    m_strSerialNum = rule.start;
    m_strSerialNumEnd = rule.end;
    m_strSerialNumMask = rule.mask;
    m_bSerialNumAddDate = rule.addDate;
    m_nSerialNumDateType = rule.dateType;
    m_nSerialNumLength = rule.length;
    // The edit shows just the start. The other parts of the rule stay in the members, and the file
    // is not touched until Save.
    Control(kStartSnEdit).text = m_strSerialNum;
    Changed();
}

// ---- loading

void CPropertyPage_NewSetting::LoadKey(const NewSettingKey& row, const std::string& p, const std::string& f,
                                       const std::string& s)
{
    // The first three paths are resolved once by LoadSettings; a row of the fourth kind falls
    // through to the tool settings file.
    const std::string file = row.file == F::P ? p : row.file == F::F ? f : row.file == F::S ? s : kToolSettingPath;
    auto text = [&](const char* key, const char* defaultText, std::size_t buffer) {
        return qp::Trim(qp::IniReadString(row.section, key, defaultText, buffer, file));
    };
    auto integer = [&] { return qp::IniReadInt(row.section, row.key, row.defaultInt, file); };
    switch (row.kind) {
    case K::Text: {
        if (row.condition == C::ShowLogFolder && ToolInt("OP Setting", "ShowLogFolder") != 1)
            return;
        // The default is applied here and not in the read, so that a key stored with an empty
        // value gets it as well as a missing key.
        std::string value = text(row.key, "", row.buffer);
        Control(row.id).text = value.empty() ? row.defaultText : value;
        return;
    }
    case K::BinPath: {
        std::string value = text(row.key, "", row.buffer);
        // An empty key takes the first bin file of the default folder. This fills the page alone;
        // the file receives the path at the next save.
        if (value.empty())
            value = FirstBinIn(row.defaultText);
        Control(row.id).text = value;
        (row.id == kMpBinEdit ? m_strMpBinPath : m_strRdtBinPath) = value;
        return;
    }
    // Exactly 1 ticks the box; another non-zero value does not. RdtLimit below accepts any
    // non-zero value.
    case K::Check: Control(row.id).checked = integer() == 1; return;
    case K::CheckZero: Control(row.id).checked = integer() == 0; return;
    case K::CheckNotOne: Control(row.id).checked = integer() != 1; return;
    case K::RdtLimit: Control(row.id).checked = integer() != 0; return;
    case K::ListIndex:
    case K::FlashIf: {
        // Item 0 is selected first as the fallback for a value outside the range. The board type
        // is the exception: 6 to 15 have no item but are shown as a number, so that 9 appears as
        // "9" and SaveSettings writes 9 back.
        Select(row.id, 0);
        const int32_t value = integer();
        if (value >= 0 && value < row.range)
            Select(row.id, value);
        else if (row.id == kBoardTypeList && value >= 0 && value < 16)
            SetComboText(row.id, std::to_string(value));   // kept as it is stored
        // Receives the stored value even when it is out of range, in which case the clock lists
        // offer "Default" alone. The clock rows that follow select from these lists.
        if (row.kind == K::FlashIf)
            FillClockLists(value);
        return;
    }
    case K::Clock:
    case K::WriteClock: {
        Select(row.id, 0);
        const std::string value = text(row.key, row.defaultText, row.buffer);
        // "0" stands for the first item. Other values are matched by prefix, and one that is
        // missing from the current list is shown as stored, which happens with "133" when the
        // interface is "Legacy".
        if (value != "0") {
            const int index = PrefixLookup(Control(row.id).items, value);
            if (index >= 0)
                Select(row.id, index);
            else
                SetComboText(row.id, value);   // kept as it is stored
        }
        return;
    }
    case K::ClampedIndex:
    case K::RatioIndex: {
        Select(row.id, 0);
        const std::string value = text(row.key, "", row.buffer);
        // The list shows n at index n, so the number serves as the index. The unsigned minimum
        // pulls both ends in: 150 becomes 99, and so does a negative number.
        if (!value.empty() && (row.kind == K::ClampedIndex || value != "0"))
            Select(row.id, static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(DecimalOf(value)),
                                                               static_cast<uint32_t>(row.range))));
        return;
    }
    case K::RdtMaxBad: {
        Select(row.id, 0);
        const std::string value = text(row.key, "", row.buffer);
        if (!value.empty() && value != "0") {
            // "Auto" occupies index 1, so percentages sit one place further on: a stored 5 selects
            // index 6, and 99 or more ends at index 100. Text that reads as zero stays at "Don't
            // care".
            int32_t n = DecimalOf(value);
            if (n != 0)
                n = static_cast<int32_t>(static_cast<uint32_t>(n) + 1u);
            // The cap of 100 is the last index of the list, which shows 99.
            Select(row.id, static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(n), 100u)));
        } else if (qp::IniReadInt(row.section, row.key2, 0, file) == 1) {
            Select(row.id, 1);
        }
        return;
    }
    // A value outside 0 to 560 is not clamped, unlike the percentages; the box is left without a
    // selection. Inside the range the number is the index, with 0 as "default".
    case K::Ecc: {
        Select(row.id, 0);
        const std::string value = text(row.key, "", row.buffer);
        if (!value.empty()) {
            const int32_t n = DecimalOf(value);
            Select(row.id, n >= 0 && n <= row.range ? n : -1);
        }
        return;
    }
    case K::Capacity: {
        PageControl& c = Control(row.id);
        // The fallback is found by text because "0" is the last item, not the first. A stored 512
        // then selects index 11, and a number that is not in the table, such as 700, leaves "0".
        Select(row.id, ExactLookup(c.items, "0"));
        const int index = ExactLookup(c.items, std::to_string(integer()));
        if (index >= 0)
            Select(row.id, index);
        return;
    }
    case K::CacheSize: {
        Select(row.id, 0);
        const std::string value = text(row.key, "", row.buffer);
        if (value.empty() || value == "0" || value == "Default")
            Select(row.id, 0);
        else if (value == "1" || value == "Optimize")
            Select(row.id, 1);
        else
            SetComboText(row.id, value);
        return;
    }
    case K::SsdSize: {
        // The controls may still hold values from an earlier load, so both are reset first. The
        // handler at the end then brings the edit's visibility into line with the box.
        Control(row.id).checked = false;
        Control(row.id2).text.clear();
        const std::string value = text(row.key, "", row.buffer);
        if (!value.empty() && value != "0") {
            Control(row.id2).text = value;
            Control(row.id).checked = true;
        }
        OnChkSetSsdSize();
        return;
    }
    case K::Loop:
        Control(row.id).checked = integer() == 1;
        // The number is shown even when the loop is switched off. Saving in that state empties the
        // key.
        Control(row.id2).text = text(row.key2, "", row.buffer);
        return;
    case K::CountText: Control(row.id).text = text(row.key, "", row.buffer); return;
    case K::Temperature: {
        Select(row.id, 0);
        const std::string value = text(row.key, row.defaultText, row.buffer);
        if (!value.empty() && !qp::EqualsNoCase(value, "255")) {
            // In both temperature lists the index equals the degree from 2 upwards: 45 selects
            // item 45. "255" and numbers beyond the list leave the first item selected.
            const int32_t n = DecimalOf(value);
            if (n >= 0 && n < static_cast<int>(Control(row.id).items.size()))
                Select(row.id, n);
        }
        // The fixed temperature row has been loaded by now, so its selection can decide whether
        // this box is usable.
        if (row.id == kMaxTempList)
            UpdateMaxTemperatureEnable(true);
        return;
    }
    case K::CeMap: {
        Control(kCeMapEnable).checked = false;
        for (int ce = 0; ce < 16; ++ce)
            Control(CeBox(ce)).checked = false;
        const std::string value = text(row.key, "", row.buffer);
        if (!value.empty() && value != "0") {
            Control(kCeMapEnable).checked = true;
            // The map is hexadecimal with bit n for box n: "103" is binary 1 0000 0011 and ticks
            // CE0, CE1 and CE8. Bits above 15 are ignored.
            const unsigned long bits = std::strtoul(value.c_str(), nullptr, 16);
            for (int ce = 0; ce < 16; ++ce)
                Control(CeBox(ce)).checked = (bits >> ce) & 1u;
        }
        UpdateCeEnables(Control(kCeMapEnable).checked);
        return;
    }
    case K::SerialRule: {
        const std::string value = text(row.key, row.defaultText, row.buffer);
        const std::string_view key = row.key;
        if (key == "SerialNum") {
            m_strSerialNum = value;
            Control(kStartSnEdit).text = value;
        } else if (key == "SerialNumEnd") {
            m_strSerialNumEnd = value;
        } else if (key == "SerialNumMask") {
            m_strSerialNumMask = value;
        } else if (key == "SerialNumLength") {
            m_nSerialNumLength = DecimalOf(value);
        } else if (key == "SerialNumAddDate") {
            // Anything other than "0" switches the date on, whereas the length and the date type
            // are read as numbers.
            m_bSerialNumAddDate = value != "0";
        } else if (key == "SerialNumDateType") {
            m_nSerialNumDateType = DecimalOf(value);
        }
        return;
    }
    }
}

void CPropertyPage_NewSetting::LoadSettings()
{
    const std::string p = ParamIniPath.Get();
    const std::string f = ParamFdbIniPath.Get();
    // A missing file is reported but does not stop the load; the rows then fall back to their
    // defaults.
    if (!qp::FileExists(p))
        qp::ShowOperatorMessage("Cannot find Param File!!");
    const std::string s = GetSerialNumberFilePath();
    m_strSnFilePath = GetSnSettingPath();

    // The lists are filled before the rows are loaded, because a row selects by index or text and
    // would find nothing in an empty list. Refilling also removes selections left by an earlier
    // load.
    SetList(kControllerList, {"MV5180"});
    Select(kControllerList, 0);
    SetList(kPretestList, PretestItems());
    SetList(kFlashIfList, FlashIfItems());
    // A placeholder until the flash interface row supplies the list that fits the stored value.
    FillClockLists(0);
    SetList(kWriteClockList, WriteClockItems());
    SetList(kBoardTypeList, BoardTypeItems());
    SetList(kCacheSizeList, CacheSizeItems());
    SetList(kMaxBadList, With({"default"}, Numbers(1, 99)));
    std::vector<std::string> capacities;
    // Keeps the order of the table; SaveSettings turns the selection back into a capacity by
    // index.
    for (int value : CapacityTable())
        capacities.push_back(std::to_string(value));
    SetList(kMaxCapList, capacities);
    SetList(kMinCapList, capacities);
    // Two words come before the numbers here, in contrast to the lists with a single leading word.
    // This is the source of the shift by one in the RdtMaxBad branches.
    SetList(kRdtMaxBadList, With({"Don't care", "Auto"}, Numbers(1, 99)));
    for (int id : kRatioBoxes)
        SetList(id, With({"Don't care"}, Numbers(1, 99)));
    SetList(kEccList, With({"default"}, Numbers(1, 560)));
    SetList(kSlcEccList, With({"default"}, Numbers(1, 560)));
    SetList(kFixedTempList, With({"External", "Internal"}, Numbers(2, 99)));
    SetList(kMaxTempList, Numbers(0, 99));

    for (const NewSettingKey& row : NewSettingKeys())
        LoadKey(row, p, f, s);
    Changed();
}

// ---- saving

bool CPropertyPage_NewSetting::SaveSettings(std::string& error)
{
    // The F::P rows are saved under the work directory prefix, while LoadSettings reads them
    // through ParamIniPath.
    const std::string p = qp::Format("%sparam.ini", WorkDirPrefix.Get().c_str());
    ParamIniPath.Set(kParamPath);
    ParamFdbIniPath.Set(kParamFdbPath);
    const std::string f = ParamFdbIniPath.Get();
    const std::string s = GetSerialNumberFilePath();
    const bool showClock = ToolInt("OP Setting", "ShowClkInterface") != 0;
    const bool showLog = ToolInt("OP Setting", "ShowLogFolder") == 1;

    // An empty start replaces the related parts too, since an end or mask from another rule need
    // not fit the default start. The date type is not reset; the date itself is switched off.
    if (m_strSerialNum.empty()) {
        m_strSerialNum = kDefaultSerial;
        m_strSerialNumEnd = kDefaultSerialEnd;
        m_strSerialNumMask = kDefaultMask;
        m_nSerialNumLength = 20;
        m_bSerialNumAddDate = false;
    }

    // Rows are staged first and committed at the end, so a row that fails in the loop returns
    // before any Commit call.
    SaveFiles files;
    for (const NewSettingKey& row : NewSettingKeys()) {
        if (row.kind == K::RdtLimit)
            continue;
        // Rows that the tool settings hide are left alone, so saving from a reduced page does not
        // overwrite values the operator could not see.
        if (row.condition == C::ShowClkInterface && !showClock)
            continue;
        if (row.condition == C::ShowLogFolder && !showLog)
            continue;
        // The path may name the same real file under different spellings; SaveFiles merges those
        // into one transaction.
        const std::string file = row.writeToParamIniPath ? ParamIniPath.Get()
                                 : row.file == F::P      ? p
                                 : row.file == F::F      ? f
                                                         : s;
        qp::IniTransaction* tx = files.For(file, error);
        if (!tx)
            return false;
        bool staged = true;
        // After the first failure further writes in the same row do nothing, which keeps the
        // message about the first key. The test after the switch then ends the save.
        auto write = [&](const char* key, const std::string& value) {
            if (staged && !tx->WriteString(row.section, key, value)) {
                staged = false;
                error = qp::Format("%s not written: [%s] %s", file.c_str(), row.section, key);
            }
        };
        auto index = [](int value) { return std::to_string(value); };
        // Besides finding the index, this resets the control: text that matches no item turns into
        // item 0, on the page as well as in the file.
        auto lookup = [&](int id) {
            const int k = ExactLookup(Control(id).items, qp::Trim(ComboText(id)));
            Select(id, std::max(k, 0));
            return std::max(k, 0);
        };
        // Serial rows have id 0, for which no control exists. The start edit stands in so that the
        // reference can be bound; the SerialRule branch does not use it.
        const PageControl& c = Control(row.id == 0 ? kStartSnEdit : row.id);
        switch (row.kind) {
        case K::Text: {
            std::string value = qp::Trim(c.text);
            // The model name alone is replaced when empty. Other texts are saved empty and receive
            // their default at the next load.
            if (value.empty() && row.id == kModelEdit)
                value = row.defaultText;
            write(row.key, value);
            break;
        }
        case K::BinPath: write(row.key, qp::Trim(c.text)); break;
        case K::Check: write(row.key, c.checked ? "1" : "0"); break;
        case K::CheckZero:
        case K::CheckNotOne: write(row.key, c.checked ? "0" : "1"); break;
        case K::ListIndex:
        case K::FlashIf: {
            // Without a selection the text decides: first an exact item, then, for the board type,
            // a plain number below 16. So a "9" shown by LoadKey is saved as 9, and text that fits
            // neither is saved as 0.
            int value = c.selection;
            if (value < 0) {
                // A stored value the list cannot show goes back as it is.
                const std::string shown = qp::Trim(c.text);
                value = ExactLookup(c.items, shown);
                if (value < 0 && row.id == kBoardTypeList && !shown.empty() &&
                    std::all_of(shown.begin(), shown.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) &&
                    DecimalOf(shown) < 16)
                    value = DecimalOf(shown);
                value = std::max(value, 0);
            }
            write(row.key, index(value));
            break;
        }
        case K::Clock:
            // With the default interface the clock text has no bearing, and "0" is saved whatever
            // the box shows. Otherwise the text itself is stored, not its index.
            write(row.key, Control(kFlashIfList).selection <= 0 ? std::string("0") : qp::Trim(ComboText(row.id)));
            break;
        case K::WriteClock: write(row.key, qp::Trim(ComboText(row.id))); break;
        // Uses the selection alone, so a box without one saves 0. RatioIndex instead matches the
        // text against the list.
        case K::ClampedIndex: write(row.key, index(std::max(c.selection, 0))); break;
        case K::RatioIndex: write(row.key, index(lookup(row.id))); break;
        case K::RdtMaxBad: {
            // The inverse of loading: index 0 clears both keys, index 1 sets the automatic key and
            // a zero percentage, and index 6 stores 5 with the automatic key off.
            const int k = lookup(row.id);
            if (k == 0) {
                write(row.key, "0");
                write(row.key2, "0");
            } else if (k == 1) {
                write(row.key2, "1");
                write(row.key, "0");
            } else {
                write(row.key, index(k - 1));
                write(row.key2, "0");
            }
            break;
        }
        case K::Ecc: {
            const int k = lookup(row.id);
            if (k != 0)
                write(row.key, index(k));
            break;
        }
        case K::Capacity: {
            const int sel = c.selection;
            const auto& table = CapacityTable();
            // No selection is saved as 0, the same value that loading falls back to.
            write(row.key, index(sel >= 0 && sel < static_cast<int>(table.size()) ? table[static_cast<std::size_t>(sel)]
                                                                                   : 0));
            break;
        }
        case K::CacheSize: {
            const std::string value = qp::Trim(ComboText(row.id));
            // Turns the first two items back into 0 and 1; the rest is stored as text, as LoadKey
            // expects.
            write(row.key, value == "0" || value == "Default" ? "0" : value == "1" || value == "Optimize" ? "1" : value);
            break;
        }
        case K::SsdSize:
            // Leading digits are kept and trailing text is dropped, so "480GB" is saved as 480. An
            // empty edit gives 0, which loads as an unticked box.
            write(row.key, c.checked ? index(DecimalOf(qp::Trim(Control(row.id2).text))) : std::string("0"));
            break;
        case K::Loop:
            if (c.checked) {
                write(row.key, "1");
                write(row.key2, index(DecimalOf(qp::Trim(Control(row.id2).text))));
            } else {
                write(row.key, "0");
                write(row.key2, "");
            }
            break;
        case K::CountText: write(row.key, c.text); break;
        case K::Temperature: {
            // Staged first as the value for unmatched text; a match then stages its index for the
            // same key. For unmatched text the box also moves to the first item.
            write(row.key, "255");
            const int k = ExactLookup(Control(row.id).items, qp::Trim(ComboText(row.id)));
            Select(row.id, std::max(k, 0));
            if (k >= 0)
                write(row.key, index(k));
            break;
        }
        case K::CeMap: {
            // Builds the map that LoadKey takes apart: CE0, CE1 and CE8 give 1 + 2 + 256 = 259,
            // written as "103". A disabled map is saved as "0", which loads as disabled.
            unsigned bits = 0;
            for (int ce = 0; ce < 16; ++ce)
                if (Control(CeBox(ce)).checked)
                    bits |= 1u << ce;
            write(row.key, Control(kCeMapEnable).checked ? qp::Format("%X", bits) : std::string("0"));
            break;
        }
        case K::SerialRule: {
            const std::string_view key = row.key;
            // The last branch serves the date type, so a new serial key needs its own test ahead
            // of it.
            const std::string value = key == "SerialNum"          ? m_strSerialNum
                                      : key == "SerialNumEnd"     ? m_strSerialNumEnd
                                      : key == "SerialNumMask"    ? m_strSerialNumMask
                                      : key == "SerialNumLength"  ? index(m_nSerialNumLength)
                                      : key == "SerialNumAddDate" ? std::string(m_bSerialNumAddDate ? "1" : "0")
                                                                  : index(m_nSerialNumDateType);
            write(row.key, value);
            break;
        }
        case K::RdtLimit: break;
        }
        if (!staged)
            return false;
    }
    // Reached only when each row has been staged or skipped. From here on SaveFiles takes care of
    // undoing a partial result.
    return files.Commit(error);
}

bool CPropertyPage_NewSetting::CopyFdbToIniFilePath(std::string& error)
{
    // No target configured means there is nothing to copy, and that counts as success.
    const std::string target = qp::Trim(qp::IniReadString("General Info", "IniFilePath", "", 260, kToolSettingPath));
    if (target.empty())
        return true;
    const std::string f = ParamFdbIniPath.Get();
    // Comparing real paths also finds a target that is spelled differently or reached through a
    // link.
    const std::string real = qp::RealFilePath(qp::MapPath(target));
    const std::string written[] = {qp::Format("%sparam.ini", WorkDirPrefix.Get().c_str()), ParamIniPath.Get(), f};
    for (const std::string& file : written) {
        if (qp::RealFilePath(qp::MapPath(file)) == real) {
            // The flash-data file would replace a file this Save just wrote.
            qp::ShowOperatorMessage(qp::Format("%s was not copied over %s: IniFilePath names a file the page "
                                               "saves itself.",
                                               f.c_str(), target.c_str()));
            return true;
        }
    }
    // Runs after the commit, so the page's own files are already saved when this copy fails; a
    // failure does not roll them back.
    if (!qp::CopyFileReplace(f, target)) {
        error = qp::Format("%s not written: %s", target.c_str(), qp::LastFileError().c_str());
        return false;
    }
    return true;
}

void CPropertyPage_NewSetting::OnBtnSave()
{
    // The three checks come before any change of state, so a refusal leaves the page in editing
    // with the input intact.
    const std::string& model = Control(kModelEdit).text;
    if (model.find_first_of("/\\*%") != std::string::npos) {
        qp::ShowOperatorMessage("Model can't have \\ / * %");
        return;
    }
    if (Control(kCeMapEnable).checked && !Control(CeBox(0)).checked) {
        qp::ShowOperatorMessage("CH0 CE0 should be checked!!!");
        return;
    }
    // A loop whose box is off counts as 0, even if its edit still holds a number.
    auto loops = [this](int box, int edit) {
        return Control(box).checked ? DecimalOf(qp::Trim(Control(edit).text)) : 0;
    };
    // Added without a sign because huge inputs could overflow a signed sum. The comparison is
    // unsigned too, so a negative total is refused like a large one: 20 and 10 pass, 20 and 11 do
    // not, and -1 alone does not.
    const int32_t total = static_cast<int32_t>(static_cast<uint32_t>(loops(kXlcLoop, kXlcLoopEdit)) +
                                               static_cast<uint32_t>(loops(kSlcLoop, kSlcLoopEdit)));
    if (static_cast<uint32_t>(total) > 30u) {
        qp::ShowOperatorMessage("RDT Loop > 30!!!");
        return;
    }

    // Locks the page for the duration of the save; the failure branch unlocks it again.
    SetEditButtons(false, true);
    std::string error;
    // The order matters: the copy takes the flash-data file from disk, so it must follow a
    // successful commit. If saving fails, the copy is not tried.
    if (!SaveSettings(error) || !CopyFdbToIniFilePath(error)) {
        // The operator may mend the cause and save again.
        qp::ShowOperatorMessage(error);
        SetEditButtons(true, true);
        Changed();
        return;
    }
    EndEditing();
    // Reading the files back shows what was stored, for instance a number stripped of trailing
    // text.
    LoadSettings();
    // Repeated because loading enables some controls again, which would otherwise stay open after
    // editing has ended.
    SetEditButtons(false, true);
    Changed();
}

}  // namespace settings
