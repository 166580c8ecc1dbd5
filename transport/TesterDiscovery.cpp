/*
 * Finds which PhysicalDrive numbers hold tester boards and files them by tester number.
 * ScanTesters goes over the drives in two passes: IsTester filters on the INQUIRY product text,
 * then ReadTesterPage fetches the page that a TesterPageView decodes into the number. Both go
 * through Request, which opens the drive, sends one command and closes it again. They share one
 * data buffer, so a reply has to be used before the next request overwrites it.
 */
#include "transport/TesterDiscovery.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "platform/Trace.h"
#include "transport/TesterPage.h"

namespace {

constexpr std::string_view kProductIds[] = {"SATA TESTER-S", "SATA3-TESTER"};
constexpr std::size_t kProductIdOffset = 16;

// The leading decimal number of a text, as atoi reads it ("x" is 0).
int LeadingNumber(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

CScsiPassThrough::CScsiPassThrough() : m_Data(kDataAreaSize, 0) {}

bool CScsiPassThrough::OpenDrive(int n, uint32_t& error) {
    error = qp::kErrorSuccess;
    m_Drive = qp::storage::InstalledBackend()->Open(qp::Format("\\\\.\\PhysicalDrive%d", n), error);
    // Covers a null drive that came without an error: Request would otherwise return 0, which its
    // callers read as success.
    if (!m_Drive && error == qp::kErrorSuccess) error = qp::kErrorFileNotFound;
    return m_Drive != nullptr;
}

void CScsiPassThrough::CloseDrive() { m_Drive.reset(); }

uint32_t CScsiPassThrough::Request(int n, const uint8_t (&cdb)[16], uint32_t length) {
    m_Reply = nullptr;
    // Zeroed so that a short reply is not filled up with bytes of the drive asked before.
    std::fill(m_Data.begin(), m_Data.end(), 0);
    uint32_t error = qp::kErrorSuccess;
    if (!OpenDrive(n, error)) return error;

    qp::storage::ScsiRequest request;
    std::memcpy(request.cdb, cdb, sizeof request.cdb);
    request.cdbLength = 16;
    request.direction = qp::storage::DataDirection::In;
    request.buffer = m_Data.data();
    request.length = length;
    request.timeoutSeconds = kTimeoutSeconds;

    qp::storage::ScsiResult result;
    try {
        result = m_Drive->Scsi(request);
    } catch (...) {
        // A backend that faults is a drive that failed the request.
        result.osError = qp::kErrorIoDevice;
    }
    CloseDrive();
    if (result.osError != qp::kErrorSuccess) return result.osError;
    // Set even when the SCSI status is not 0, so callers test the return value first. The bytes
    // live in m_Data and outlast the closed drive.
    m_Reply = m_Data.data();
    return result.scsiStatus;
}

uint32_t CScsiPassThrough::Inquiry(int n) {
    static constexpr uint8_t kInquiry[16] = {0x12, 0x00, 0x00, 0x00, 0x24};
    return Request(n, kInquiry, kInquiryLength);
}

uint32_t CScsiPassThrough::ReadTesterPage(int n) {
    static constexpr uint8_t kReadPage[16] = {0x08, 0xF2, 0xA0};
    return Request(n, kReadPage, kTesterPageLength);
}

uint8_t CScsiPassThrough::HexToByte(std::string_view text) {
    if (text.empty()) return 0;
    if (text.size() == 1) return tester::HexDigitValue(text[0]);
    return uint8_t(tester::HexDigitValue(text[0]) * 16 + tester::HexDigitValue(text[1]));
}

bool CScsiPassThrough::IsTester(int n) {
    // A disk that cannot be a tester board is not opened at all: its
    // descriptor would be opened for writing and its settings touched.
    if (!qp::storage::InstalledBackend()->MayBeTester(qp::Format("\\\\.\\PhysicalDrive%d", n))) return false;
    if (Inquiry(n) != 0) return false;
    const char* product = reinterpret_cast<const char*>(m_Reply + kProductIdOffset);
    // Each name is compared over its own length, so what follows it in the reply does not matter.
    return std::any_of(std::begin(kProductIds), std::end(kProductIds), [&](std::string_view id) {
        return std::memcmp(product, id.data(), id.size()) == 0;
    });
}

int CScsiPassThrough::RefuseScan(std::string message) {
    m_ScanError = std::move(message);
    qp::DebugOutput(m_ScanError);
    return 0;
}

int CScsiPassThrough::ScanTesters() {
    m_ScanError.clear();
    const std::string assignText =
        qp::Trim(qp::IniReadString("Options", "Assign_Tester", "", 3, kTesterSettingFile));
    const bool assigned = !assignText.empty();
    const int assignedNumber = assigned ? LeadingNumber(assignText) : 0;

    std::fill(std::begin(TesterDriveTable), std::end(TesterDriveTable), 0);
    // A new scan: every PhysicalDrive number binds again to the disk it names
    // now, and only here.
    qp::storage::InstalledBackend()->ForgetTesterBindings();

    // This pass stops at the first board found; the next one starts again from drive 0.
    bool anyTester = false;
    for (int n = 0; n < kDriveCount && !anyTester; ++n) anyTester = IsTester(n);
    if (!anyTester) return RefuseScan("No SATA tester found on PhysicalDrive0 to 24 !!");

    for (int n = 0; n < kDriveCount; ++n) {
        // The order matters: ReadTesterPage replaces the INQUIRY reply with the page viewed below.
        // A drive that fails either step is skipped and does not end the scan.
        if (!IsTester(n) || ReadTesterPage(n) != 0) continue;
        const tester::TesterPageView page(m_Reply);
        if (!page.HasBoardSignature() || !page.HasTesterIds()) continue;
        const int number = page.TesterNumber();
        // Digits '1','8' give 24 and are accepted; '1','9' give 25, which passes here and is
        // refused below; '3','1' give 49 and stop here.
        if (number == 0 || number > kHighestNumber)
            return RefuseScan(qp::Format(
                "Tester number %d on PhysicalDrive%d is not valid (1 to %d) !!", number, n,
                kTableSize - 1));
        // Numbers up to 48 pass the page check, but the table holds 24 testers:
        // refuse rather than write past it.
        if (number >= kTableSize)
            return RefuseScan(qp::Format(
                "Tester number %d on PhysicalDrive%d is out of range, only testers 1 to %d "
                "are supported !!",
                number, n, kTableSize - 1));
        TesterDriveTable[number] = n;
    }

    // With "3" only entry 3 is kept. A text without a leading number counts as 0, which clears
    // entries 1 to 24, and the scan still returns 1.
    if (assigned)
        for (int i = 0; i < kTableSize; ++i)
            if (i != assignedNumber) TesterDriveTable[i] = 0;
    return 1;
}
