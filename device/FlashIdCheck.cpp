// The flash-ID checks: the drive's flash ID against the product, the ID of
// every flash number, and the Scan-all reply judged CE by CE against the
// flash ID, the CE maps and the expected CE count.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/FixtureSettings.h"
#include "device/FlashId.h"
#include "device/OperatorServices.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/Station.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"

namespace {

// 64 entries of 8 bytes make up the 512 bytes of a Scan-all reply, and 64 CEs just fit the
// uint64_t bit sets used below.
constexpr int kFlashNumbers = 64;
constexpr std::size_t kEntry = 8;
constexpr uint32_t kApKeyPauseMs = 300;

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// paramFDB.ini "Flh_ID": trimmed, lower case.
std::string ProductFlashId() {
    return Lower(qp::Trim(qp::IniReadString("Flash Info", "Flh_ID", "", 40, ParamFdbIniPath.Get())));
}

// Only the value 1 turns the check off; other non-zero numbers do not.
bool SkipFlashCheck() {
    return fixture::ReadSettingInt("Options", "skip_check_Flash", 0, ParamIniPath.Get()) == 1;
}

// An entry of the Scan-all reply with no flash behind it.
bool EmptyEntry(const uint8_t* e) { return e[0] == e[1] && e[1] == e[2] && e[2] == e[3]; }

}  // namespace

// Asks flash numbers 0 to 63 in turn and stops at the first usable ID. With matchIni that is one
// equal to the product's ID under the mask, otherwise the first plausible one. The ID ends up in
// the m_Flash members, which CheckFlashID later judges the scan against.
bool CSsdDevice::CompareFlashIDWithIni(bool matchIni, bool /*unused*/) {
    const bool skip = SkipFlashCheck();
    const std::string product = ProductFlashId();
    const std::string mask = device::GetFlashIdMask();
    uint8_t block[512] = {};
    bool found = false;
    for (int n = 0; n < kFlashNumbers && !found; ++n) {
        // The unlock is repeated before each read, and its failure ends the search.
        if (!SetApKey(true, kApKeyPauseMs)) return false;
        std::memset(block, 0, sizeof block);
        if (!m_pCommand->GetFlashId(block, static_cast<uint8_t>(n))) {
            return Fail("I_x09", "Issue GetFlashID Command Failed.");
        }
        // An implausible answer is no error; the next flash number may give a real ID.
        if (!device::IsPlausibleFlashId(block)) continue;
        if (!matchIni) {
            found = true;
        } else {
            // Normalised before the comparison, so a part that reads DE is compared as EE.
            m_FlashIdNormalized = device::NormalizeFlashId(block, true) ? 1 : 0;
            found = device::FlashIdMatches(device::FlashIdText(block), product, mask);
        }
    }
    // The skip setting lets the method go on without a match; `block` then holds the last answer
    // read.
    if (!found && !skip) {
        return Fail("I_x09", "Don't get corrected FlashID.");
    }
    // The search above normalises only when it compares with the ini file, so the other case is
    // handled here.
    if (!matchIni) m_FlashIdNormalized = device::NormalizeFlashId(block, true) ? 1 : 0;
    for (int i = 0; i < 7; ++i) m_FlashId[i] = block[i];
    m_FlashIdText = device::FlashIdText(block);
    m_FlashMakerCode = block[0];
    m_FlashDeviceCode = block[1];
    AddReportLine(m_FlashIdText, 1);
    return true;
}

