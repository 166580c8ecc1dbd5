// The production page's controls, initialisation, layout and captions.
#include "ui/production/ProductionPage.h"

#include <algorithm>

#include "flows/SlotBoard.h"
#include "foundation/ErrorCode.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "foundation/util/NetAdapterInfo.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "ui/production/Captions.h"
#include "ui/production/StartupRules.h"

// Keeps the production page as a table of PageControl records, looked up by id, and fills, places
// and captions them. The constructor creates the records, OnInitDialog loads their state from the
// tool settings and the parameter file, and LayoutPage computes positions from the page size and
// settles the slot count. OnSize repeats only the layout, and only after the first one is done.
// Controls must be added before use, since looking up an unknown id throws. At the end
// StopAndJoinThreads ends the handler link, the worker pool and the registered shutdown steps; the
// destructor then detaches the slot boards. The atomics here hold mapping and run state readable
// from several threads.
std::atomic<int> MappingType{1};
std::atomic<bool> MappingLock{false};
std::atomic<bool> RunInProgress{false};

namespace production {

namespace {

constexpr const char* kGeneral = "General Info";
// Serves twice in OnInitDialog: as the mask set at first and as the fallback when the parameter
// file has no FlhIDMask.
constexpr const char* kDefaultFlashIdMask = "FF036F000F3200";

// A missing key and a blank value both come back as an empty string, which callers take as "not
// set". The buffer argument limits the text read; station names ask for 512.
std::string ReadGeneral(std::string_view key, std::size_t buffer = 260)
{
    return qp::Trim(qp::IniReadString(kGeneral, key, "", buffer, kToolSettingPath));
}

int ReadGeneralInt(std::string_view key, int fallback)
{
    return qp::IniReadInt(kGeneral, key, fallback, kToolSettingPath);
}

// Caption keys of the language file's "Main Function" section.
const std::map<int, const char*>& CaptionKeys()
{
    // Built once, on the first call. The strings are lookup keys, so their spelling has to match
    // the language file exactly. An id that is absent here gets the key "Unknown" in GetUIText.
    static const std::map<int, const char*> keys = {
        {1272, "IDC_BTN_SCAN_MV"},        {1307, "IDC_BTN_Start_MV"},
        {1529, "IDC_BTN_ERROR_LIST"},     {1559, "IDC_STATIC_SN"},
        {1560, "IDC_STATIC_MODELNAME"},   {1680, "IDC_CHK_MAPPING_BY_HUB"},
        {1681, "IDC_STATIC_MP_INFO"},     {1682, "IDC_STATIC_YEILD"},
        {1683, "IDC_STATIC_PASS"},        {1684, "IDC_STATIC_FAIL"},
        {1685, "IDC_STATIC_TOTAL"},       {1693, "IDC_CHECK_LockIni_MV"},
        {1765, "IDC_CHK_MAPPING_BY_DRIVE_NO"}, {1766, "IDC_CHK_MAPPING_LOCK"},
        {1767, "IDC_STATIC_SLOT_NUM"},    {1769, "IDC_CHK_ScanAllID"},
        {1807, "IDC_BTN_SN_SETTING"},     {1965, "IDC_BTN_RESETYEILD"},
    };
    return keys;
}

}  // namespace

// A selection of -1 means that nothing is chosen. It and an index past the end give an empty
// string rather than reading outside items.
std::string PageControl::SelectedText() const
{
    if (selection < 0 || selection >= static_cast<int>(items.size()))
        return {};
    return items[static_cast<std::size_t>(selection)];
}

// Creates the controls with their built-in texts and first visibility. Those created hidden appear
// only when something shows them, usually Place during the layout, so a control added here also
// needs a place in LayoutPage to be seen.
CPropertyPage_MVMP::CPropertyPage_MVMP()
{
    using K = ControlKind;
    for (int k = 0; k < kMaxSlots; ++k) {
        // Captions count from 1 while k counts from 0. The button's own text "1" is only a start
        // value: LayoutSlotGrid copies these captions into the buttons at its end.
        SlotButtonCaption[static_cast<std::size_t>(k)] = std::to_string(k + 1);
        AddControl(kSlotButtonFirst + k, K::PushButton, "1", true);
        AddControl(kSlotEditFirst + k, K::StatusEdit, "", true, false);
        AddControl(kSlotBarFirst + k, K::Progress, "", true);
    }
    AddControl(kScan, K::PushButton, "Scan", true);
    AddControl(kStart, K::PushButton, "Start ", true);
    AddControl(kElapsedTime, K::PushButton, "00:00:00", true);
    AddControl(kErrorList, K::PushButton, "Error List", true);
    AddControl(kYieldGroup, K::GroupBox, "Yield", true);
    AddControl(kPassLabel, K::Label, "Pass :", true);
    AddControl(kFailLabel, K::Label, "Fail :", true);
    AddControl(kTotalLabel, K::Label, "Total :", true);
    // The counters are read-only: they display results and take no typing. The same holds for the
    // three naming edits further down.
    for (int id : {kPassCount, kFailCount, kTotalCount}) {
        AddControl(id, K::Edit, "", true);
        Control(id).readOnly = true;
    }
    AddControl(kResetYield, K::PushButton, "Reset", true);
    AddControl(kSetupGroup, K::GroupBox, "MP Setup Info", true);
    AddControl(kFlashLabel, K::Label, "Flash :", true);
    AddControl(kCeLabel, K::Label, "CE :", true);
    AddControl(kDeviceSizeLabel, K::Label, "Device Size :", true);
    AddControl(kMpFwLabel, K::Label, "MP FW :", true);
    AddControl(kRdtFwLabel, K::Label, "RDT FW :", true);
    AddControl(kNamingGroup, K::GroupBox, "Device Naming", true);
    AddControl(kSnLabel, K::Label, "Serial Number :", true);
    AddControl(kModelLabel, K::Label, "Model Name :", true);
    AddControl(kFwNameLabel, K::Label, "FW Name :", true);
    for (int id : {kSerialNumberEdit, kModelNameEdit, kFwNameEdit}) {
        AddControl(id, K::Edit, "", true);
        Control(id).readOnly = true;
    }
    AddControl(kSnEditButton, K::PushButton, "Edit", true);
    AddControl(kKeepSn, K::CheckBox, "Keep SN", false);
    AddControl(kMappingGroup, K::GroupBox, "Port Mapping", true);
    AddControl(kMappingByHub, K::CheckBox, "Mapping by hub", false);
    AddControl(kMappingByDriveNo, K::CheckBox, "Mapping by DriveNo", false);
    AddControl(kMappingLockBox, K::CheckBox, "Mapping Lock", false);
    AddControl(kSlotNoLabel, K::Label, "Slot No.", true);
    AddControl(kSlotCountList, K::DropList, "", true);
    // The order is relied on elsewhere: selection 0, 1 and 2 stand for 8, 16 and 24 slots in
    // OnInitDialog, and LayoutPage selects 2 for 24.
    Control(kSlotCountList).items = {"8", "16", "24"};
    AddControl(kResetMap, K::PushButton, "Reset Map", true);
    AddControl(kRdtGroup, K::GroupBox, "RDT", true);
    AddControl(kXlcEccLabel, K::Label, " xLC ECC:", true);
    AddControl(kSlcEccLabel, K::Label, "SLC ECC:", true);
    AddControl(kCycleLabel, K::Label, "Cycle:", true);
    AddControl(kCycleSlcLabel, K::Label, "Cycle:", true);
    for (int id : {kEccEdit, kSlcEccEdit, kCycleEdit, kCycleSlcEdit})
        AddControl(id, K::Edit, "", true, false);
    AddControl(kOrg, K::PushButton, "Org.", true);
    AddControl(kRdtEditButton, K::PushButton, "Edit", true);
    AddControl(kClassLabel, K::Label, "Class", true);
    AddControl(kSizeLabel, K::Label, "Size(GB)", true);
    AddControl(kStationLabel, K::Label, "Station", true);
    AddControl(kClassList, K::DropList, "", true);
    AddControl(kSizeList, K::DropList, "", true);
    AddControl(kStationList, K::DropList, "", true);
    AddControl(kLock, K::CheckBox, "Lock", false);
    AddControl(kShort, K::CheckBox, "Short", false);
    AddControl(kIL2B, K::CheckBox, "I L2B", false);
    AddControl(kAutoRun, K::CheckBox, "Auto Run", false);
    AddControl(kBoardTypeLabel, K::Label, "Board Type / Flh Count", true);
    AddControl(kBoardTypeList, K::EditableDrop, "", false);
    AddControl(kFlashCountList, K::EditableDrop, "", false);
    // The last item is empty, so the flash count can be left unset.
    Control(kFlashCountList).items = {"1", "2", "3", "4", "5", "6", "7", "8", ""};
    AddControl(kModeLabel, K::CentredLabel, "FT1 Mode", true);
    AddControl(kWatermarkLabel, K::CentredLabel, "Custom Mode", true);
    AddControl(kParamFileList, K::DropList, "", false, false);
    // Stays hidden through the layout, yet its text matters: it holds the flash-ID mask that
    // SaveFlashIdMask writes.
    AddControl(kFlashIdMaskEdit, K::Edit, "", false);
    AddControl(kRightFrame, K::GroupBox, "", true);
    AddControl(kSlotFrame, K::GroupBox, "", true);
    AddControl(kHiddenEdit, K::Edit, "", false);
    // Emptied and hidden by the parameter-file choice; never placed.
    AddControl(kMessageList, K::ListBox, "", false);
    // LayoutPage does not place these three, so a layout leaves them hidden.
    AddControl(kAutoScan, K::CheckBox, "Auto Scan", false);
    AddControl(kScanAllId, K::CheckBox, "Scan all ID", false);
    AddControl(kCopyButton, K::PushButton, "Copy", false);
}

CPropertyPage_MVMP::~CPropertyPage_MVMP()
{
    // ---- the run: its last job returns before the tables go, and the
    // program's slot boards stop passing changes to this page's slots
    m_Run.reset();
    // GetSlotBoard may return null for a slot, so each board is tested before its display is
    // detached.
    for (int slot = 1; slot <= kMaxSlots; ++slot)
        if (SlotBoard* board = GetSlotBoard(slot))
            board->SetDisplay(nullptr);
    // The scan threads end here, before the error-code map is emptied and before the page's
    // members are destroyed.
    JoinScanThreads();   // Scan block
    ClearErrorCodeMap();
}

// Creates the record on first use of an id. A second call with the same id overwrites these five
// fields and leaves the others, such as items and selection, as they were.
void CPropertyPage_MVMP::AddControl(int id, ControlKind kind, std::string text, bool visible, bool enabled)
{
    PageControl& c = m_Controls[id];
    c.id = id;
    c.kind = kind;
    c.text = std::move(text);
    c.visible = visible;
    c.enabled = enabled;
}

// Throws std::out_of_range for an id that was never added instead of creating a blank control.
// Code that is unsure of an id checks m_Controls first, as GetUIText does.
PageControl& CPropertyPage_MVMP::Control(int id)
{
    return m_Controls.at(id);
}

const PageControl& CPropertyPage_MVMP::Control(int id) const
{
    return m_Controls.at(id);
}

// Slots count from 1, so slot 1 is index 0; a number outside 1 to kMaxSlots is ignored. Only the
// pointer is kept, so the view must outlive its use here. Null is accepted, and LayoutSlotGrid
// skips it.
void CPropertyPage_MVMP::SetSlotDisplay(int slot, SlotView* view)
{
    if (slot >= 1 && slot <= kMaxSlots)
        m_SlotDisplays[static_cast<std::size_t>(slot - 1)] = view;
}

// Asked for at each use and not cached, so the [Options] and [RDT] readers follow a change of the
// parameter file.
std::string CPropertyPage_MVMP::FdbPath() const
{
    return ParamFdbIniPath.Get();
}

// Keeps the edit's text and m_FlashIdMask equal. Changing only one of them would let the mask in
// use differ from the one SaveFlashIdMask stores.
void CPropertyPage_MVMP::SetFlashIdMaskText(std::string_view text)
{
    Control(kFlashIdMaskEdit).text.assign(text);
    m_FlashIdMask.Set(text);
}

// The steps depend on their order: the size is stored before the layout needs it, the class choice
// and the parameter file come before the lists and edits read through FdbPath, and disk
// notifications are registered last, when mapping and slots are set up.
bool CPropertyPage_MVMP::OnInitDialog(int width, int height)
{
    m_Width = width;
    m_Height = height;
    // 2. transport flags
    PortAtaPassThrough.Clear();
    if (ReadGeneralInt("PortType", 0) == 1)
        SataPortMode = 1;
    // 3.
    LayoutDone = false;
    // 4. slot count (LayoutPage settles it)
    SlotCount = ReadGeneralInt("SlotNumber", 8);
    PageControl& slotList = Control(kSlotCountList);
    if (SlotCount == 16)
        slotList.selection = 1;
    else if (SlotCount == 24)
        slotList.selection = 2;
    else {
        // Provisional for any other count. With SlotNumber=12 the page has 8 slots here;
        // LayoutPage then reads 12 again, settles on 24, selects the third item and writes "24"
        // back.
        slotList.selection = 0;
        SlotCount = 8;
    }
    // 5. machine mode
    if (ReadGeneralInt("SemiAutoMachine", 0) != 0) {
        slotList.selection = -1;
        SlotCount = 16;
        // StopAndJoinThreads closes this link before it ends anything else.
        StartHandlerLink();
    }
    // 6. mapping
    const int mappingType = ReadGeneralInt("MappingType", 1);
    // The two boxes exclude each other. Any stored value other than 1 or 2 leaves both clear and
    // becomes type 0, binding by enumeration order.
    Control(kMappingByHub).checked = mappingType == 1;
    Control(kMappingByDriveNo).checked = mappingType == 2;
    MappingType = (mappingType == 1 || mappingType == 2) ? mappingType : 0;
    MappingLock = ReadGeneralInt("MappingLock", 0) != 0;
    Control(kMappingLockBox).checked = MappingLock;
    // AutoMapping.ini lives in this folder. Opening that file can create the file but not its
    // folder, so without this step the port binding would report the file as unusable.
    CreateDirectoryPath("C:\\MP_SSD_NODE");
    // 7.
    ParamIniPath.Set(".\\param.ini");
    // 8.
    InitRunLogs();
    // 9.
    BuildErrorCodeMap();
    // LayoutDone is still false during this call, which makes LayoutSlotGrid set the start colours
    // of the slot displays; later layouts leave the colours alone.
    LayoutPage();
    LayoutDone = true;
    // 10. class list
    PageControl& classList = Control(kClassList);
    classList.items = {"All", "S0", "S1", "S2_C2", "S3_C1", "S3_C1S", "S3_C2S", "S4", "S5", "S6", "S7"};
    // Appended last, so the positions of the fixed classes do not depend on the setting.
    if (ReadGeneralInt("Enable_AutoClass", 0) == 1)
        classList.items.push_back("Auto");
    classList.selection = 0;
    const std::string storedClass = ReadGeneral("Class");
    // An empty setting skips the search and leaves "All" selected.
    if (!storedClass.empty())
        classList.selection = PrefixSearch(classList.items, storedClass, classList.selection);
    // Assigning a selection to the record triggers nothing, so the handler is called by hand. The
    // same goes for OnLock and OnSizeSelChange below.
    OnClassSelChange();
    // 11.
    ApplyStoredParamFile();
    // 12. lock
    Control(kLock).checked = ReadGeneral("LockIniFile") == "1";
    OnLock();
    // 13. blinking of the watermark (the window runs the timer)
    BlinkTimerStarted = true;
    // 14.
    Control(kKeepSn).checked = ReadGeneral("KeepSN") == "1";
    // 15.
    FillStationList();
    // 16.
    FillSizeList();
    // 17. board type
    PageControl& board = Control(kBoardTypeList);
    board.items = {"None", "2B", "4B", "4B-A", "8B", "2T", "4T", "8T"};
    board.selection = 0;
    std::string boardType = ReadGeneral("BoardType");
    if (!boardType.empty()) {
        // "Default" is not an item of the list; it is treated as another name for "None".
        if (boardType == "Default")
            boardType = "None";
        board.selection = PrefixSearch(board.items, boardType, board.selection);
    }
    // 18. flash count
    const std::string flashNo = ReadGeneral("FlashNo");
    PageControl& flashCount = Control(kFlashCountList);
    if (!flashNo.empty())
        flashCount.selection = PrefixSearch(flashCount.items, flashNo, flashCount.selection);
    // 19.
    OnSizeSelChange();
    // 20. flash-ID mask
    SetFlashIdMaskText(kDefaultFlashIdMask);
    // Replaces the default set just before; a parameter file without the key gives that same
    // default again.
    SetFlashIdMaskText(qp::Trim(qp::IniReadString("Options", "FlhIDMask", kDefaultFlashIdMask, 260, FdbPath())));
    // 21.
    Control(kShort).checked = ReadGeneral("Short") == "1";
    Control(kAutoRun).checked = ReadGeneral("DoMPAutoRun") == "1";
    // Mirrors the box into the flag that StopAndJoinThreads clears when the page ends.
    AutoRunLoop = Control(kAutoRun).checked;
    // 22. RDT edits
    auto rdt = [&](const char* key) { return qp::Trim(qp::IniReadString("RDT", key, "", 250, FdbPath())); };
    // These four values come from the parameter file, not the tool settings; a missing key leaves
    // its edit empty.
    Control(kCycleEdit).text = rdt("Cycle");
    Control(kCycleSlcEdit).text = rdt("Cycle_SLC");
    Control(kEccEdit).text = rdt("ECC_threshold");
    Control(kSlcEccEdit).text = rdt("SLC_ECC_threshold");
    // 23.
    Control(kIL2B).checked = qp::Trim(qp::IniReadString(kGeneral, "IL2B", "0", 260, kToolSettingPath)) == "1";
    // 24.
    RegisterDiskNotifications();
    return true;
}

void CPropertyPage_MVMP::FillStationList()
{
    const uint16_t mask = ReadStationMask();
    PageControl& list = Control(kStationList);
    list.items.clear();
    // Bit s - 1 of the mask enables station s. A mask of 5 has bits 0 and 2 set and lists stations
    // 1 and 3.
    for (int s = 1; s <= 11; ++s) {
        if (!(mask & (1u << (s - 1))))
            continue;
        // The number has two digits: station 3 is looked up as "StationName03" and shown as "03"
        // if it has no name.
        std::string name = ReadGeneral(qp::Format("StationName%02d", s), 512);
        if (name.empty())
            name = qp::Format("%02d", s);
        list.items.push_back(name);
    }
    StationIndex = GetTestStation();
    int position = 0;
    // Turns the station's bit index into a row by counting the enabled stations before it. With
    // mask 13 (bits 0, 2 and 3) the list holds stations 1, 3 and 4; StationIndex 2 has one set bit
    // below it, so row 1, station 3, is chosen. The limit of 16 is the width of the mask.
    for (int bit = 0; bit < StationIndex && bit < 16; ++bit)
        if (mask & (1u << bit))
            ++position;
    if (position > 13)
        position = 0;
    // A row past the end selects nothing. This covers the empty list too, where position is 0 and
    // the size is 0.
    list.selection = position < static_cast<int>(list.items.size()) ? position : -1;
}

// The two fixed choices come first, so the sizes from the parameter file start at index 2.
void CPropertyPage_MVMP::FillSizeList()
{
    PageControl& list = Control(kSizeList);
    list.items = {"default", "MaxSize"};
    const std::string sizes = qp::IniReadString("Options", "AutoCapacity_SizeArray", "", 512, FdbPath());
    for (int size : ParseSizeArray(sizes))
        list.items.push_back(std::to_string(size));
    list.selection = 0;
    const std::string capacity = ReadGeneral("Capacity");
    // The whole text has to match: a stored "48" must not pick "480".
    if (!capacity.empty())
        list.selection = ExactSearchNoCase(list.items, capacity, list.selection);
}

// The size is remembered even before the first layout, but nothing is placed until OnInitDialog
// has finished it.
void CPropertyPage_MVMP::OnSize(int width, int height)
{
    m_Width = width;
    m_Height = height;
    if (LayoutDone)
        LayoutPage();
}

// Placing also shows the control. Code that wants a placed control hidden has to clear visible
// afterwards, as LayoutPage does for the board-type controls.
void CPropertyPage_MVMP::Place(int id, int x, int y, int width, int height, ControlFont font)
{
    PageControl& c = Control(id);
    c.rect = {x, y, width, height};
    c.font = font;
    c.visible = true;
}

// Runs at start and on every resize, and reads the settings again each time, so changes to the
// watermark, the test station or the slot count take effect at the next layout.
void CPropertyPage_MVMP::LayoutPage()
{
    const int W = m_Width;
    const int H = m_Height;
    const std::string watermark = ReadGeneral("Watermark");
    WatermarkHeight = WatermarkFontHeight(watermark);

    // Top band.
    const int xs = (3 * W - 435) / 20, ws = (6 * W - 870) / 20 - 5;
    const int xn = (9 * W - 1305) / 20, wn = (6 * W - 870) / 20;
    const int xm = (15 * W - 2175) / 20 + 5, wm = (5 * W - 725) / 20 - 5;
    Place(kYieldGroup, 0, 0, (3 * W - 435) / 20 - 5, 120);
    Place(kPassLabel, 10, 20, 50, 20);
    Place(kFailLabel, 10, 40, 50, 20);
    Place(kTotalLabel, 10, 60, 50, 20);
    Place(kPassCount, 70, 25, 50, 20);
    Place(kFailCount, 70, 45, 50, 20);
    Place(kTotalCount, 70, 65, 50, 20);
    Place(kResetYield, 70, 90, 50, 20);
    Place(kSetupGroup, xs, 0, ws, 120);
    // The division comes first and rounds down: a ws of 295 gives 14 * 19 = 266.
    Place(kFlashLabel, xs + 10, 20, ws / 20 * 19, 18);
    Place(kCeLabel, xs + 10, 38, ws / 20 * 19, 18);
    Place(kDeviceSizeLabel, xs + 10, 56, ws / 20 * 19, 18);
    Place(kMpFwLabel, xs + 10, 74, ws / 10 * 9, 18);
    Place(kRdtFwLabel, xs + 10, 92, ws / 10 * 9, 18);
    Place(kNamingGroup, xn, 0, wn, 120);
    Place(kSnLabel, xn + 10, 20, 70, 20);
    Place(kModelLabel, xn + 10, 45, 70, 20);
    Place(kFwNameLabel, xn + 10, 70, 70, 20);
    // The 165 covers the 85 pixels before the edit and 80 after it. With wn = 300 the edit is 135
    // wide and ends at xn + 220, 5 pixels before the Edit button at xn + 225.
    Place(kSerialNumberEdit, xn + 85, 17, wn - 165, 20);
    Place(kModelNameEdit, xn + 85, 42, wn - 165, 20);
    Place(kFwNameEdit, xn + 85, 67, wn - 165, 20);
    Place(kSnEditButton, xn + wn - 75, 17, 65, 20);
    Place(kKeepSn, xn + wn - 75, 42, 70, 20);
    Place(kMappingGroup, xm, 0, wm, 60);
    Place(kMappingByHub, xm + 5, 15, W / 10 - 10, 20);
    Place(kMappingByDriveNo, xm + 5, 35, W / 10 - 10, 20);
    Place(kSlotNoLabel, xm + W / 10, 15, W / 20, 20);
    Place(kSlotCountList, xm + W / 10 + W / 20, 13, W / 20, 20);
    Place(kResetMap, xm + W / 10, 35, W / 20, 20);
    Place(kRdtGroup, xm, 60, wm, 60);
    Place(kXlcEccLabel, xm + 4, 75, 50, 20);
    Place(kSlcEccLabel, xm + 5, 95, 50, 20);
    Place(kEccEdit, xm + 60, 72, (wm - 150) / 2, 20);
    Place(kSlcEccEdit, xm + 60, 92, (wm - 150) / 2, 20);
    Place(kCycleLabel, xm + (wm - 150) / 2 + 65, 72, 40, 20);
    Place(kCycleSlcLabel, xm + (wm - 150) / 2 + 65, 92, 40, 20);
    // Sized to end before the buttons at wm - 43. With wm = 245 the edit starts at 157, is 42 wide
    // and ends at 199; the buttons start at 202.
    Place(kCycleEdit, xm + (wm - 150) / 2 + 110, 72, (wm - 160) / 2, 20);
    Place(kCycleSlcEdit, xm + (wm - 150) / 2 + 110, 92, (wm - 160) / 2, 20);
    Place(kOrg, xm + wm - 43, 72, 37, 20);
    Place(kRdtEditButton, xm + wm - 43, 92, 37, 20);
    Control(kSetupGroup).text = "  Controller : MV5180";
    Control(kSetupGroup).textFromLanguage = false;

    // Left part and right column.
    const int xr = W - 140;
    // The left part is W - 145 wide and the right column starts at W - 140, which leaves 5 pixels
    // between them.
    Place(kParamFileList, 0, 125, W - 145, 20);
    Control(kParamFileList).dropHeight = H - 20;
    // The slot area ends at the page's bottom (H - 140 high), so the last
    // row's status boxes are never cut off below the page.
    Place(kSlotFrame, 0, 140, W - 145, H - 140);
    Place(kRightFrame, xr, 0, 140, H);
    Place(kElapsedTime, xr + 20, 12, 95, 20);
    Place(kClassLabel, xr + 5, 37, 50, 20);
    Place(kSizeLabel, xr + 5, 62, 50, 20);
    Place(kStationLabel, xr + 5, 87, 50, 20);
    Place(kClassList, xr + 55, 34, 80, 20);
    Place(kSizeList, xr + 55, 59, 80, 20);
    Place(kStationList, xr + 55, 84, 80, 20);
    Place(kLock, xr + 5, 112, 50, 20);
    // The box appears as soon as the setting holds any text, "0" included; without it the box
    // stays hidden as created.
    if (!ReadGeneral("DoMPAutoRun").empty())
        Place(kAutoRun, xr + 55, 112, 80, 20);
    Place(kShort, xr + 5, 137, 120, 20);
    Place(kIL2B, xr + 5, 162, 120, 20);
    Place(kModeLabel, xr + 5, 187, 120, 20, ControlFont::System);
    Place(kBoardTypeLabel, xr + 16, 212, 120, 20);
    Place(kBoardTypeList, xr + 20, 237, 60, 20);
    Place(kFlashCountList, xr + 90, 237, 40, 20);
    const std::string station = qp::Trim(qp::IniReadString(kGeneral, "TestStation", "", 10, kToolSettingPath));
    const bool boardShown = qp::EqualsNoCase(station, "RDTResult") || qp::EqualsNoCase(station, "ScanBB");
    // Has to follow the Place calls for these controls, because each of them made its control
    // visible.
    for (int id : {kBoardTypeLabel, kBoardTypeList, kFlashCountList})
        Control(id).visible = boardShown;
    Place(kErrorList, xr + 20, 262, 110, 30);
    Place(kScan, xr + 20, 302, 110, 70);
    Place(kStart, xr + 20, 382, 110, 70);
    Place(kWatermarkLabel, xr + 10, 462, 110, 80, ControlFont::Watermark);
    Control(kWatermarkLabel).text = watermark;

    // Replaces the built-in texts with the language file's captions, again at each layout.
    for (int id : {kYieldGroup, kPassLabel, kFailLabel, kTotalLabel, kResetYield, kModelLabel, kSnLabel,
                   kSnEditButton, kLock, kErrorList, kScan, kStart})
        GetUIText(id);

    // The slot count is settled here.
    SlotCount = ReadGeneralInt("SlotNumber", 8);
    // A missing key reads as 8 and passes. Any other unsupported number becomes 24 and is written
    // back, so later reads and the list agree with the grid.
    if (SlotCount != 8 && SlotCount != 16 && SlotCount != 24) {
        SlotCount = 24;
        Control(kSlotCountList).selection = 2;
        qp::IniWriteString(kGeneral, "SlotNumber", "24", kToolSettingPath);
    }
    // Uses the same rectangle as kSlotFrame, so the grid fills the frame.
    LayoutSlotGrid(SlotCount, 140, 0, W - 145, H - 140);
}

void CPropertyPage_MVMP::LayoutSlotGrid(int count, int top, int left, int width, int height)
{
    // Hides all slots first, since Place then shows only the first count of them; slots beyond a
    // reduced count would otherwise stay visible.
    for (int k = 0; k < kMaxSlots; ++k) {
        Control(kSlotButtonFirst + k).visible = false;
        Control(kSlotEditFirst + k).visible = false;
        Control(kSlotBarFirst + k).visible = false;
        if (!LayoutDone && m_SlotDisplays[static_cast<std::size_t>(k)])
            m_SlotDisplays[static_cast<std::size_t>(k)]->SetStatusColors(0xFFFFFF, GrayTextColor());
    }
    count = std::clamp(count, 0, 24);
    const int rows = count <= 8 ? 1 : (count <= 16 ? 2 : 3);
    // Eight columns, each followed by a 5 pixel gap, take 40 pixels. A width of 1000 gives 120 per
    // column; the last starts at 875 and ends at 995.
    const int cw = (width - 40) / 8;
    int rowStep = 0;
    int editHeight = 0;
    if (rows == 1) {
        editHeight = height - 60;
    } else if (rows == 2) {
        // For a height of 600 this gives a step of 293 and status boxes 240 high. With top = 140
        // the first row's box runs from 193 to 433, the second row's button starts at 443 and its
        // box ends at 726, inside the bottom edge at 740.
        rowStep = 30 + (height - 37) - height / 2;
        editHeight = height - 60 - height / 2;
    } else {
        // With the same height of 600 the step is 198 and the boxes are 145 high, so the third row
        // starts at 546 and its box ends at 734.
        rowStep = 30 + (height - 32) - 2 * (height / 3);
        editHeight = height - 55 - 2 * (height / 3);
    }
    for (int i = 0; i < count; ++i) {
        // Slots fill row by row: i = 9 is column 1 of the second row.
        const int x = left + (i % 8) * (cw + 5);
        const int y = top + 10 + (i / 8) * rowStep;
        Place(kSlotButtonFirst + i, x, y, cw, 30);
        Place(kSlotBarFirst + i, x, y + 31, cw, 10);
        Place(kSlotEditFirst + i, x, y + 43, cw, editHeight);
        Control(kSlotButtonFirst + i).text = std::to_string(i + 1);
    }
    // The data exchange: the buttons show their captions.
    for (int k = 0; k < kMaxSlots; ++k)
        Control(kSlotButtonFirst + k).text = SlotButtonCaption[static_cast<std::size_t>(k)];
}

// For an id with a control the caption is stored in that control and returned; for any other id it
// is only looked up. Id 1272, for example, uses the key "IDC_BTN_SCAN_MV".
std::string CPropertyPage_MVMP::GetUIText(int id)
{
    const auto it = CaptionKeys().find(id);
    const char* key = it == CaptionKeys().end() ? "Unknown" : it->second;
    if (id != 0 && m_Controls.count(id)) {
        SetCaption(Control(id), "Main Function", key);
        return Control(id).text;
    }
    return ReadCaption("Main Function", key);
}

// Steps run in the order they were added, each once, at the next StopAndJoinThreads.
void CPropertyPage_MVMP::AddShutdownStep(std::function<void()> step)
{
    std::lock_guard lock(m_ShutdownLock);
    m_ShutdownSteps.push_back(std::move(step));
}

void CPropertyPage_MVMP::StopAndJoinThreads()
{
    // ---- handler link: closed first, so no handler command starts a run
    // while the threads end (its thread is joined here).
    HandlerLink.CloseListenSocket();
    // ----
    AutoRunActive = false;
    // Both auto-run flags are down before the pool is destroyed.
    AutoRunLoop = false;
    if (WorkerPool.ThreadCount() > 0)
        WorkerPool.Destroy();
    std::vector<std::function<void()>> steps;
    {
        std::lock_guard lock(m_ShutdownLock);
        // The list is taken out under the lock and run without it, so a step may itself call
        // AddShutdownStep without deadlock. A step added that way waits for the next call, and a
        // repeated call does not run the old ones again.
        steps.swap(m_ShutdownSteps);
    }
    for (auto& step : steps)
        step();
}

std::string CPropertyPage_MVMP::GetMacAddressText()
{
    return StripColons(CNetAdapterInfo().GetMACAddress());
}

void CPropertyPage_MVMP::AppendMessageLine(std::string_view text)
{
    Control(kMessageList).items.emplace_back(text);
}

// Saves the edit's text under the key OnInitDialog reads, in whichever parameter file is current,
// and returns the result of the write.
bool CPropertyPage_MVMP::SaveFlashIdMask()
{
    return qp::IniWriteString("Options", "FlhIDMask", Control(kFlashIdMaskEdit).text, FdbPath());
}

bool CPropertyPage_MVMP::WriteAutoMappingTable(const std::array<AutoMappingEntry, 24>& entries)
{
    // Has to name the same file as kAutoMappingPath, which the port binder uses.
    constexpr const char* file = "C:\\MP_SSD_NODE\\AutoMapping.ini";
    // Other programs read the table: it changes in one replacement, never
    // port by port.
    qp::IniTransaction table(file);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string section = qp::Format("Port%d", static_cast<int>(i));
        // An entry with link "NULL" is stored with both keys empty, so its node is not kept. Entry
        // i goes to section Port i, which is slot i + 1.
        const bool linked = entries[i].link != "NULL";
        // A text the file cannot hold leaves the port unmapped, never with
        // its old entry.
        const auto put = [&](const char* key, const std::string& value) {
            if (!table.WriteString(section, key, value))
                table.WriteString(section, key, "");
        };
        put("SymbolicLink", linked ? entries[i].link : "");
        put("PortNode", linked ? entries[i].node : "");
    }
    return table.Commit();
}

}  // namespace production
