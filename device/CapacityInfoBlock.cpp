// The capacity and InfoBlock verification after the MP firmware is written:
// physical size, user capacity (or the HPA limit at QC) and the InfoBlock read
// back against the image written; and the raw accessors of the info pages.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/AtaText.h"
#include "device/FixtureSettings.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/FileReplace.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"

namespace {

constexpr uint32_t kApKeyPauseMs = 300;
constexpr int32_t kQcStation = 5;
constexpr std::size_t kBlock = 512;

// Compares only as many bytes as the mark has, so the block needs no NUL after it but must hold at
// least that many bytes.
bool StartsWith(const uint8_t* block, const char* mark) {
    return std::memcmp(block, mark, std::strlen(mark)) == 0;
}

// Expects trimmed text. Only an empty string or exactly "0" counts as unset; "0.0" would be taken
// as a configured size.
bool IsSizeUnset(const std::string& text) { return text.empty() || text == "0"; }

// A byte of a drive's record shown as a character: control bytes would cut or
// garble the report line, so they show as '.'.
char Shown(uint8_t byte) { return byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.'; }

// Bytes 501..503 are shown as characters, 504 in decimal and 505 as two hex digits: 'A', 'B', 'C',
// 5, 0x0A gives "ABC5.0a".
std::string ApVersionText(const uint8_t* block) {
    return qp::Format("%c%c%c%d.%02x", Shown(block[501]), Shown(block[502]), Shown(block[503]), block[504], block[505]);
}

// The model name is bytes 38..77, stored with each pair swapped. AtaText is called without
// stopping at NUL, so a NUL inside the name is kept and shows as '.'.
std::string ModelText(const uint8_t* block) {
    std::string text = device::AtaText(block, 38, 40);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    // Must come after the trimming: it turns NUL into '.', and padding at the end would then no
    // longer be recognised and removed.
    for (char& c : text) c = Shown(static_cast<uint8_t>(c));
    return text;
}

// Bytes 100..103 of one side, most significant first.
std::string SizeBytes(const uint8_t* block) {
    return qp::Format("%02x%02x%02x%02x", block[103], block[102], block[101], block[100]);
}

// Zeroes the same bytes in both blocks, so that the comparison cannot find a difference there.
// Both ends are inclusive: 18 to 37 clears 20 bytes.
void Clear(uint8_t* a, uint8_t* b, int from, int to) {
    std::memset(a + from, 0, static_cast<std::size_t>(to - from + 1));
    std::memset(b + from, 0, static_cast<std::size_t>(to - from + 1));
}

// Sectors one info-page selector moves: selector 3 reads two and writes four.
std::size_t InfoPageBytes(uint8_t selector, bool write) {
    // In bytes: selector 3 gives 2048 for a write and 1024 for a read, every other selector 512.
    return selector == 3 ? (write ? 4 : 2) * kBlock : kBlock;
}

}  // namespace

// Snaps a measured size in MB to a nominal one. Above 820 the result is a multiple of 1024; from
// there down it is a power of two from 8 to 1024, or the size unchanged when none is near.
uint32_t CSsdDevice::RoundPhysicalSize(uint32_t sizeMb) {
    if (sizeMb > 820) {
        uint32_t quotient = sizeMb / 1024;
        // Rounds up only when the remainder is over 80% of 1024: 1900 leaves 876 and becomes 2048,
        // while 1800 leaves 776 and becomes 1024. Sizes from 821 to 1023 have quotient 0 and
        // always go up to 1024.
        if (static_cast<double>(sizeMb % 1024) > 819.2) ++quotient;
        return quotient * 1024;
    }
    // Each power of two takes the sizes within 20% of it, limits excluded. The windows do not
    // overlap, so at most one matches: 500 lies between 409.6 and 614.4 and becomes 512, while 700
    // falls between the windows of 512 and 1024 and is returned as it is.
    for (uint32_t n = 8; n <= 1024; n *= 2)
        if (0.8 * n < sizeMb && sizeMb < 1.2 * n) return n;
    return sizeMb;
}

// With compareOnly the size checks are skipped and only the InfoBlock comparison runs. That
// comparison works on m_InfoBlockImage and m_SecondInfo as they stand, so both must be filled by
// then. The first failed check writes the error report and ends the method.
bool CSsdDevice::CheckCapacityAndInfoBlock(bool compareOnly) {
    // A null code or an empty message leaves the member as it is, so the error set by a failed
    // sub-check survives. It returns false so that callers can write `return fail(...)`.
    auto fail = [this](const char* code, std::string message) {
        if (code) m_ErrorCode = code;
        if (!message.empty()) m_ErrorMessage = std::move(message);
        WriteErrorReport();
        return false;
    };
    const std::string param = ParamIniPath.Get();
    const std::string fdb = ParamFdbIniPath.Get();

    if (!compareOnly) {
        if (m_ProductionRun && !CheckFlashID(true, false, true, false)) {
            ApplyStepLetter('G');
            return fail(nullptr, "");
        }
        // With dynamic CE the physical size is computed from the CE count, 16 CEs of 8192 MB
        // giving 131072, and is not compared with Flh_Capacity below. Otherwise the size already
        // held is rounded and has to match exactly.
        const bool dynamicCe = fixture::ReadSettingInt("Options", "AutoCapacity_DynamicCE_En", 0, fdb) != 0;
        if (dynamicCe) {
            m_PhysicalSize = static_cast<uint32_t>(m_CENumber) *
                             static_cast<uint32_t>(fixture::ReadSettingInt("Flash Info", "Flh_SingleCE_Capacity", 0, fdb));
        } else {
            m_PhysicalSize = RoundPhysicalSize(m_PhysicalSize);
        }
        const std::string capacityText = qp::IniReadString("Flash Info", "Flh_Capacity", "", 40, fdb);
        // Text that is empty or not a number gives 0 here.
        uint32_t expected = static_cast<uint32_t>(std::strtoul(qp::Trim(capacityText).c_str(), nullptr, 10));
        // A product firmware whose name does not carry the 'U' while the drive
        // runs the U firmware has half the capacity.
        const std::string fwVersion = qp::Trim(qp::IniReadString("Device Info", "ICFWVersion", "", 20, param));
        // The 'U' is looked for as the third character of the version; a name shorter than three
        // characters counts as having none.
        const bool halfForU = m_ProductionRun && m_UltraMlcFirmware && (fwVersion.size() < 3 || fwVersion[2] != 'U');
        if (halfForU) expected /= 2;
        if (!dynamicCe && expected != m_PhysicalSize)
            return fail("M_G11", qp::Format("Physical Size Is Not Matched param.ini Setting (%d-%d)",
                                            static_cast<int>(expected), static_cast<int>(m_PhysicalSize)));

        if (!CheckIdentify(0, false)) {
            ApplyStepLetter('G');
            return fail(nullptr, "");
        }

        const bool qc = m_TestStation == kQcStation;
        std::string sizeText = qp::Trim(qp::IniReadString("Options", "SetSSDSize", "", 20, param));
        // Two ways to skip the sector comparison below: `done` when the HPA limit has already
        // settled the capacity, compareSectors false when no target size is configured.
        bool compareSectors = true;
        bool done = false;
        if (qc) {
            // Drives above 2^31 sectors are common: the address is read and
            // compared in 64 bits, never as a 32-bit integer.
            const std::string hpaText =
                qp::Trim(qp::IniReadString("Options", "HPA_Set_Max_Address", "", 40, param));
            const long long hpaMax = std::strtoll(hpaText.c_str(), nullptr, 10);
            if (hpaMax != 0) {
                // The setting is the highest address, not a count: a drive of 1,000,000 sectors
                // must have 999999 here.
                const long long last = static_cast<long long>(m_LogicalSize_Sectors) - 1;
                if (last != hpaMax)
                    return fail("M_G08", qp::Format("Set Device Capacity Is Not Matched param.ini Setting(%lld-%lld)",
                                                    last, hpaMax));
                done = true;
            } else {
                // SetSSDSize has priority; only when it is unset does the result of
                // SelectCapacity() stand in for it.
                if (IsSizeUnset(sizeText)) sizeText = qp::Format("%d", static_cast<int>(SelectCapacity()));
                if (IsSizeUnset(sizeText)) {
                    compareSectors = false;
                    if (fixture::ReadSettingInt("Options", "Use Partial Size", 0, param) == 0) {
                        // Parsed again from the text because `expected` may already be halved. The
                        // two halving conditions exclude each other, one needing a production run
                        // and the other its absence, so the capacity is halved at most once.
                        uint32_t cap = static_cast<uint32_t>(std::strtoul(qp::Trim(capacityText).c_str(), nullptr, 10));
                        const bool ultra = fixture::ReadSettingInt("Flash Info", "Ultra_MLC", 0, fdb) == 1;
                        if ((!m_ProductionRun && ultra) || halfForU) cap /= 2;
                        // Without a target size a range is enough, limits included: for a capacity
                        // of 131072 the device may have 104857 to 131072 MB.
                        const uint64_t low = static_cast<uint64_t>(0.8 * cap);
                        if (m_DeviceSizeMB < low || m_DeviceSizeMB > cap)
                            return fail("M_G17", qp::Format("Device Capacity(%d) Not Match param.ini Setting(%d)",
                                                            static_cast<int>(m_DeviceSizeMB), static_cast<int>(cap)));
                    }
                }
            }
        } else if (IsSizeUnset(sizeText)) {
            // Outside QC the returned capacity is not used, and an unset size means that no sector
            // count is compared.
            SelectCapacity();
            compareSectors = false;
        }

        if (!done && compareSectors) {
            const double exactGb = std::strtod(sizeText.c_str(), nullptr);
            float gb = static_cast<float>(exactGb);
            // Outside QC an automatically chosen capacity replaces the configured one. QC keeps
            // the configured size, in double precision for the formula.
            if (!qc && m_AutoCapacitySize != 0) gb = static_cast<float>(m_AutoCapacitySize);
            const double formulaGb = qc ? exactGb : static_cast<double>(gb);
            // The IDEMA sector count for a capacity in GB with 512-byte sectors: 120 GB gives
            // 97696368 + 1953504 * 70 = 234441648. The settings read next can replace it:
            // SetSSDSizeLBA first, then SSDSizePercent, which wins over both.
            int64_t target = static_cast<int64_t>(97696368.0 + 1953504.0 * (formulaGb - 50.0));
            const std::string lbaText = qp::Trim(qp::IniReadString("Options", "SetSSDSizeLBA", "", 40, param));
            const long lba = lbaText.empty() ? 0 : std::strtol(lbaText.c_str(), nullptr, 10);
            if (lba != 0) target = lba;
            const std::string percent = qp::Trim(qp::IniReadString("General Info", "SSDSizePercent", "", 40, kToolSettingPath));
            if (!IsSizeUnset(percent)) {
                const float factor = static_cast<float>(std::strtod(percent.c_str(), nullptr));
                // The setting is used directly as a factor, without dividing by 100, and the size
                // counts in binary units: 100 with a factor of 0.5 gives 104857600 sectors.
                target = static_cast<int64_t>(static_cast<double>(gb) * static_cast<double>(factor) * 1024.0 * 2048.0);
            }
            if (target != static_cast<int64_t>(m_DeviceSectors))
                return fail("M_G08", qp::Format("Set Device Capacity Is Not Matched param.ini Setting(%lld-%lld)",
                                                static_cast<long long>(target),
                                                static_cast<long long>(m_DeviceSectors)));
            AddReportLine(qp::Format("Capacity Setting: %lld - Actually: %lld sectors", static_cast<long long>(target),
                                     static_cast<long long>(m_DeviceSectors)),
                          1);
        }
    }

    // The InfoBlock comparison.
    uint8_t image[kBlock];
    uint8_t readBack[kBlock];
    // Works on copies because bytes are blanked below; the signature check and the error texts
    // still need the original contents.
    std::memcpy(image, m_InfoBlockImage.get(), kBlock);
    std::memcpy(readBack, m_SecondInfo.get(), kBlock);
    // These ranges are left out of the comparison in a production run only; otherwise they must
    // match too.
    if (m_ProductionRun) {
        static constexpr int kPerDrive[][2] = {{18, 37},   {308, 317}, {386, 387}, {422, 426},
                                               {461, 464}, {492, 499}, {506, 508}, {510, 511}};
        for (const auto& range : kPerDrive) Clear(image, readBack, range[0], range[1]);
    }
    // Bytes 501..503 are still compared with this option on.
    if (fixture::ReadSettingInt("Options", "Skip_APVersion_Check", 0, param) == 1) {
        Clear(image, readBack, 500, 500);
        Clear(image, readBack, 504, 505);
    }
    if (fixture::ReadSettingInt("Options", "Skip_WO_Check", 0, param) == 1) Clear(image, readBack, 476, 491);

    const uint8_t* second = m_SecondInfo.get();
    // Checked on the unblanked block and before the byte comparison, so a drive without either
    // mark is reported as I_G03 and not as a mismatch at some position.
    if (!StartsWith(second, "VaZeRe") && !StartsWith(second, "Morvek"))
        return fail("I_G03", qp::Format("Can't Find Info Block on Device -%c-%c-%c-%c-%c-%c", Shown(second[0]),
                                        Shown(second[1]), Shown(second[2]), Shown(second[3]), Shown(second[4]),
                                        Shown(second[5])));

    // Stops at the first differing byte, so one position is reported even when several fields
    // differ. The code is I_G15 for each of them; only a production run replaces the general text
    // with one naming the field.
    for (int p = 0; p < static_cast<int>(kBlock); ++p) {
        if (image[p] == readBack[p]) continue;
        std::string message = qp::Format("Info Block NOT correctly! pos=%d(%02x-%02x)", p, image[p], readBack[p]);
        if (m_ProductionRun) {
            const uint8_t* built = m_InfoBlockImage.get();
            if (p >= 501 && p <= 505)
                message = qp::Format("AP Version NOT matched !!! (%s-%s)", ApVersionText(built).c_str(),
                                     ApVersionText(second).c_str());
            else if (p >= 38 && p <= 77)
                message = qp::Format("Model Name NOT matched !!! (%s-%s)", ModelText(second).c_str(),
                                     ModelText(built).c_str());
            else if (p >= 100 && p <= 103)
                message = qp::Format("Set SSD Size(byte-100~103) NOT matched !!! (%s-%s)", SizeBytes(built).c_str(),
                                     SizeBytes(second).c_str());
            else if (p == 98)
                message = qp::Format("Device Type setting(byte-98) NOT matched !!! (%02x-%02x)", built[98], second[98]);
            else if (p >= 476 && p <= 491)
                message = qp::Format("Working Order Info(byte_476~491) NOT matched (pos=%d)!!!", p);
        }
        return fail("I_G15", message);
    }
    AddReportLine("Check InfoBlock progress OK.", 0);
    return true;
}

// Moves one info page between the drive and the caller's buffer. `length` is the size of that
// buffer and is checked before a command is sent, since selector 3 moves more than one sector.
bool CSsdDevice::AccessInfoBlockRaw(uint8_t* buffer, bool write, uint8_t selector, std::size_t length) {
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    if (InfoPageBytes(selector, write) > length) {
        m_ErrorMessage = qp::Format("Info page %u needs %zu bytes, the buffer holds %zu", selector,
                                    InfoPageBytes(selector, write), length);
        WriteErrorReport();
        return false;
    }
    if (write) {
        if (m_pCommand->WriteInfoBlock(buffer, selector)) return true;
        m_ErrorMessage = "Issue DirectWriteInfoBlock Command Fail";
        WriteErrorReport();
        return false;
    }
    if (m_pCommand->ReadSystemInfo(buffer, selector)) return true;
    // A read reported as failed is still accepted when the buffer starts with this mark; the
    // report line records that this happened.
    if (StartsWith(buffer, "Morvek")) {
        AddReportLine("Read Second SystemInfo.", 0);
        return true;
    }
    m_ErrorMessage = "Issue DirectReadInfoBlock Command Fail";
    WriteErrorReport();
    return false;
}

// Reads info page 0 before the SMART data and leaves its first 512 bytes in m_SecondInfo, even
// when that read fails. This replaces the block that CheckCapacityAndInfoBlock compares. smart512
// is handed only to the last command, so an earlier failure leaves it untouched.
bool CSsdDevice::ReadSmartData(uint8_t* smart512) {
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    // Cleared first, so that a mark found after a failed read cannot be left over from earlier use
    // of the buffer.
    std::memset(m_DataBuffer.get(), 0, kDataBufferSize);
    const bool read = m_pCommand->ReadSystemInfo(m_DataBuffer.get(), 0);
    std::memcpy(m_SecondInfo.get(), m_DataBuffer.get(), kBlock);
    if (!read) {
        if (!StartsWith(m_DataBuffer.get(), "Morvek")) {
            m_ErrorMessage = "Issue DirectReadInfoBlock Command Failed";
            WriteErrorReport();
            return false;
        }
        AddReportLine("Read Second SystemInfo.", 0);
    }
    // The key is set again between the info page read and the SMART command; a failure here ends
    // the method without a report of its own.
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    if (!m_pCommand->SmartReadData(smart512)) {
        m_ErrorMessage = "Issue SMART_READ_DATA Command Failed";
        WriteErrorReport();
        return false;
    }
    return true;
}

// Reads info page 1, for which the buffer must hold 512 bytes.
bool CSsdDevice::ReadSmartEntry(uint8_t* entry512) {
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    if (m_pCommand->ReadSystemInfo(entry512, 1)) return true;
    // This page has no text mark, so after a failed read four fixed bytes, at 0, 1, 16 and 17,
    // decide whether the contents are accepted.
    if (entry512[0] == 0x01 && entry512[1] == 0x32 && entry512[16] == 0x05 && entry512[17] == 0x32) {
        AddReportLine("Read Second SystemInfo.", 0);
        return true;
    }
    m_ErrorMessage = "Issue DirectReadInfoBlock Smart Entry Command Failed";
    WriteErrorReport();
    return false;
}

bool CSsdDevice::DumpBufferToFile(const uint8_t* buffer, std::size_t length, const std::string& path) {
    // Replaced whole and flushed: a failed dump leaves no cut file behind.
    const std::string mapped = qp::MapPath(path);
    // An empty mapped path returns false before anything is written. The view carries an explicit
    // length, so zero bytes in the buffer do not cut the dump short.
    return !mapped.empty() &&
           qp::ReplaceFileContents(qp::RealFilePath(mapped),
                                   std::string_view(reinterpret_cast<const char*>(buffer), length), true);
}