// Fills m_FlashIdList, then either judges a Scan-all reply or, with readSecondInfo, copies the
// InfoBlock to m_SecondInfo. The two are alternatives within one call.
bool CSsdDevice::CheckFlashID(bool readSecondInfo, bool listOnly, bool matchIni, bool useDeviceCeCount) {
    const std::string param = ParamIniPath.Get();
    const std::string fdb = ParamFdbIniPath.Get();
    const bool skip = SkipFlashCheck();
    const std::string ceMapText = qp::Trim(qp::IniReadString("Options", "CHCEMap", "", 10, param));
    // Read as hexadecimal: a text with other characters gives its leading digits.
    const uint16_t ceMap = ceMapText.empty() ? 0 : static_cast<uint16_t>(std::strtoul(ceMapText.c_str(), nullptr, 16));
    // With dynamic CE on, IDs may match under the mask and the CE count is not compared.
    const bool dynamicCe = fixture::ReadSettingInt("Options", "AutoCapacity_DynamicCE_En", 0, fdb) != 0;
    const int32_t flashNumber = fixture::ReadSettingInt("Flash Info", "Flh_Number", 0, fdb);
    const std::string mask = device::GetFlashIdMask();

    if (!SetApKey(true, kApKeyPauseMs)) {
        m_ErrorMessage = "GetCardInfomation APKey failed !!!";
        return false;
    }
    // CompareFlashIDWithIni has to come before the scan: it sets m_FlashId and
    // m_FlashIdNormalized, which the judgement relies on.
    if (!CheckIdentify(0, false) || !CompareFlashIDWithIni(matchIni, false) || !GetSystemInfo()) return false;
    const int32_t expectedCes = useDeviceCeCount ? m_CENumber : flashNumber;

    // The ID of every flash number.
    for (int n = 0; n < kFlashNumbers; ++n) {
        if (!SetApKey(true, kApKeyPauseMs)) return false;
        // Cleared for each number, so no bytes of the previous answer can remain.
        std::memset(m_DataBuffer.get(), 0, kDataBufferSize);
        if (!m_pCommand->GetFlashId(m_DataBuffer.get(), static_cast<uint8_t>(n))) {
            return Fail("I_x09", qp::Format("Issue GetFlashID Command Failed on Flash_Num-%d", n));
        }
        uint8_t copy[kEntry];
        std::memcpy(copy, m_DataBuffer.get(), kEntry);
        // The narrower rule applies here: for the E7 form byte 6 must be 0A, 0C or 0D.
        device::NormalizeFlashId(m_DataBuffer.get(), false);
        // The test uses the bytes as they were read. Four equal bytes from 1 to 4, such as all FF,
        // list the flash number as zeros.
        if (copy[1] == copy[2] && copy[2] == copy[3] && copy[3] == copy[4]) std::memset(m_DataBuffer.get(), 0, kEntry);
        m_FlashIdList[n] = device::FlashIdText(m_DataBuffer.get());
    }
    if (listOnly) return true;

    if (!readSecondInfo) {
        if (!SetApKey(true, kApKeyPauseMs)) return false;
        // `scan` points into the shared work buffer. Another vendor read into that buffer would
        // overwrite the table, so the judging has to be finished first.
        uint8_t* scan = m_DataBuffer.get();
        std::memset(scan, 0, kDataBufferSize);
        if (!m_pCommand->ScanAllFlashId(scan)) {
            return Fail("I_x07", "Issue Scan all Flash ID command Failed!!!");
        }
        // m_FlashId carries the normalised code in this case, and the memcmp below would miss
        // entries still holding the raw one. Only byte 1 is looked at: an entry starting 98 DE
        // becomes 98 EE.
        if (m_FlashIdNormalized) {
            for (int ce = 0; ce < kFlashNumbers; ++ce) {
                uint8_t& code = scan[ce * kEntry + 1];
                if (code == 0xDE || code == 0xEE) code = 0xEE;
                if (code == 0xD7 || code == 0xE7) code = 0xE7;
            }
        }
        // Stored after the rewrite, so a table printed from the image shows the same codes that
        // were judged.
        std::memcpy(m_ScanAllIdImage, scan, sizeof m_ScanAllIdImage);
        AddReportLine("Scan all ID : ", 1);
        // The report lists the first 16 entries only; the judgement covers all 64.
        for (int ce = 0; ce < 16; ++ce) {
            const uint8_t* e = scan + ce * kEntry;
            AddReportLine(qp::Format("CE_%02d: %02X %02X %02X %02X %02X %02X %02X %02X", ce, e[0], e[1], e[2], e[3],
                                     e[4], e[5], e[6], e[7]),
                          1);
        }

        // Judge every CE.
        uint8_t flashId[7];
        for (int i = 0; i < 7; ++i) flashId[i] = static_cast<uint8_t>(m_FlashId[i]);
        const std::string flashIdText = device::FlashIdText(flashId);
        int32_t count = 0;
        uint64_t found = 0;
        uint64_t different = 0;
        for (int ce = 0; ce < kFlashNumbers; ++ce) {
            const uint8_t* e = scan + ce * kEntry;
            const uint64_t bit = uint64_t{1} << ce;
            // The map has 16 bits, so CEs from 16 up lie outside any map that is set, and testing
            // that first keeps the shift in range. With map 0x0003, CE 2 is outside; with map 0 no
            // CE is.
            const bool outsideMap = ceMap != 0 && (ce >= 16 || !((ceMap >> ce) & 1));
            // Four equal leading bytes, such as all 00 or all FF, count neither as found nor as
            // different.
            if (EmptyEntry(e)) continue;
            if (std::memcmp(e, flashId, 7) == 0) {
                // A CE outside the map is ignored whether its ID matches or not.
                if (outsideMap) continue;
                ++count;
                found |= bit;
                continue;
            }
            if (outsideMap) continue;
            // The check for an empty mask is needed because such a mask would make every ID match.
            if (dynamicCe && !mask.empty() && device::FlashIdMatches(device::FlashIdText(e), flashIdText, mask)) {
                ++count;
                found |= bit;
                continue;
            }
            different |= bit;
        }

        // The verdicts, in order.
        if (ceMap != 0 && ceMap != found) {
            return Fail("F_x02", qp::Format("Got Different Flash ID CE Map (%X != %llx)", ceMap,
                                        static_cast<unsigned long long>(found)));
        }
        // A mask of 0 turns this comparison off.
        const uint16_t fileMask = GetFlashCEMask();
        if (fileMask != 0 && fileMask != found) {
            return Fail("F_x02", qp::Format("Got Different Flash ID CE Map from CE Map file(%X != %llx)", fileMask,
                                        static_cast<unsigned long long>(found)));
        }
        bool failed = false;
        if (different != 0) {
            AddReportLine("   Check Following Flash- Have got Different Flash ID !!!", 1);
            // The label may already hold text from before; the asterisk sets the new part apart.
            m_FailLabelText += m_FailLabelText.empty() ? "CE:" : "*CE:";
            for (int ce = 0; ce < kFlashNumbers; ++ce) {
                if (!((different >> ce) & 1)) continue;
                AddReportLine(qp::Format("      CENo: %d - %s", ce, device::FlashIdText(scan + ce * kEntry).c_str()), 1);
                m_FailLabelFlag = 1;
                m_FailLabelText += qp::Format("%d, ", ce);
            }
            m_ErrorCode = "F_x02";
            m_ErrorMessage = "Got Different Flash ID on SSD sample !!!- (ScanAllID.txt file)";
            failed = true;
        }
        // Runs even after differing IDs were found, and its message then replaces the earlier one.
        if (!dynamicCe && count != expectedCes) {
            m_ErrorCode = "F_x02";
            m_ErrorMessage =
                useDeviceCeCount
                    ? qp::Format("Found CE lost on SSD sample(System:%d,Scan:%d) !!!- (Check ScanAllID.txt file)",
                                 m_CENumber, count)
                    : qp::Format(
                          "Found CE lost on SSD sample(System:%d,Scan:%d,INI:%d) !!!- (Check ScanAllID.txt file)",
                          m_CENumber, count, flashNumber);
            failed = true;
        }
        if (failed) {
            const std::string file = qp::Format(".\\ScanAllID-%d.txt", m_SlotNo);
            // Built with an explicit length, because the reply may contain zero bytes that would
            // end a C string.
            const std::string raw(reinterpret_cast<const char*>(scan), 512);
            // A file that cannot be written fails the check even when the skip setting is on.
            if (m_TextWriter.WriteTextFile(file, raw) != 0) {
                return Fail("A_x08", qp::Format("Open Save %s file failed !!!", file.c_str()));
            }
            if (!useDeviceCeCount) PrintScanAllFlashIdTable();
            // With the skip setting the findings are reported and saved, but the method still
            // returns true.
            if (!skip) return false;
        }
        return true;
    }

    // The InfoBlock as the drive holds it.
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    qp::SleepMs(50);
    std::memset(m_DataBuffer.get(), 0, kDataBufferSize);
    if (!m_pCommand->ReadSystemInfo(m_DataBuffer.get(), 0)) {
        // A read reported as failed is still accepted when the data starts with this text. The
        // buffer was cleared just before, so the text cannot be left over from an earlier read.
        if (std::memcmp(m_DataBuffer.get(), "Morvek", 6) != 0) {
            return Fail("I_x45", "Issue DirectReadInfoBlock Command Failed!!!");
        }
        AddReportLine("Read Second SystemInfo.", 0);
    }
    std::memcpy(m_SecondInfo.get(), m_DataBuffer.get(), kInfoBlockSize);
    return true;
}

