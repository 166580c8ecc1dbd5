// The first test page's controls, start-up, activation and displays.
#include "ui/production/FirstPage.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "flows/SlotBoard.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/util/NetAdapterInfo.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"
#include "ui/production/RunFiles.h"
#include "ui/production/SlotDialogs.h"

namespace production {

namespace {

constexpr const char* kGeneral = "General Info";
constexpr const char* kDevice = "Device Info";
constexpr const char* kFlash = "Flash Info";
constexpr const char* kOptions = "Options";

constexpr uint32_t kRed = 0x0000FF;     // 0x00BBGGRR
constexpr uint32_t kBlack = 0x000000;

// Ids of the 48 slot sets, slot n at index n-1, from the dialog's template.
template <std::size_t N>
std::array<int, N> IdRuns(std::initializer_list<std::pair<int, int>> runs)
{
    // Runs are laid end to end in the order given, so the order of the pairs is the slot order.
    // The bound on k cuts off any excess, and runs that are too short would leave zeros at the
    // end.
    std::array<int, N> ids{};
    std::size_t k = 0;
    for (const auto& [first, last] : runs)
        for (int id = first; id <= last && k < N; ++id)
            ids[k++] = id;
    return ids;
}

const std::array<int, 48>& BoxIds()
{
    // The ids are not in one sequence: 1488 to 1496 serve slots 1 to 9, 1134 serves slot 10, and
    // 1160 starts slot 11. The runs must add up to 48.
    static const auto ids = IdRuns<48>({{1488, 1496}, {1134, 1134}, {1160, 1166}, {1497, 1498}, {1167, 1174},
                                        {1499, 1500}, {1175, 1182}, {1501, 1502}, {1183, 1190}, {1503, 1503}});
    return ids;
}

const std::array<int, 48>& BarIds()
{
    // The first five bars use odd ids only, 1235 to 1243; from slot 6 on the ids run on without
    // gaps, 1245 to 1287.
    static const auto ids =
        IdRuns<48>({{1235, 1235}, {1237, 1237}, {1239, 1239}, {1241, 1241}, {1243, 1243}, {1245, 1287}});
    return ids;
}

const std::array<int, 48>& LabelIds()
{
    // The jump from 1429 to 1431 leaves out 1430, which is the picture button (kPicture). Slot 18
    // has 1429 and slot 19 has 1431.
    static const auto ids = IdRuns<48>({{1415, 1422}, {1412, 1412}, {1423, 1423}, {1413, 1414}, {1424, 1429},
                                        {1431, 1460}});
    return ids;
}

const std::array<int, 48>& ButtonIds()
{
    static const auto ids = IdRuns<48>({{1399, 1402}, {1408, 1411}, {1288, 1291}, {1461, 1462}, {1292, 1295},
                                        {1403, 1406}, {1463, 1464}, {1407, 1407}, {1465, 1487}});
    return ids;
}

int IdOf(const std::array<int, 48>& ids, int slot)
{
    // A slot outside 1..48 gives 0 instead of reading past the table.
    return slot >= 1 && slot <= 48 ? ids[static_cast<std::size_t>(slot - 1)] : 0;
}

std::string Param() { return ParamIniPath.Get(); }

// The path is asked for at each call, so a change of ParamIniPath takes effect at the next read. A
// missing key reads as empty text.
std::string ReadParam(const char* section, const char* key, std::size_t buffer = 100)
{
    return qp::IniReadString(section, key, "", buffer, Param());
}

}  // namespace

int CFirstPropertyPage::SlotBoxId(int slot) { return IdOf(BoxIds(), slot); }
int CFirstPropertyPage::SlotBarId(int slot) { return IdOf(BarIds(), slot); }
int CFirstPropertyPage::SlotLabelId(int slot) { return IdOf(LabelIds(), slot); }
int CFirstPropertyPage::SlotButtonId(int slot) { return IdOf(ButtonIds(), slot); }

int CFirstPropertyPage::SlotOfButton(int id)
{
    const auto& ids = ButtonIds();
    // The position in the table is the slot number less one: 1408 stands at index 4 and gives slot
    // 5. The end of the table means that the id belongs to no slot button, which is reported as 0.
    const auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? 0 : static_cast<int>(it - ids.begin()) + 1;
}

// Fills the whole control map here, so handlers can work on the page's state before a view is
// attached or without one. The default factory makes real slot jobs; SetJobFactoryForTesting
// replaces it.
CFirstPropertyPage::CFirstPropertyPage()
    : m_Factory([](const SlotJobContext& context) { return new CSlotTestJob(context); })
{
    using K = ControlKind;
    AddControl(kReloadParam, K::PushButton, "Reload Param", true);
    AddControl(kInitial, K::PushButton, "Initial", true);
    AddControl(kQc, K::PushButton, "QC", true);
    AddControl(kClearRecord, K::PushButton, "Clear Record", true);
    AddControl(kPretest, K::PushButton, "Pretest", false, false);
    AddControl(kBadBlock, K::PushButton, "Bad Block", false, false);
    AddControl(kTime, K::PushButton, "Time", true);
    AddControl(kScanTesters, K::PushButton, "", true);
    AddControl(kPicture, K::PushButton, "", true);
    AddControl(kParamList, K::ListBox, "", true);
    AddControl(kModelList, K::DropList, "", true);
    AddControl(kLockBox, K::CheckBox, "Lock", true);
    AddControl(kLoop, K::CheckBox, "Loop", true);
    AddControl(kAutoDetect, K::CheckBox, "Auto Detect", true);
    for (int id : {kTotalCards, kGoodCards, kBadCards})
        AddControl(id, K::Edit, "", true);
    AddControl(kSerialLabel, K::Label, "Serial Number", true);
    AddControl(kSerialEdit, K::Edit, "", true);
    // Controls of the template that have no role.
    for (int id : {1504, 1506, 1557, 1558, 1559, 1560, 1561, 1562, 1563, 1564, 1565, static_cast<int>(kHiddenLabel), 1650, 1652,
                   1653, 1654, 1655, 1657})
        AddControl(id, K::Label, "", false);
    for (int slot = 1; slot <= kPageSlots; ++slot) {
        AddControl(SlotBoxId(slot), K::StatusEdit, "", true, false);
        AddControl(SlotBarId(slot), K::Progress, "", true);
        AddControl(SlotLabelId(slot), K::Edit, "", true);
        AddControl(SlotButtonId(slot), K::PushButton, "...", true);
    }
    for (auto& text : m_Results)
        text.Set("H_F8");
}

CFirstPropertyPage::~CFirstPropertyPage()
{
    // The order matters. Close comes first so that no further cycle starts, then the waiter thread
    // is joined while the members it uses still exist, and m_Alive is released last so that posted
    // work can find out that the page is gone.
    Close();
    JoinWaiter();
    m_Alive.reset();
}

void CFirstPropertyPage::AddControl(int id, ControlKind kind, std::string text, bool visible, bool enabled)
{
    PageControl control;
    control.id = id;
    control.kind = kind;
    control.text = std::move(text);
    control.visible = visible;
    control.enabled = enabled;
    // Adding an id a second time replaces the earlier control with all its state.
    m_Controls[id] = std::move(control);
}

PageControl& CFirstPropertyPage::Control(int id)
{
    auto it = m_Controls.find(id);
    // An unknown id becomes a hidden label, so the caller gets a usable reference in every case.
    // References stay valid when more controls are added, because a std::map does not move its
    // elements.
    if (it == m_Controls.end()) {
        AddControl(id, ControlKind::Label, "", false);
        it = m_Controls.find(id);
    }
    return it->second;
}

const PageControl& CFirstPropertyPage::Control(int id) const
{
    // The const form must not add to the map, so all unknown ids share this one blank control.
    static const PageControl none;
    const auto it = m_Controls.find(id);
    return it == m_Controls.end() ? none : it->second;
}

int CFirstPropertyPage::ButtonIcon(int id) const
{
    const auto it = m_Icons.find(id);
    return it == m_Icons.end() ? 0 : it->second;
}

void CFirstPropertyPage::SetSlotDisplay(int slot, SlotView* view)
{
    // A slot without a board is passed over silently.
    if (SlotBoard* board = GetSlotBoard(slot))
        board->SetDisplay(view);
}

void CFirstPropertyPage::WriteControls()
{
    // The tester labels are copied from TesterLabelTexts each time, so a text set directly in one
    // of these edits is lost at the next call. Change the array, then call this.
    for (int slot = 1; slot <= kPageSlots; ++slot)
        Control(SlotLabelId(slot)).text = TesterLabelTexts[static_cast<std::size_t>(slot - 1)];
    if (m_View != nullptr)
        m_View->ControlsChanged();
}

void CFirstPropertyPage::ComputeWorkDirPrefix()
{
    // The page's parameter file is the .\param.ini it reads (one spelling:
    // the file system tells case apart).
    WorkDirPrefix.Set(qp::WorkingFolder() + "\\");
    ParamFilePath = WorkDirPrefix.Get() + "param.ini";
}

// The order of the steps counts. The parameter path is set before LayoutSlots and ShowParamInfo,
// which read through it, and InfoSourceText before ShowParamInfo prints it. ShowCounters builds
// its paths from ReportFolder, so it follows SetupLogFolders. WriteControls comes last and tells
// the view of the finished state.
bool CFirstPropertyPage::OnInitDialog()
{
    StartDirectory = qp::WorkingFolder();
    ParamIniPath.Set(".\\param.ini");
    ComputeWorkDirPrefix();
    LayoutSlots();
    m_Icons = {{kReloadParam, 200}, {kQc, 141}, {kPretest, 194}, {kClearRecord, 134},
               {kBadBlock, 139},    {kInitial, 150}, {kTime, 270}};
    Control(kTime).text.clear();
    Control(kScanTesters).visible = true;
    // Must follow the assignment of m_Icons above, which replaces the whole map and would drop
    // this entry; the same holds for the entry RefreshPictureButton adds.
    m_Icons[kScanTesters] = 269;
    RefreshPictureButton();
    for (int id : {kInitial, kQc, kLoop, kAutoDetect})
        Control(id).visible = false;
    ResetSlotDisplays();
    InfoSourceText = "param.INI";
    ReportFolder = " ";
    Control(kHiddenLabel).visible = false;
    FillModelList();
    // Without any model file there is nothing to choose or to lock, so both controls go.
    if (ModelFiles.empty()) {
        Control(kLockBox).visible = false;
        Control(kModelList).visible = false;
    }
    SlotSelected.fill(1);
    // The PC identity before the log folders, which carry it (NetCardID).
    const std::string mac = GetMacAddressText();
    WritePcMacAddressFile(mac);
    // A PC without a readable MAC address is identified by its computer name instead.
    PcIdentity.Set(mac.empty() ? qp::ComputerName() : mac);
    SetupLogFolders();
    ShowCounters();
    // The serial-number range stays hidden: nothing asks for it.
    Control(kSerialLabel).visible = false;
    Control(kSerialEdit).visible = false;
    ShowParamInfo();
    TestersFirmwareOk = true;
    IpAddressText = GetIpAddressText();
    const OsName os = GetOsName(std::nullopt);
    OsNameText = os.name;
    // Without a code the global keeps the value it had.
    if (os.code)
        WindowsVersionCode = *os.code;
    CpuBrandText = GetCpuBrand();
    RunKind = 0;
    WriteControls();
    return true;
}

void CFirstPropertyPage::ShowCounters()
{
    // The first log that exists wins and the others are not read: with Total_QC.log and
    // Total_Debug.log present, the QC counts are shown. A key missing from that log leaves its
    // counter blank; zeros appear only when none of the three files exists.
    for (const char* name : {"Total_Init.log", "Total_QC.log", "Total_Debug.log"}) {
        const std::string log = ReportFolder + "\\" + name;
        if (!qp::FileExists(log))
            continue;
        auto read = [&log](const char* key) { return qp::IniReadString("Total Results", key, "", 255, log); };
        Control(kTotalCards).text = read("Total");
        Control(kGoodCards).text = read("Good");
        Control(kBadCards).text = read("Bad");
        return;
    }
    for (int id : {kTotalCards, kGoodCards, kBadCards})
        Control(id).text = "0";
}

void CFirstPropertyPage::OnSetActive()
{
    std::error_code error;
    // The parameter path is relative (.\param.ini), so a current folder changed elsewhere would
    // make the page read another file. A failed change is not reported, and the prefix below is
    // then built from whatever folder is current.
    if (!StartDirectory.empty() && StartDirectory != qp::WorkingFolder())
        std::filesystem::current_path(StartDirectory, error);
    ComputeWorkDirPrefix();
    ShowParamInfo();
    RefreshPictureButton();
    LayoutSlots();
    ShowParamInfo();
}

bool CFirstPropertyPage::PreTranslateKey(int key, bool keyDown)
{
    // F4 and F8 act on release, so their key-downs are left to the caller. On release the key
    // counts as taken even when OnQc or OnInitial starts nothing.
    if (keyDown)
        return key == kKeyEscape;
    if (key == kKeyF8) {
        OnQc();
        return true;
    }
    if (key == kKeyF4) {
        OnInitial();
        return true;
    }
    return false;
}

void CFirstPropertyPage::LayoutSlots()
{
    SlotCount = FirstPageSlotCount(Param());
    // The leading :: picks the free function that computes the grid, not this method of the same
    // name.
    Grid = ::LayoutSlots(SlotCount);
    // All 48 sets are hidden first, so going from 24 slots to 16, for example, leaves no stale
    // controls of the higher slots on the page.
    for (int slot = 1; slot <= kPageSlots; ++slot) {
        for (int id : {SlotBoxId(slot), SlotBarId(slot), SlotLabelId(slot), SlotButtonId(slot)})
            Control(id).visible = false;
    }
    int slot = 1;
    // Places are given out in order, the first one to slot 1. The box and the bar share the x and
    // width of the place, and the bar, the label and the button have fixed heights.
    for (const SlotPlace& place : Grid.shown) {
        Control(SlotBoxId(slot)).rect = {place.x, place.y, place.width, place.height};
        Control(SlotBarId(slot)).rect = {place.x, place.progressY, place.width, 10};
        Control(SlotLabelId(slot)).rect = {place.editX, place.controlsY, 20, 20};
        Control(SlotButtonId(slot)).rect = {place.buttonX, place.controlsY, 20, 20};
        for (int id : {SlotBoxId(slot), SlotBarId(slot), SlotLabelId(slot), SlotButtonId(slot)})
            Control(id).visible = true;
        // Slot 49 has no ids: its lookups would give 0 and the rectangles would land on a made-up
        // control.
        if (++slot > kPageSlots)
            break;
    }
}

void CFirstPropertyPage::ResetSlotDisplays()
{
    // Only the boards of the 24 tester positions are reset, although the page has 48 slot sets.
    // Each shows its own number with a space on both sides, slot 7 as " 7 ".
    for (int slot = 1; slot <= kTesterPositions; ++slot) {
        SlotBoard* board = GetSlotBoard(slot);
        if (board == nullptr)
            continue;
        board->SetStatusColors(kRed, kBlack);
        board->SetStatusText(qp::Format(" %d ", slot));
        board->SetProgressPosition(0);
    }
}

void CFirstPropertyPage::ShowParamInfo()
{
    std::vector<std::string>& lines = Control(kParamList).items;
    // The list is rebuilt from nothing, which also removes the lines AddMessage has appended since
    // the last call.
    lines.clear();
    const std::string type = qp::Trim(ReadParam(kDevice, "ControllerType"));
    std::string ispFile;
    // Only these controller types have an ISP file to show; for the others line (4) ends after its
    // colon.
    if (IsMv5180Type(type)) {
        const std::string path = ReadParam(kDevice, "ISP_MPBINCode", 260);
        // Keeps what follows the last backslash: "fw\boot.bin" gives "boot.bin", and a bare file
        // name stays whole.
        const std::size_t cut = path.find_last_of('\\');
        ispFile = qp::Trim(cut == std::string::npos ? path : path.substr(cut + 1));
    }
    // The switch to GB comes at 1024 and the division drops the rest: 1023 shows as "1023 MB",
    // 1024 as "1 GB" and 1536 also as "1 GB". A missing key shows as "0 MB".
    const int capacity = qp::IniReadInt(kFlash, "Flh_Capacity", 0, Param());
    const std::string capacityText =
        capacity > 1023 ? qp::Format("%d GB", capacity / 1024) : qp::Format("%d MB", capacity);
    lines.push_back(qp::Format("Info Source : %s ", InfoSourceText.c_str()));
    lines.push_back(qp::Format("(1) Working Order : %s", ReadParam(kGeneral, "WorkingNo").c_str()));
    lines.push_back(qp::Format("(2) Controller Type : %s", type.c_str()));
    lines.push_back(qp::Format("(3) Model Name : %s", ReadParam(kGeneral, "ModelName").c_str()));
    lines.push_back(qp::Format("(4) ISP_FW Code : %s", ispFile.c_str()));
    lines.push_back(qp::Format("(5) SSD Total Capacity : %s", capacityText.c_str()));
    lines.push_back(qp::Format("      DDR Size : %s MB", ReadParam(kOptions, "DDRSize").c_str()));
    lines.push_back(qp::Format("(6) Flash MakeCode : %s", ReadParam(kFlash, "Flh_MakeCode").c_str()));
    lines.push_back(qp::Format("(7) Flash Type : %s", ReadParam(kFlash, "Flh_Type").c_str()));
    lines.push_back(qp::Format("(8) Flash Number : %s", ReadParam(kFlash, "Flh_Number").c_str()));
    lines.push_back(qp::Format("(9) Flash ID : %s", ReadParam(kFlash, "Flh_ID").c_str()));
    WriteControls();
}

void CFirstPropertyPage::AddMessage(const std::string& line)
{
    // The line goes below the parameter display and lasts until ShowParamInfo next clears the
    // list.
    Control(kParamList).items.push_back(line + "\n");
    if (m_View != nullptr)
        m_View->ControlsChanged();
}

bool CFirstPropertyPage::RecordParamInfo(const std::string& file)
{
    const std::string param = Param();
    const std::string type = ReadParam(kDevice, "ControllerType");
    // Every write below goes through this one transaction, and the result of Commit decides what
    // the caller is told. A file that cannot be opened ends the method before anything is written.
    qp::IniTransaction record(file);
    if (!record.IsOpen())
        return false;
    // Carries a value over under the same section and key. A key missing from the parameter file
    // is still written, with an empty value, so the record has the same set of keys whatever the
    // parameters hold.
    auto copy = [&](const char* section, const char* key, std::size_t buffer = 100) {
        record.WriteString(section, key, qp::IniReadString(section, key, "", buffer, param));
    };
    const std::string now = RunLogTimeNow();
    // Both times start equal and the counts below start at zero, so the record is complete in form
    // before the first card is finished.
    record.WriteString("Time", "Start Time", now);
    record.WriteString("Time", "End Time", now);
    for (const char* key : {"Total", "Good", "Bad"})
        record.WriteString("Total Results", key, "0");
    copy(kGeneral, "TestStation");
    record.WriteString(kGeneral, "WorkingNo", qp::Trim(ReadParam(kGeneral, "WorkingNo")));
    for (const char* key : {"ModelName", "MaxCurrent", "SlotNumber"})
        copy(kGeneral, key);
    for (const char* key : {"Flh_Type", "Flh_MakeCode", "Flh_DeviceCode", "Flh_Number", "Flh_Capacity",
                            "Flh_LogicalSize", "Flh_ID"})
        copy(kFlash, key);
    // The capacity is stored twice: here under "Card Info" and, through the loop above, under
    // "Flash Info".
    record.WriteString("Card Info", "Capacity", ReadParam(kFlash, "Flh_Capacity"));
    copy(kDevice, "ControllerType");
    copy(kDevice, "ICFWVersion");
    // The type is trimmed for this test only; the copy above keeps the text as it was read.
    if (IsMv5180Type(qp::Trim(type))) {
        copy(kDevice, "ISP_CodeVersion");
        copy(kDevice, "ISP_MPBINCode");
    }
    copy(kDevice, "SATASpeed");
    for (const char* key : {"OnlyDoISP", "SkipBuildFAT", "AutoIncreseSerialNum", "DDRSize"})
        copy(kOptions, key, 10);
    // Comes from the PC's address file, which OnInitDialog writes, and not from the parameter
    // file.
    record.WriteString(kGeneral, "NetCardID", qp::IniReadString("PC Info", "MAC_Address", "", 20, kPcMacAddressFile));
    record.WriteString(kGeneral, "MPVersion", kRunRecordVersion);
    return record.Commit();
}

void CFirstPropertyPage::FillModelList()
{
    ModelFiles.clear();
    std::error_code error;
    // With the error code, a folder that cannot be opened leaves the list empty.
    for (const auto& entry : std::filesystem::directory_iterator(qp::MapPath("."), error)) {
        if (!entry.is_regular_file(error))
            continue;
        const std::string name = entry.path().filename().string();
        // Both comparisons ignore case, so "MODEL.INI" is offered and "PARAM.INI" is left out. The
        // parameter file must stay out because it is the target that a chosen model is copied
        // over.
        if (!qp::EqualsNoCase(entry.path().extension().string(), ".ini") || qp::EqualsNoCase(name, "param.ini"))
            continue;
        ModelFiles.push_back(name);
    }
    // The search gives no order of its own here: by name.
    std::sort(ModelFiles.begin(), ModelFiles.end());
    PageControl& list = Control(kModelList);
    list.items = ModelFiles;
    // An old index could point at a different file after the rebuild, so the choice is dropped.
    list.selection = -1;
}

void CFirstPropertyPage::OnModelSelChange()
{
    const std::string name = qp::Trim(Control(kModelList).SelectedText());
    // Only a file the list offers, in the current folder; the copy replaces
    // the parameter file whole or leaves it as it was.
    if (!name.empty() && std::find(ModelFiles.begin(), ModelFiles.end(), name) != ModelFiles.end())
        qp::CopyFileReplace(".\\" + name, ParamFilePath);
    // Runs after the copy so that the list shows the values of the model just chosen. It also runs
    // when nothing was copied, and then shows the unchanged file.
    ShowParamInfo();
    SetupLogFolders();
    WriteControls();
}

void CFirstPropertyPage::OnLock()
{
    // A ticked Lock box disables the model list, which keeps the operator from swapping the
    // parameter file by accident.
    Control(kModelList).enabled = !Control(kLockBox).checked;
    WriteControls();
}

void CFirstPropertyPage::OnAutoDetect()
{
    AutoDetectFlag = Control(kAutoDetect).checked;
    // The atomic copy is the one the job threads read, so a click during a run reaches them
    // without a lock.
    m_AutoDetectBox = AutoDetectFlag;
}

void CFirstPropertyPage::OnLoop() {}

namespace {

// The eight last digits of the serial number before `last`: its trailing
// digits minus one, the borrow carried across all of them ("1200000000"
// gives "99999999", not "-0000001"); empty when there is none below it.
std::string SerialBefore(const std::string& last)
{
    // "SN0100" goes through as follows: the digits are "0100", the two trailing zeros become
    // nines, the 1 before them drops to 0, and "0099" is padded to "00000099".
    std::size_t first = last.size();
    while (first > 0 && last[first - 1] >= '0' && last[first - 1] <= '9')
        --first;
    std::string digits = last.substr(first);
    std::size_t at = digits.size();
    while (at > 0 && digits[at - 1] == '0')
        digits[--at] = '9';
    if (at == 0)
        return {};  // no digits, or all zeros: nothing below it
    --digits[at - 1];
    if (digits.size() > 8)
        digits = digits.substr(digits.size() - 8);
    return std::string(8 - digits.size(), '0') + digits;
}

}  // namespace

void CFirstPropertyPage::ShowSerialRange()
{
    const std::string record = ReportFolder + "\\" + kRecordSnName;
    const std::string start = qp::Trim(qp::IniReadString("Serial Number", "Start Serial Number", "", 25, record));
    const std::string last = qp::Trim(qp::IniReadString("Serial Number", "Last Serial Number", "", 25, record));
    std::string prefix;
    std::string end;
    if (!last.empty()) {
        // The first twelve characters stand in front of the start number only. The end is the
        // number before the stored last one, cut or padded to eight digits; with no last number
        // the end stays empty.
        prefix = last.substr(0, 12);
        end = SerialBefore(last);
    }
    Control(kSerialEdit).text = prefix + start + " ~ " + end;
}

void CFirstPropertyPage::ShowSlotReport(int slot)
{
    // The paths are worked out at the moment of the click, from the current ReportFolder and PC
    // identity, so the dialog follows a change of the log folders. Without a view the request goes
    // nowhere.
    const SlotReportTexts texts = MakeSlotReportTexts(ReportFolder, ReportPcIdentity(), slot, GetExeDirectory());
    if (m_View != nullptr)
        m_View->ShowResultDialog({slot, texts.reportFile, texts.folderToOpen});
}

void CFirstPropertyPage::OnSlotReport(int buttonId)
{
    // Slot 0 means that the id is not a slot button, and the click is ignored.
    if (const int slot = SlotOfButton(buttonId); slot != 0)
        ShowSlotReport(slot);
}

void CFirstPropertyPage::RefreshPictureButton()
{
    m_Icons[kPicture] = 268;
    if (m_View != nullptr)
        m_View->ControlsChanged();
}

void CFirstPropertyPage::EnableMainButtons()
{
    for (int id : {kBadBlock, kPretest, kQc, kInitial, kReloadParam, kClearRecord, kModelList, kLockBox})
        Control(id).enabled = true;
    // The loop has just enabled the model list even if Lock is ticked. OnLock puts that right and
    // also tells the view, so it must come after the loop.
    OnLock();
}

void CFirstPropertyPage::DisableMainButtons()
{
    // The Lock box is disabled too; otherwise a click on it would run OnLock, which could enable
    // the model list again while the other buttons are off.
    for (int id : {kBadBlock, kPretest, kQc, kInitial, kReloadParam, kClearRecord, kModelList, kLockBox})
        Control(id).enabled = false;
    WriteControls();
}

std::string CFirstPropertyPage::OnTimer(int id)
{
    if (id != kElapsedTimer)
        return {};
    const uint64_t seconds = (qp::TickMs() - RunStartClock) / 1000;
    // Minutes wrap at 60 and hours are not shown: 3725 seconds are 62 minutes and 5 seconds, and
    // appear as "02:05".
    Control(kTime).text = qp::Format("%02d:%02d", static_cast<int>((seconds / 60) % 60), static_cast<int>(seconds % 60));
    if (m_View != nullptr)
        m_View->ControlsChanged();
    return Control(kTime).text;
}

std::string CFirstPropertyPage::GetMacAddressText()
{
    // The class name in front selects the other page's function; without it this method would call
    // itself.
    return CPropertyPage_MVMP::GetMacAddressText();
}

std::string CFirstPropertyPage::GetIpAddressText()
{
    return CNetAdapterInfo().GetIpList();
}

}  // namespace production
