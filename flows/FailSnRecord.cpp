// The fail serial-number record and its upload queue.
#include "flows/FailSnRecord.h"

#include <cctype>
#include <vector>

#include "device/RunRecord.h"
#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"
#include "foundation/Globals.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"

namespace {

// Gives a failed drive a short key in an ini-style record file and copies that whole file to a
// server drive. The job's method collects the input and calls the free function of the same name,
// which reads and checks everything, then writes through one transaction. The upload pass runs
// only after the commit, so a failed copy loses no record: its queue entry stays in the file for
// the next pass.
constexpr const char* kCounterSection = "Serial Number";
constexpr const char* kCounterKey = "Last Serial Number";
constexpr const char* kMappingSection = "Fail_SN_Mapping_Table";
constexpr const char* kQueueSection = "WaitForUpload";
constexpr int32_t kCounterLimit = 10000;  // "0000" to "9999"
constexpr int32_t kQueueLimit = 10000;    // "Wait_0000" to "Wait_9999"

// The stored counter: "" (a new file) is 0; anything but four digits is refused.
bool ParseCounter(const std::string& text, int32_t& counter) {
    if (text.empty()) {
        counter = 0;
        return true;
    }
    if (text.size() != 4) return false;
    counter = 0;
    for (const char c : text) {
        // The cast matters: isdigit is undefined for a negative char.
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        // "0042" builds up as 0, 0, 4, 42.
        counter = counter * 10 + (c - '0');
    }
    return true;
}

// "A1B2C3D4E5F6" gives "E5F6" and an empty text "xxxx"; a text of four characters or fewer is used
// whole.
std::string MacPart(std::string_view macText) {
    const std::string mac = macText.empty() ? std::string("xxxxxxxxxxxx") : std::string(macText);
    return mac.size() > 4 ? mac.substr(mac.size() - 4) : mac;
}

}  // namespace

// A view need not end in a zero, so each one is passed with its length.
std::string FailSnRecordPath(std::string_view reportFolder, std::string_view modeWord) {
    return qp::Format("%.*s\\%.*s_FailSNRecord.log", static_cast<int>(reportFolder.size()),
                      reportFolder.data(), static_cast<int>(modeWord.size()), modeWord.data());
}

// The empty word also acts as a refusal: RecordFailSerialNumber stops on it before it opens a
// file.
std::string FailSnModeWord(int32_t mode) {
    if (mode == 1) return "F1";
    if (mode == 4) return "QC";
    return {};
}

FailSnRecordResult RecordFailSerialNumber(const FailSnRecordInput& input) {
    FailSnRecordResult result;
    const std::string modeWord = FailSnModeWord(input.mode);
    if (modeWord.empty()) {
        result.error = qp::Format("No fail SN record in mode %d", input.mode);
        return result;
    }
    const std::string path = FailSnRecordPath(input.reportFolder, modeWord);
    // The counter, the mapping and its queue entry land in one replacement of
    // the file, with no other writer (slot thread or program) in between: a
    // counter never moves without its record, two drives never get one key.
    qp::IniTransaction record(path);
    if (!record.IsOpen()) {
        result.error = qp::Format("Cannot write the fail SN record %s (%s)", path.c_str(), record.Error().c_str());
        return result;
    }
    const std::string stored = qp::Trim(record.ReadString(kCounterSection, kCounterKey, "", 20));
    int32_t counter = 0;
    if (!ParseCounter(stored, counter)) {
        result.error = qp::Format("Fail SN record counter is not valid (%s)", stored.c_str());
        return result;
    }
    // The first free queue key, looked for before anything is written.
    std::string queueKey;
    // Stops at the first gap: with Wait_0000 and Wait_0002 taken, it picks Wait_0001. Keys freed
    // by an upload are used again this way.
    for (int32_t n = 0; n < kQueueLimit && queueKey.empty(); ++n) {
        const std::string candidate = qp::Format("Wait_%04d", n);
        if (record.ReadString(kQueueSection, candidate, "", 20).empty()) queueKey = candidate;
    }
    if (queueKey.empty()) {
        result.error = "Fail SN upload queue is full";
        return result;
    }
    // The key uses the stored counter and the file gets the one after it: with "0042" and a MAC
    // text ending in E5F6, the key is E5F60042 and "0043" is stored. After 9999 comes 0000.
    const std::string key = MacPart(input.macText) + qp::Format("%04d", counter);
    const std::string next = qp::Format("%04d", (counter + 1) % kCounterLimit);
    // A line break in the drive's serial number would make the line unwritable.
    const std::string value = device::ValueText(qp::Format("%s,%s", input.serialNumber.c_str(), input.errorCode.c_str()));
    // The chain stops at the first write that fails, so Commit is reached only when all three were
    // accepted.
    if (!record.WriteString(kCounterSection, kCounterKey, next) || !record.WriteString(kMappingSection, key, value) ||
        !record.WriteString(kQueueSection, queueKey, key) || !record.Commit()) {
        result.error = qp::Format("Cannot write the fail SN record %s (%s)", path.c_str(), record.Error().c_str());
        return result;
    }
    // From here the record stands: trouble with the upload shows in stillQueued and error but does
    // not clear recorded.
    result.recorded = true;
    result.key = key;
    result.stillQueued = UploadQueuedFailSnRecords(path, input.workOrder, modeWord, input.serverDrive);
    if (result.stillQueued < 0) result.error = "SetServerPath is not a drive letter";
    return result;
}

