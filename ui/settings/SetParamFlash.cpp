// The Set Param page's flash candidates and flash detection: the Flash combo
// filled from the flash data base or the MP BIN file, the candidate for a
// flash ID, what choosing one shows, and "Detect", "Manual" and "Detect ID".
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "ui/production/PortMapping.h"
#include "ui/settings/FlashDatabase.h"
#include "ui/settings/FlashDetection.h"
#include "ui/settings/SetParam.h"

namespace settings {

using production::PageControl;

namespace {

// The file can be opened for reading (and is closed at once).
bool FileOpensForReading(const std::string& path)
{
    // Callers may pass a path with backslashes; MapPath turns it into one that open() can take. An
    // empty result counts as a file that does not open.
    const std::string mapped = qp::MapPath(path);
    const int fd = mapped.empty() ? -1 : ::open(mapped.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

}  // namespace

// Rebuilds the candidate list and the Flash combo together, from the flash data base file if it is
// switched on and present, else from the MP BIN file. No selection is left, so the caller picks
// one. Start-up and "Manual" ask for everything with an empty ID; "Detect" passes the ID it read
// and listAll false.
void CThirdPropertyPage::LoadFlashInfoDB(const std::string& mpBinPath, bool listAll, const std::string& flashId)
{
    const std::string param = ParamIniPath.Get();
    const int n = FlashIdCompareLength();
    PageControl& combo = Control(kFlash);
    // Element 0 is put back before anything is read, so each early return below still leaves a
    // list and a combo that match, with "Unknown" alone in them.
    FlashCandidateList.assign(1, FlashCandidateRecord{});
    combo.items = {"Unknown"};
    combo.selection = -1;
    combo.text.clear();
    // The only place that adds candidates. Record and text are appended in the same step, which
    // keeps combo position p equal to list element p; the first one found gets position 1.
    auto add = [&](const std::vector<std::pair<FlashCandidateRecord, std::string>>& found) {
        for (const auto& [record, text] : found) {
            FlashCandidateList.push_back(record);
            combo.items.push_back(text);
        }
    };

    const std::string programCopy = GetExeDirectory() + "\\Configuration\\System\\FlashInfo.ini";
    // Needs both the setting and a file that opens; otherwise the MP BIN file is used. Once this
    // branch is taken the MP BIN file is not read, even if no candidate was found.
    if (qp::IniReadInt("General Info", "UseFlashDBFile", 0, kToolSettingPath) != 0 && FileOpensForReading(programCopy)) {
        add(ReadFlashInfoCandidates(kFlashInfoIniPath, listAll, flashId, n));
        Changed();
        return;
    }

    // A path from the caller wins over the default derived from the parameter file. If both are
    // empty, the list stays at "Unknown" and no message appears.
    const std::string path = mpBinPath.empty() ? DefaultMpBinPath(param) : mpBinPath;
    if (path.empty()) {
        Changed();
        return;
    }
    // A missing STR_Bin_En reads as 0, so the file is taken as scrambled unless the parameter file
    // says otherwise.
    const bool scrambled = qp::IniReadInt("Device Info", "STR_Bin_En", 0, param) == 0;
    const MpBinFlashRecords file = ReadMpBinFlashRecords(path, scrambled);
    if (file.status == MpBinReadStatus::ReadError) {
        qp::ShowOperatorMessage("Read MP Bin File Error!!!");
    } else if (file.status == MpBinReadStatus::SumError) {
        qp::ShowOperatorMessage("MP Bin Code Fail");
        // A failed sum also empties the MP BIN box, while a read error leaves its text.
        // m_strMpBinPath is not changed in either case.
        Control(kMpBin).text.clear();
    } else {
        const std::string binType = qp::Trim(qp::IniReadString("Flash Info", "Flh_MPBinType", "", 255, param));
        add(BinFlashCandidates(file.records, listAll, flashId, n, binType));
    }
    Changed();
}

// Returns the first fitting position in list order. 0 means not found and is also the position of
// "Unknown", so a caller can use the result as a selection without a test.
int CThirdPropertyPage::MatchFlashIdInDb(const std::string& flashId, bool report, int count, bool skipSecondId,
                                         const std::string& mpType, const std::string& rdtType)
{
    const int n = FlashIdCompareLength();
    for (std::size_t p = 0; p < FlashCandidateList.size(); ++p) {
        const FlashCandidateRecord& r = FlashCandidateList[p];
        // A count of 0 asks for any flash count; otherwise it must equal the record's.
        const bool countFits = count == 0 || count == r.flashCount;
        if (FlashIdTextsMatch(flashId, RecordIdText(r), n)) {
            // An empty wanted type makes the record's side empty too, so the comparison below
            // holds and that type does not filter.
            const std::string recordMp = mpType.empty() ? std::string() : RecordMpBinType(r);
            const std::string recordRdt = rdtType.empty() ? std::string() : RecordRdtBinType(r);
            if (countFits && mpType == recordMp && rdtType == recordRdt)
                return static_cast<int>(p);
            continue;   // the second ID is not tried
        }
        const std::string second = RecordSecondIdText(r);
        // Reached only when the first ID differs. A match here checks the flash count but not the
        // two bin types.
        if (!second.empty() && !skipSecondId && FlashIdTextsMatch(flashId, second, n) && countFits)
            return static_cast<int>(p);
    }
    if (report)
        qp::ShowOperatorMessage(qp::Format("%s is not found!", flashId.c_str()));
    return 0;
}

// Copies the chosen candidate into the members and the editors. "Unknown", no selection or a
// position past the list leaves the flash members as they are; the capacity lines at the end run
// in every case.
void CThirdPropertyPage::OnSelchangeFlash()
{
    PageControl& combo = Control(kFlash);
    int p = combo.selection;
    if (p < 0 || static_cast<std::size_t>(p) >= FlashCandidateList.size())
        p = 0;
    if (p != 0) {
        const FlashCandidateRecord& r = FlashCandidateList[static_cast<std::size_t>(p)];
        const ParamFlashRecord f = CandidateFlashRecord(r);
        m_strFlashType = f.typeName;
        m_strFlashMaker = f.makerName;
        m_nFlashCapacityMb = f.capacityMb;
        m_nFlashCount = f.count;
        m_strFlashId = f.idText;
        // A position past a list (a data base value above its entries) selects nothing.
        auto select = [this](int id, int position) {
            PageControl& c = Control(id);
            // The max bad block list has 100 entries, so 99 is still selected and 100 gives -1.
            // The ECC lists have 561, more than a byte can reach.
            c.selection = position < static_cast<int>(c.items.size()) ? position : -1;
            c.text.clear();
        };
        select(kEcc, r.tlcEcc);
        select(kSlcEcc, r.slcEcc);
        Control(kLoop).text = qp::Format("%d", r.tlcTestLoop);
        Control(kSlcLoop).text = qp::Format("%d", r.slcTestLoop);
        select(kMaxBad, r.maxBadPercent);
        // Undoes the two head texts of this list: 0 stays "Don't care", 1 goes to position 2 and 5
        // to position 6. Position 1, "Auto", is never chosen here.
        select(kRdtMaxBad, r.rdtMaxBadPercent == 0 ? 0 : r.rdtMaxBadPercent + 1);
    }
    // A size in the parameter file, when not 0, replaces the candidate's capacity, so it has to be
    // read after the candidate is copied and before the capacity is shown.
    const int32_t deviceSize = qp::IniReadInt("Flash Info", "Current_DeviceSize", 0, ParamIniPath.Get());
    if (deviceSize != 0)
        m_nFlashCapacityMb = static_cast<uint32_t>(deviceSize);
    Control(kTotalCap).text = FlashCapacityText(m_nFlashCapacityMb);
    // When UserSizeForCapacity has no size for this capacity, the text in the size box stays.
    if (Checked(kSetSsdSize))
        if (const std::optional<int> gb = UserSizeForCapacity(m_nFlashCapacityMb))
            Control(kSsdSize).text = qp::Format("%d", *gb);
    Changed();
}

// On true, m_pDevice is set and the caller goes on with it. On false, the message has been shown
// and the button is enabled again, so callers just return.
bool CThirdPropertyPage::DetectDrive(FlashDetectButton button, int buttonId)
{
    // 1. The port mapping, enumerated by the port-map service. A running job
    // owns its drives: nothing is enumerated or sent then.
    std::shared_ptr<const ROOT_Device> record;
    if (!RunInProgress && EnumeratePorts)
        record = EnumeratePorts();
    // Only a real enumeration is published. An empty record stands in for a missing one, so the
    // table functions below can dereference it.
    if (record)
        production::PortMapService::Publish(*record);
    else
        record = std::make_shared<const ROOT_Device>();
    // Clears the ports of an earlier run. While a job is in progress nothing fills the table
    // again.
    m_PortTable = {};
    if (!RunInProgress) {
        // 2, 3. From the port file, else by mapping type.
        if (AutoMappingFilePresent()) {
            m_PortTable = FlashPortTableFromFile(*record, button);
        } else {
            // A missing key counts as type 1. The global MappingType keeps 1 or 2 and gets 0 for
            // other values.
            const int type = qp::IniReadInt("General Info", "MappingType", 1, kToolSettingPath);
            ::MappingType = type == 1 || type == 2 ? type : 0;
            m_PortTable = FlashPortTableByType(*record, button, type, [](const std::string& link, int32_t& number) {
                return GetStorageDeviceNumber(link, number);
            });
        }
    }
    // 4. The first port with a drive.
    const FlashDetectDrive drive = FirstDetectedDrive(m_PortTable);
    if (drive.port == 0) {
        qp::ShowOperatorMessage("Don't Get SATA Tester!!!");
        Control(buttonId).enabled = true;
        Changed();
        return false;
    }
    m_nCurrentDrive = drive.deviceIndex;
    // 5. The device object of this run.
    if (!m_pDevice) {
        // Drive, mode and MP BIN path are taken when the object is made; one that already exists
        // is kept with its own values.
        m_pDevice = std::make_unique<CSsdDevice>(m_nCurrentDrive, m_nDeviceMode, m_strMpBinPath,
                                                 static_cast<uint8_t>(m_bDeviceFlagByte ? 1 : 0));
        m_pDevice->SetTestStation(m_nStation);
    }
    return true;
}

// Reads the flash ID from the first drive found, narrows the candidates to that ID, selects the
// best fit and asks the window to open the list.
void CThirdPropertyPage::OnDetectFlash()
{
    Control(kDetect).enabled = false;
    Changed();
    if (!DetectDrive(FlashDetectButton::Detect, kDetect))
        return;
    const std::optional<std::string> id =
        ReadDetectFlashId(m_pDevice, [this](const std::string& m) { AddMessage(m); });
    if (!id) {
        Control(kDetect).enabled = true;
        Changed();
        return;
    }
    m_strFlashId = *id;
    LoadFlashInfoDB(m_strMpBinPath, false, m_strFlashId);
    // Element 0 is "Unknown" and not a find, so a list of three reports 2.
    const std::string text = FlashCandidateList.size() <= 1
                                 ? std::string("Found 0 Flash")
                                 : qp::Format("Found %d kind Flash, please Select Your Flash",
                                              static_cast<int>(FlashCandidateList.size() - 1));
    // Must follow the load, since it searches the new list. The count comes from m_nFlashCount,
    // and 0 there accepts any count.
    const int p = MatchFlashIdInDb(m_strFlashId, false, static_cast<int>(m_nFlashCount), false, "", "");
    Control(kFlash).selection = p;
    // Setting the selection in code runs no handler, so the members and editors are updated by
    // this call.
    OnSelchangeFlash();
    m_pDevice.reset();
    qp::ShowOperatorMessage(text);
    // The window opens the Flash list's drop-down when it shows this state.
    FlashListDropRequested = true;
    Control(kDetect).enabled = true;
    Changed();
}

// Needs no drive. The list ends with no selection, so the flash members keep their values until
// the operator picks an entry.
void CThirdPropertyPage::OnBtnManual()
{
    Enable({kDetect, kManual}, false);
    Changed();
    LoadFlashInfoDB(m_strMpBinPath, true, "");
    Enable({kDetect, kManual}, true);
    Changed();
}

void CThirdPropertyPage::OnDetectID()
{
    if (!UsbBridgeMode) {
        qp::ShowOperatorMessage("Not support tester!!");
        return;
    }
    Control(kDetectId).enabled = false;
    Changed();
    if (!DetectDrive(FlashDetectButton::DetectId, kDetectId))
        return;
    // The hooks let ReadOutDrive look up candidates by position. MatchFlashIdInDb returns 0 or a
    // position in the list, so those indexes stay valid as long as the list is not rebuilt during
    // the run.
    DetectIdHooks hooks;
    hooks.match = [this](const std::string& id) { return MatchFlashIdInDb(id, false, 0, false, "", ""); };
    hooks.partNumber = [](int p) { return RecordPartNumber(FlashCandidateList[static_cast<std::size_t>(p)]); };
    hooks.makerName = [](int p) { return FlashMakerName(FlashCandidateList[static_cast<std::size_t>(p)].makerIndex); };
    hooks.addMessage = [this](const std::string& m) { AddMessage(m); };
    const DetectIdOutcome outcome = ReadOutDrive(m_pDevice, m_nStation, ParamIniPath.Get(), hooks);
    // A run that read no ID keeps the one known before.
    if (!outcome.flashIdText.empty())
        m_strFlashId = outcome.flashIdText;
    m_pDevice.reset();
    Control(kDetectId).enabled = true;
    Changed();
}

// "Detect ID" starts hidden; each double click of the right button shows or hides it.
void CThirdPropertyPage::OnRButtonDblClk()
{
    m_bDetectIdShown = !m_bDetectIdShown;
    Control(kDetectId).visible = m_bDetectIdShown;
    Changed();
}

}  // namespace settings