// The caller provides room for 512 bytes. They are written only on success, but m_DataBuffer is
// overwritten as soon as the unlock has worked.
bool CSsdDevice::ScanAllFlashID(uint8_t* buffer512) {
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    std::memset(m_DataBuffer.get(), 0, kDataBufferSize);
    if (!m_pCommand->ScanAllFlashId(m_DataBuffer.get())) return false;
    std::memcpy(buffer512, m_DataBuffer.get(), 512);
    return true;
}

bool CSsdDevice::SetUpPresentCEs() {
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    std::memset(m_DataBuffer.get(), 0, kDataBufferSize);
    if (!m_pCommand->ScanAllFlashId(m_DataBuffer.get())) return false;
    // Copied away first, because ReadUniqueId clears m_DataBuffer for its own use.
    std::memcpy(m_ScanAllIdImage, m_DataBuffer.get(), sizeof m_ScanAllIdImage);
    bool all = true;
    for (int ce = 0; ce < kFlashNumbers; ++ce) {
        const uint8_t* e = m_ScanAllIdImage + ce * kEntry;
        // A CE counts as present when its first five bytes are all non-zero. ReadUniqueId stands
        // left of the &&, so the remaining CEs are still read after one has failed.
        if (e[0] && e[1] && e[2] && e[3] && e[4]) all = ReadUniqueId(ce, 0, 512) && all;
    }
    return all;
}