int32_t UploadQueuedFailSnRecords(std::string_view recordPath, std::string_view workOrder,
                                  std::string_view modeWord, std::string_view serverDrive) {
    // Only an empty setting falls back to P. One made of blanks trims to nothing and is refused
    // below with -1.
    const std::string drive = serverDrive.empty() ? std::string("P") : qp::Trim(serverDrive);
    // Only a drive letter: the setting must not lead the copy anywhere else.
    if (drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive[0]))) return -1;
    int32_t stillQueued = 0;
    for (const std::string& name : qp::IniKeyNames(kQueueSection, recordPath)) {
        // The entry's value is the mapping key and names the copy: work order W1, key E5F60042 and
        // word F1 give P:\FailSNLog\W1_E5F60042_F1.log.
        const std::string part = qp::Trim(qp::IniReadString(kQueueSection, name, "", 64, recordPath));
        const std::string target =
            qp::Format("%s:\\FailSNLog\\%.*s_%s_%.*s.log", drive.c_str(), static_cast<int>(workOrder.size()),
                       workOrder.data(), part.c_str(), static_cast<int>(modeWord.size()), modeWord.data());
        // The order matters: the entry goes only after its copy succeeded. If the delete fails,
        // the entry counts as still queued and the next pass copies the file again.
        if (qp::CopyFileReplace(recordPath, target) && qp::IniDeleteKey(kQueueSection, name, recordPath)) {
            continue;
        }
        ++stillQueued;
    }
    return stillQueued;
}

// Without a device the MAC text and serial number stay empty, so the key begins with "xxxx".
// Returns the key, or "" when nothing was recorded.
std::string CSlotTestJob::RecordFailSerialNumber() {
    FailSnRecordInput input;
    input.reportFolder = m_Context.reportFolder;
    input.mode = m_Context.mode;
    input.macText = m_pDevice != nullptr ? m_pDevice->m_PcName : std::string();
    input.serialNumber = m_pDevice != nullptr ? m_pDevice->m_SerialNumber : std::string();
    input.errorCode = m_ErrorCode;
    input.workOrder = WorkOrderText.Get();
    input.serverDrive = qp::Trim(qp::IniReadString("Options", "SetServerPath", "", 10, ParamIniPath.Get()));
    // The leading :: is needed: inside the class the plain name finds this method, which takes no
    // argument.
    const FailSnRecordResult result = ::RecordFailSerialNumber(input);
    // Tests recorded and not error, so a drive whose upload failed still gets its label.
    if (!result.recorded) return {};
    ShowFailLabel(result.key);
    return result.key;
}

void CSlotTestJob::ShowGreenFailLabel(const std::string& label) {
    if (Board() != nullptr) Board()->AppendFailLabel(label, 0x000000, 0x00FF00, 18, 9);
}
