// The production page's parameter-file choice: the candidate list by flash
// ID, mask and class, applying the chosen file over the parameter database
// file, the stored choice at start-up, and the setup texts.
#include <algorithm>
#include <cstdlib>

#include "device/SsdDevice.h"
#include "foundation/ProgramHelpers.h"
#include "platform/FileReplace.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Text.h"
#include "ui/production/ParamFileSelector.h"
#include "ui/production/ProductionPage.h"
#include "ui/production/StartupRules.h"

namespace production {

namespace {

constexpr const char* kGeneral = "General Info";
// Used when the applied file has no FlhIDMask. Its fourth and seventh bytes are 00, so those bytes
// of a flash ID play no part in the comparison.
constexpr const char* kDefaultMask = "FF036F000F3200";

// Trimmed, so a value of blanks counts as missing in the empty() tests of the callers.
std::string ReadTool(std::string_view key)
{
    return qp::Trim(qp::IniReadString(kGeneral, key, "", 260, kToolSettingPath));
}

std::string Fdb()
{
    return ParamFdbIniPath.Get();
}

// A text without the character comes back whole, so a bare file name passes through unchanged.
std::string AfterLast(std::string_view text, char c)
{
    const std::size_t cut = text.rfind(c);
    return std::string(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// Choose filters by the class list's selection, AutoClass by the tag handed in. The difference
// matters only once a flash ID is known; without one the class list decides in both cases.
enum class ListRule { Choose, AutoClass };

// Steps 1 to 5 of the choice (list building); false when a bad mask stopped
// it (the list is then as it was). `choice` is the list index chosen.
bool BuildParamList(CPropertyPage_MVMP& page, ListRule rule, const std::string& autoClassTag,
                    const std::function<bool()>& driveRunsFlashCode, std::string& storedChoice, int& choice)
{
    PageControl& list = page.Control(kParamFileList);
    const PageControl& classes = page.Control(kClassList);
    const std::string& id = page.ScannedFlashId;
    std::string code;
    std::string mask;
    storedChoice.clear();
    // The maker code comes from the scanned ID if there is one. Before a scan it is taken from the
    // stored file name: a name ending in "_2C 84.ini" gives "2C". A scan that found no ID gives 2C
    // and leaves storedChoice empty, which later keeps the vendor files off the list.
    if (id.empty()) {
        if (page.FlashIdScanned) {
            code = "2C";
        } else {
            const std::string stored = ReadTool("IniFilePath");
            if (stored.empty()) {
                code = "2C";
            } else {
                code = AfterLast(stored, '_').substr(0, 2);
                storedChoice = stored;
            }
        }
    } else {
        mask = page.Control(kFlashIdMaskEdit).text;
        // The ID test stands first so that the drive is asked only for the five Intel IDs.
        if (IsIntelFlashId(id) && driveRunsFlashCode()) {
            const std::string head = id.substr(0, 5);
            // Unchecked for 89 A4 and 89 C4, checked for the other three; the file loop below
            // reads this box to drop the files of the opposite group.
            page.Control(kIL2B).checked = !(head == "89 A4" || head == "89 C4");
            page.OnIL2B();
            // Makes the first two ID bytes count in full and keeps the last ten mask digits:
            // FF036F000F3200 becomes FFFF6F000F3200. Only the local copy changes here, and it is
            // this copy that MaskProblem checks.
            mask = "FFFF" + (mask.size() > 10 ? mask.substr(mask.size() - 10) : mask);
        }
        code = id.substr(0, 2);
        const std::string problem = MaskProblem(mask);
        if (!problem.empty()) {
            qp::ShowOperatorMessage(problem);
            return false;
        }
    }
    const MaskedFlashId driveId = MaskFlashId(id, mask);
    const std::string vendor = VendorFolderOf(code);

    page.IniCandidates.clear();
    // Candidates from the working folder come first, and workingCount marks where the vendor files
    // begin. The loop below relies on that order to tell the two kinds apart.
    const std::size_t workingCount = [&] {
        for (const auto& name : ListIniFiles(".\\"))
            page.IniCandidates.push_back(name);
        return page.IniCandidates.size();
    }();
    for (const auto& name : ListIniFiles(".\\" + vendor))
        page.IniCandidates.push_back(vendor + name);

    // Starts as the old list's selection, so when nothing below sets it, it may lie beyond the new
    // list's end. Both callers check it against the new size.
    choice = list.selection;
    list.items.clear();
    list.selection = -1;
    const int classSel = classes.selection;
    const std::string classText = classes.SelectedText();
    // Starts at index 2 because the first two class entries are no classes here: entry 0 lists
    // every file and entry 1 the files without a tag.
    auto hasNoClassTag = [&](const std::string& name) {
        for (std::size_t c = 2; c < classes.items.size(); ++c)
            if (Contains(name, ClassTag(classes.items[c])))
                return false;
        return true;
    };
    for (std::size_t i = 0; i < page.IniCandidates.size(); ++i) {
        const std::string& entry = page.IniCandidates[i];
        // Files in the working folder are listed whatever their ID or class. They reset the choice
        // to -1, so a matching vendor file is preferred and the callers fall back to entry 0
        // without one.
        if (i < workingCount) {
            list.items.push_back(entry);
            choice = -1;
            continue;
        }
        const std::string name = AfterLast(entry, '\\');
        const std::string fileId = FileFlashId(name);
        const std::string upper = qp::ToUpper(name);
        // Applies to vendor files that carry an Intel ID anywhere in the name: a checked box drops
        // A4 and C4, an unchecked one drops B4, CC and DC.
        if (Contains(upper, "89 A4") || Contains(upper, "89 C4") ||
            Contains(upper, "89 B4") || Contains(upper, "89 CC") || Contains(upper, "89 DC")) {
            const bool il2b = page.Control(kIL2B).checked;
            if (il2b && (Contains(upper, "89 A4") || Contains(upper, "89 C4")))
                continue;
            if (!il2b && (Contains(upper, "89 B4") || Contains(upper, "89 CC") || Contains(upper, "89 DC")))
                continue;
        }
        // Without an ID there is nothing to compare. With no stored choice the first vendor file
        // ends the loop; otherwise the class alone filters, and `choice` is left for the caller,
        // which looks the stored name up.
        if (id.empty()) {
            if (storedChoice.empty()) {
                choice = -1;
                break;
            }
            bool listed = false;
            if (classSel == 0)
                listed = true;
            else if (classSel == 1)
                listed = hasNoClassTag(name);
            else
                listed = Contains(name, ClassTag(classText));
            if (listed)
                list.items.push_back(entry);
            continue;
        }
        // Both IDs go through the same mask. An empty mask gives empty parts on both sides, so
        // every file passes.
        if (!MaskedIdsMatch(MaskFlashId(fileId, mask), driveId))
            continue;
        bool listed = false;
        if (rule == ListRule::AutoClass)
            listed = Contains(name, autoClassTag);
        else if (classSel == 0)
            listed = true;
        else if (classSel == 1 || classText == "Auto")
            listed = hasNoClassTag(name);
        else
            listed = Contains(name, ClassTag(classText));
        if (listed) {
            list.items.push_back(entry);
            // An index into the list, not into IniCandidates, as skipped files shift the two
            // apart. Each later match overwrites it, so the last matching file in name order wins.
            choice = static_cast<int>(list.items.size()) - 1;
        }
    }
    return true;
}

}  // namespace

bool CPropertyPage_MVMP::DriveRunsFlashCode(int deviceIndex)
{
    CSsdDevice device(deviceIndex, 11, "", 0);
    return device.IsRunningFlashCode();
}

// The drive of the first mapped slot among slots 1 to 23 (device 1 when none).
bool CPropertyPage_MVMP::FirstMappedDriveRunsFlashCode()
{
    int device = 1;
    for (int slot = 1; slot <= 23; ++slot) {
        if (SlotDevices.SlotDeviceMap(slot) != 0) {
            device = SlotDevices.SlotDeviceMap(slot);
            break;
        }
    }
    return DriveRunsFlashCode(device);
}

// Rebuilds the list and picks an entry: the stored file before a scan, otherwise the last match,
// otherwise entry 0. A bad mask leaves list and selection alone.
void CPropertyPage_MVMP::AutoSelectParamIni()
{
    auto intelCheck = [this] { return FirstMappedDriveRunsFlashCode(); };
    std::string stored;
    int choice = -1;
    if (!BuildParamList(*this, ListRule::Choose, "", intelCheck, stored, choice))
        return;
    PageControl& list = Control(kParamFileList);
    if (!stored.empty()) {
        const std::string name = AfterLast(stored, '\\');
        // The folder is derived from the code in the file name, not from the stored path, to give
        // the same relative form as the vendor entries in the list.
        const std::string vendor = VendorFolderOf(AfterLast(stored, '_').substr(0, 2));
        choice = PrefixSearch(list.items, vendor + name, -1);
    }
    if (choice < 0 && !list.items.empty())
        choice = 0;
    list.selection = choice < static_cast<int>(list.items.size()) ? choice : -1;
    // The file is applied only after a scan; before that the entry is just selected. It has to
    // precede the automatic class choice, which reads its options from the database file written
    // here.
    if (FlashIdScanned && list.selection >= 0)
        OnIniFileSelChange();
    if (Control(kClassList).SelectedText() == "Auto")
        AutoClassSelectIni();
}

void CPropertyPage_MVMP::AutoClassSelectIni()
{
    // The automatic class needs at least AutoClass_CE scanned chips. With the default of 16, a
    // count of 8 leaves the earlier choice standing and 16 goes on.
    if (qp::IniReadInt("Options", "AutoClass_CE", 16, Fdb()) > ScannedFlashCount)
        return;
    const std::string cls = qp::Trim(qp::IniReadString("Options", "AutoClass_Class", "", 260, Fdb()));
    // Any other class text, including an empty one, keeps the list as AutoSelectParamIni built it.
    if (cls != "S1" && cls != "S2" && cls != "S3")
        return;
    auto intelCheck = [this] { return FirstMappedDriveRunsFlashCode(); };
    std::string stored;
    int choice = -1;
    if (!BuildParamList(*this, ListRule::AutoClass, ClassTag(cls), intelCheck, stored, choice))
        return;
    PageControl& list = Control(kParamFileList);
    if (choice < 0 && !list.items.empty())
        choice = 0;
    list.selection = choice < static_cast<int>(list.items.size()) ? choice : -1;
}

// Applies the selected entry: its file is copied over the database file first, since the setup
// texts, the size list and the mask below are all read from that copy. A selection out of range
// only sets the two paths back to their defaults.
void CPropertyPage_MVMP::OnIniFileSelChange()
{
    const PageControl& list = Control(kParamFileList);
    if (list.selection < 0 || list.selection >= static_cast<int>(list.items.size())) {
        ParamIniPath.Set(".\\param.ini");
        ParamFdbIniPath.Set(".\\paramFDB.ini");
        return;
    }
    SelectedIniIndex = list.selection;
    const std::string entry = qp::Trim(list.SelectedText());
    ParamIniPath.Set(".\\param.ini");
    ParamFdbIniPath.Set(".\\paramFDB.ini");
    // The chosen file replaces the database file whole (temporary file and
    // rename); a failed copy keeps the old file and the stored choice.
    if (qp::CopyFileReplace(".\\" + entry, Fdb()))
        qp::IniWriteString(kGeneral, "IniFilePath", WorkDirPrefix.Get() + entry, kToolSettingPath);
    else
        DebugTrace("Copy of %s over the parameter database file failed: %s", entry.c_str(),
                   qp::LastFileError().c_str());
    UpdateSetupInfo();
    SetupStationFolders();

    // Size list.
    const std::vector<int> sizes =
        ParseSizeArray(qp::IniReadString("Options", "AutoCapacity_SizeArray", "", 512, Fdb()));
    // Stays empty without a scanned count, and SizeListItems then ignores percentages. A count of
    // 8 reads the key AutoCapacity_MaxBadPercent_8CE.
    std::vector<int> percentages;
    if (ScannedFlashCount != 0) {
        const std::string key = qp::Format("AutoCapacity_MaxBadPercent_%dCE", ScannedFlashCount);
        percentages = ParseSizeArray(qp::IniReadString("Options", key, "", 512, Fdb()));
    }
    const long long singleCe =
        std::atoll(qp::IniReadString("Flash Info", "Flh_SingleCE_Capacity", "", 40, Fdb()).c_str());
    // Whole division first, then the count: 65536 per chip and 8 chips give 64 * 8 = 512. Without
    // a scanned count the result is 0, which makes SizeListItems offer every size.
    const long long capacityGb = singleCe / 1024 * ScannedFlashCount;
    PageControl& sizeList = Control(kSizeList);
    sizeList.items = SizeListItems(sizes, percentages, capacityGb);
    // Entry 0 is "default" and stands when the tool settings hold no Capacity.
    sizeList.selection = 0;
    const std::string capacity = ReadTool("Capacity");
    if (!capacity.empty())
        sizeList.selection = ExactSearchNoCase(sizeList.items, capacity, sizeList.selection);
    // Called after the stored capacity has been looked up, so that it works with the final
    // selection.
    OnSizeSelChange();
    SetFlashIdMaskText(qp::Trim(qp::IniReadString("Options", "FlhIDMask", kDefaultMask, 260, Fdb())));
}

// Looks the stored file up in the list as it stands, so the list has to be filled beforehand. Only
// a file in the working folder or in a vendor folder under INI_files can be found; any other path
// clears the selection and copies nothing.
void CPropertyPage_MVMP::ApplyStoredParamFile()
{
    const std::string stored = ReadTool("IniFilePath");
    const std::string prefix = WorkDirPrefix.Get();
    const std::string fdb = prefix + "paramFDB.ini";
    const std::string folder = GetDirectoryOfPath(stored);
    std::string vendor;
    for (const auto& v : VendorFolderNames()) {
        // The search begins at the second character, and the size test keeps one-character folders
        // out. The first name in table order that occurs in the path wins.
        if (folder.size() > 1 && folder.find(v, 1) != std::string::npos) {
            vendor = v;
            break;
        }
    }
    // For a Micron path this is the prefix followed by "INI_files\ini_Micron(2C)\"; without a
    // vendor it is the INI_files folder itself.
    const std::string vendorFolder = prefix + "INI_files\\" + (vendor.empty() ? "" : vendor + "\\");
    const std::string name = AfterLast(stored, '\\');
    PageControl& list = Control(kParamFileList);
    int found = -1;
    if (!stored.empty() && qp::EqualsNoCase(folder, prefix))
        found = PrefixSearch(list.items, name, -1);
    else if (!stored.empty() && qp::EqualsNoCase(folder, vendorFolder))
        found = PrefixSearch(list.items, "INI_files\\" + (vendor.empty() ? "" : vendor + "\\") + name, -1);
    // The copy takes the full stored path, not the list entry. When it fails, the failure is
    // traced and the entry is still selected.
    if (found >= 0) {
        SelectedIniIndex = found;
        if (!qp::CopyFileReplace(stored, fdb))
            DebugTrace("Copy of %s over the parameter database file failed: %s", stored.c_str(),
                       qp::LastFileError().c_str());
    }
    list.selection = found;
}

void CPropertyPage_MVMP::ShowFlashCapacity()
{
    const std::string number = qp::IniReadString("Flash Info", "Flh_Number", "", 260, Fdb());
    Control(kCeLabel).text = "Flash CE :" + number;
    int n = 0;
    // Outside 1 to 16 chips the count and capacity of the database file are shown unscaled.
    const bool counted = ScannedFlashCount >= 1 && ScannedFlashCount <= 16;
    if (counted) {
        n = std::atoi(number.c_str());
        Control(kCeLabel).text = qp::Format("Flash CE :%d", ScannedFlashCount);
    }
    long long size = qp::IniReadInt("Flash Info", "Flh_Capacity", 0, Fdb());
    // Scales the file's capacity from its own chip count to the scanned one: 262144 for 4 chips
    // becomes 65536 * 8 = 524288 for 8, shown as 512 GB. A count of 0 in the file would divide by
    // zero, hence the test.
    if (counted && n != 0)
        size = size / n * ScannedFlashCount;
    // 1023 still shows as MB and 1024 as 1 GB; the fraction is cut, so 1536 also shows as 1 GB.
    Control(kDeviceSizeLabel).text = "Device Size :" + (size > 1023 ? qp::Format("%lld GB", size / 1024)
                                                                      : qp::Format("%lld MB", size));
}

// Refills the page's texts from the two parameter files, so it has to run after a newly chosen
// file has been copied. It also empties and hides the message list.
void CPropertyPage_MVMP::UpdateSetupInfo()
{
    Control(kMessageList).items.clear();
    Control(kMessageList).visible = false;
    const std::string fdb = Fdb();
    const std::string param = ParamIniPath.Get();
    const std::string type = qp::IniReadString("Flash Info", "Flh_Type", "", 260, fdb);
    // A scanned ID takes precedence over the one in the file.
    const std::string id = ScannedFlashId.empty() ? qp::IniReadString("Flash Info", "Flh_ID", "", 260, fdb)
                                                  : ScannedFlashId;
    Control(kFlashLabel).text = "Flash : " + qp::Format("%s %s", type.c_str(), id.c_str());
    Control(kMpFwLabel).text =
        "MP FW :   " + AfterLast(qp::IniReadString("Device Info", "ISP_MPBINCode", "", 260, param), '\\');
    Control(kRdtFwLabel).text =
        "RDT FW : " + AfterLast(qp::IniReadString("Device Info", "ISP_RDTBINCode", "", 260, param), '\\');
    ShowFlashCapacity();

    const std::string snFile = UsesLocalSnFile() ? std::string(kToolSettingPath) : SnSettingPath;
    // The barcode notice replaces the serial number only outside an automatic run; during one the
    // stored number is shown even with barcodes switched on.
    if (qp::IniReadInt("Options", "UseBarCode", 0, snFile) == 1 && !AutoRunActive)
        Control(kSerialNumberEdit).text = "Using Barcode!";
    else
        Control(kSerialNumberEdit).text = qp::IniReadString(kGeneral, "SerialNum", "00000000000000000001", 260, snFile);
    Control(kModelNameEdit).text = qp::IniReadString(kGeneral, "ModelName", "", 260, param);
    Control(kFwNameEdit).text = qp::IniReadString("Options", "Set Firmware Name", "", 260, param);
    Control(kCycleEdit).text = qp::IniReadString("RDT", "Cycle", "", 260, fdb);
    Control(kCycleSlcEdit).text = qp::IniReadString("RDT", "Cycle_SLC", "", 260, fdb);
    Control(kEccEdit).text = qp::IniReadString("RDT", "ECC_threshold", "", 260, fdb);
    Control(kSlcEccEdit).text = qp::IniReadString("RDT", "SLC_ECC_threshold", "", 260, fdb);
}

}  // namespace production