// Prints the stored image, so a scan must have filled m_ScanAllIdImage beforehand.
void CSsdDevice::PrintScanAllFlashIdTable() {
    AddReportLine("", 1);
    AddReportLine("Print ScanAllFlashID Table as following:", 1);
    for (int ce = 0; ce < kFlashNumbers; ++ce) {
        const uint8_t* e = m_ScanAllIdImage + ce * kEntry;
        AddReportLine(qp::Format("     CE_%d: %02x_%02x_%02x_%02x_%02x_%02x_%02x_%02x", ce, e[0], e[1], e[2], e[3], e[4],
                                 e[5], e[6], e[7]),
                      1);
    }
}

bool CSsdDevice::CheckFlashNumberWithIni() {
    if (SkipFlashCheck()) return true;
    auto fail = [&](const char* code, std::string message) {
        m_ErrorCode = code;
        m_ErrorMessage = std::move(message);
        WriteErrorReport();
        return false;
    };
    // Outside a production run the m_CENumber already held is compared without a fresh read.
    if (m_ProductionRun && !GetSystemInfo()) {
        ApplyStepLetter('D');
        WriteErrorReport();
        return false;
    }
    const std::string text = qp::IniReadString("Flash Info", "Flh_Number", "", 40, ParamFdbIniPath.Get());
    // A missing or non-numeric value counts as 0 here.
    const int32_t flashNumber = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    if (flashNumber == m_CENumber) return true;
    // The scan serves only the report: it fills the image that the table is printed from, and the
    // verdict is a failure in any case.
    if (!ScanAllFlashID(m_ScanAllIdImage)) return fail("I_D07", "Issue Scan all Flash ID command Failed!!!");
    PrintScanAllFlashIdTable();
    if (m_CENumber < flashNumber)
        return fail("M_D09", qp::Format("Flash Number(%d) < param.ini setting(%d) have CE open or put number is "
                                        "uncorrectly!",
                                        m_CENumber, flashNumber));
    return fail("M_D09", qp::Format("Flash Number(%d) > param.ini setting(%d),check ini file setting & sample data.",
                                    m_CENumber, flashNumber));
}

// Fields are counted from 0 and trimmed: "a, b,c" with a comma and index 1 gives "b". A text
// without the separator gives an empty string even for index 0, and so does an index past the last
// field.
std::string CSsdDevice::GetTextField(const std::string& text, char separator, int32_t index) const {
    if (text.find(separator) == std::string::npos || index < 0) return "";
    std::size_t start = 0;
    for (int32_t field = 0;; ++field) {
        const std::size_t end = text.find(separator, start);
        // The last field has no separator after it and runs to the end of the text.
        if (field == index) return qp::Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

bool CSsdDevice::ReadUniqueId(int32_t ce, uint16_t address, uint32_t /*length*/) {
    // With neither interface flag set nothing is read, and the call counts as a success.
    if (!m_InterfaceFlagA && !m_InterfaceFlagB) return true;
    // One sector; callers look only at the result, so the vendor-read work
    // buffer serves.
    std::memset(m_DataBuffer.get(), 0, kDataBufferSize);
    if (!SetApKey(false, kApKeyPauseMs)) {
        ApplyStepLetter('J');
        WriteErrorReport();
        return false;
    }
    if (!m_pCommand->ReadUniqueId(m_DataBuffer.get(), static_cast<uint8_t>(ce), address)) {
        m_ErrorMessage = "Issue ReadUniqueID Command Failed !!!";
        WriteErrorReport();
        return false;
    }
    return true;
}
