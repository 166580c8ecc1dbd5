// Step D: what the drive reports about itself (system information, flash IDs,
// Identify) against the product's paramFDB.ini and param.ini, so that no drive
// is produced with the wrong parameter file; and the burn-in record (MpInfo)
// read from the bad-block table.
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/FixtureSettings.h"
#include "device/FlashId.h"
#include "device/OperatorServices.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/Station.h"
#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"

namespace {

// Passed to SetApKey by both block reads below, ReadSecondInfoBlock and ReadRdtInfo.
constexpr uint32_t kApKeyPauseMs = 300;
constexpr std::size_t kBlock = 512;
constexpr std::size_t kRdtInfoSize = 64;
// 401 + 64 = 465, so the record lies wholly inside the 512 bytes kept in m_SecondInfo. A change to
// either number must keep that sum within kBlock.
constexpr std::size_t kRdtInfoOffset = 401;  // of the burn-in record in the second info block

// Ties a Flh_Type name to the device flag that must be set for it. The flag is a pointer to
// member, so one lookup serves all types and a new type needs only a new row.
struct FlashTypeRow {
    const char* name;
    uint8_t CSsdDevice::*flag;
    const char* message;
};
constexpr FlashTypeRow kFlashTypes[] = {
    {"SLC", &CSsdDevice::m_SLC, "Device Flash Type Is No Match param.ini Setting (SLC)"},
    {"SLC_2K", &CSsdDevice::m_SLC_2K, "Device Flash Type Is No Match param.ini Setting (SLC_2K)"},
    {"SLC_4K", &CSsdDevice::m_SLC_4K, "Device Flash Type Is No Match param.ini Setting (SLC_4K)"},
    {"SLC_8K", &CSsdDevice::m_SLC_8K, "Device Flash Type Is No Match param.ini Setting (SLC_8K)"},
    {"SLC_16K", &CSsdDevice::m_SLC_16K, "Device Flash Type Is No Match param.ini Setting (SLC_16K)"},
    {"MLC", &CSsdDevice::m_MLC, "Device Flash Type Is No Match Param.ini Setting (MLC)"},
    {"MLC_2K", &CSsdDevice::m_MLC_2K, "Device Flash Type Is No Match param.ini Setting (MLC_2K)"},
    {"MLC_4K", &CSsdDevice::m_MLC_4K, "Device Flash Type Is No Match param.ini Setting (MLC_4K)"},
    {"MLC_8K", &CSsdDevice::m_MLC_8K, "Device Flash Type Is No Match param.ini Setting (MLC_8K)"},
    {"MLC_16K", &CSsdDevice::m_MLC_16K, "Device Flash Type Is No Match param.ini Setting (MLC_16K)"},
    {"TLC_8K", &CSsdDevice::m_TLC_8K, "Device Flash Type Is No Match param.ini Setting (TLC_8K)"},
    {"TLC_16K", &CSsdDevice::m_TLC_16K, "Device Flash Type Is No Match param.ini Setting (TLC_16K)"},
};

// The ini names the maker in words while the drive reports a code; VerifyParamIni translates
// through this table. Names are compared exactly, case included.
struct MakerRow {
    const char* name;
    int32_t code;
};
constexpr MakerRow kMakers[] = {
    {"SamSung", 0xEC}, {"Toshiba", 0x98}, {"SanDisk", 0x45}, {"STMicro", 0x20}, {"Hynix", 0xAD},
    {"Renesas", 0x07}, {"YMTC", 0x9B},    {"Infineon", 0xC1}, {"Fujitsu", 0x04}, {"Micron", 0x2C},
    {"Intel", 0x89},   {"Qimonda", 0x51}, {"SpecTech", 0xB5},
};

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 0x7F can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A text shorter than the prefix never matches, so an empty flash ID is not taken for a blank
// pattern.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return text.size() >= n && qp::EqualsNoCase(std::string_view(text).substr(0, n), prefix);
}

}  // namespace

// Fills m_SecondInfo by way of the shared m_DataBuffer, whose former content is lost. On failure
// it sets the error state but writes no report; the caller does that, as VerifyParamIni does with
// fail(nullptr, "").
bool CSsdDevice::ReadSecondInfoBlock() {
    if (!SetApKey(true, kApKeyPauseMs)) {
        ApplyStepLetter('D');
        return false;
    }
    uint8_t* buffer = m_DataBuffer.get();
    // Cleared first so that the signature test after a failed command sees only what this read
    // brought in, not a block left from an earlier one.
    std::memset(buffer, 0, kDataBufferSize);
    // A failed command alone does not end the read: if the buffer still begins with the signature,
    // the block is accepted and a report line notes it.
    if (!m_pCommand->ReadSystemInfo(buffer, 0)) {
        if (std::memcmp(buffer, "Morvek", 6) != 0) {
            m_ErrorCode = "I_D45";
            m_ErrorMessage = "Issue DirectReadInfoBlock Command Failed!!!";
            return false;
        }
        AddReportLine("Read Second SystemInfo.", 0);
    }
    std::memcpy(m_SecondInfo.get(), buffer, kBlock);
    return true;
}

// Runs the comparisons in a fixed order and stops at the first that fails; only the per-CE ID loop
// goes on to collect all its mismatches. Every false return has written the error report already,
// so a caller need not write it again. Mode 4 adds the dash version and good-card checks and keeps
// the SATA speed check even under ForceSATA2. rdtInfo64 may be null; otherwise it must have room
// for 64 bytes.
bool CSsdDevice::VerifyParamIni(int32_t mode, bool readSecondInfo, uint8_t* rdtInfo64) {
    // A null code or an empty message leaves the member as it is, so a failure that a called
    // method has already described is reported unchanged.
    auto fail = [this](const char* code, std::string message) {
        if (code) m_ErrorCode = code;
        if (!message.empty()) m_ErrorMessage = std::move(message);
        WriteErrorReport();
        return false;
    };
    // For checks that set their own error: the step letter is applied before the report is
    // written.
    auto failShared = [&]() {
        ApplyStepLetter('D');
        return fail(nullptr, "");
    };
    const std::string param = ParamIniPath.Get();
    const std::string fdb = ParamFdbIniPath.Get();
    const uint64_t start = qp::TickMs();
    const bool dynamicCe = fixture::ReadSettingInt("Options", "AutoCapacity_DynamicCE_En", 0, fdb) != 0;

    if (m_ProductionRun && !CheckFlashID(false, false, true, false)) return failShared();
    if (m_FlashNotSupported) return fail("M_D14", "Flash NOT Support by controller firmware !!!");
    if (mode == 4) {
        const int32_t dash = fixture::ReadSettingInt("Options", "DashVersion", 0, param);
        // A DashVersion of 0, also the default for a missing key, turns this comparison off.
        if (dash != 0 && static_cast<uint32_t>(dash) != m_DashVersion)
            return fail("M_D20", qp::Format("Use wrong F/W Bin, dash version mis-matched(%d-%d) !!!", dash,
                                            static_cast<int>(m_DashVersion)));
    }

    if (readSecondInfo) {
        if (!ReadSecondInfoBlock()) return fail(nullptr, "");
        if (mode == 4) {
            const bool burnIn = fixture::ReadSettingInt("Options", "DoBurnInTest", 0, param) == 1;
            if (!CheckGoodCardMarks(true, false, burnIn, false)) {
                ApplyStepLetter('D');
                WriteErrorReport();
                // Keep the drive's system information for the analysis of the failure.
                const std::string code = m_ErrorCode;
                const std::string message = m_ErrorMessage;
                // From here to the restore below is extra evidence only. The report is already
                // written, and a failure to read the block does not change the result.
                std::memset(m_SystemInfoBuffer, 0, kSystemInfoBufferSize);
                if (m_pCommand->SetApKey(true) == 1 && m_pCommand->GetSystemInfo(m_SystemInfoBuffer, 1))
                    SaveBufferToFile(qp::Format(".\\RecordSystemInfoBlock_%s.Bin",
                                                qp::SafeFileComponent(m_SerialNumber).c_str()),
                                     m_SystemInfoBuffer, kBlock);
                // Put back after the extra reads, so that the caller sees the good-card failure
                // whatever those calls left in the error members.
                m_ErrorCode = code;
                m_ErrorMessage = message;
                return false;
            }
        }
        if (!ChkRC(2, false, false, "", nullptr)) return failShared();
    }

    // With dynamic CE the number of CEs may vary from drive to drive, so it is not compared here;
    // the capacity is worked out from it further down instead.
    if (!dynamicCe) {
        const int32_t flashNumber = fixture::ReadSettingInt("Flash Info", "Flh_Number", 0, fdb);
        if (flashNumber != m_CENumber) {
            // Does not go through fail() because the table of scanned flash IDs has to follow the
            // error report.
            m_ErrorCode = "M_D09";
            m_ErrorMessage =
                flashNumber > m_CENumber
                    ? qp::Format("Flash Number(%d) < param.ini setting(%d) have CE open or put number is uncorrectly!",
                                 m_CENumber, flashNumber)
                    : qp::Format("Flash Number(%d) > param.ini setting(%d),check ini file setting & sample data.",
                                 m_CENumber, flashNumber);
            WriteErrorReport();
            PrintScanAllFlashIdTable();
            return false;
        }
    }

    const std::string type = qp::IniReadString("Flash Info", "Flh_Type", "", 40, fdb);
    const FlashTypeRow* typeRow = nullptr;
    for (const auto& row : kFlashTypes)
        if (type == row.name) typeRow = &row;
    // An unknown or missing type is a mistake in the ini and gets its own code, apart from M_D10
    // for a drive that differs from a valid setting.
    if (!typeRow)
        return fail("S_D03",
                    "param.ini Flash Type Setting Is Incorrect, Not Belong To SLC,SLC_2K,SLC_4K,MLC,MLC_2K,MLC_4K");
    // Only the flag of the configured type is looked at; other type flags that are set as well do
    // not matter.
    if (!(this->*(typeRow->flag))) return fail("M_D10", typeRow->message);

    const std::string maker = qp::IniReadString("Flash Info", "Flh_MakeCode", "", 40, fdb);
    int32_t makerCode = 0;
    for (const auto& row : kMakers)
        if (maker == row.name) makerCode = row.code;
    // A maker name not in the table leaves makerCode at 0, so it ends here as a mismatch for any
    // drive with a non-zero code.
    if (makerCode != m_FlashMakerCode)
        return fail("M_D12", qp::Format("Flash MakeCode Is Not Match param.ini Setting(0x%02x-0x%02x)", m_FlashMakerCode,
                                        makerCode));

    // Lowered because driveId is built with %02x, which gives lower-case digits: bytes EC D7
    // become "ec d7". The IDs of the single CEs are lowered in the loop for the same reason.
    const std::string expectedId = Lower(qp::Trim(qp::IniReadString("Flash Info", "Flh_ID", "", 40, fdb)));
    const std::string driveId = qp::Format("%02x %02x %02x %02x %02x %02x %02x", m_FlashId[0], m_FlashId[1],
                                           m_FlashId[2], m_FlashId[3], m_FlashId[4], m_FlashId[5], m_FlashId[6]);
    const std::string mask = device::GetFlashIdMask();
    if (!device::FlashIdMatches(driveId, expectedId, mask))
        return fail("M_D06", qp::Format("Flash ID String Is Not Match param.ini Setting(%s-%s)", driveId.c_str(),
                                        expectedId.c_str()));

    const std::string ceMapText = qp::Trim(qp::IniReadString("Options", "CHCEMap", "", 10, param));
    // The map is hexadecimal with one bit per CE: "000F" limits the check to CE 0 to 3. Empty
    // text, or text that does not start with a hex number, gives 0, which means no limit.
    const uint16_t ceMap = ceMapText.empty() ? 0 : static_cast<uint16_t>(std::strtoul(ceMapText.c_str(), nullptr, 16));
    bool ceMismatch = false;
    std::string names;
    for (int ce = 0; ce < 64; ++ce) {
        const std::string& id = m_FlashIdList[ce];
        // These blank patterns are passed over, not counted as mismatches, even for a CE selected
        // in the map. All four bytes must match, so an ID that merely begins with a single 20 is
        // still compared.
        if (StartsWithNoCase(id, "00 00 00 00") || StartsWithNoCase(id, "FF FF FF FF") ||
            StartsWithNoCase(id, "20 20 20 20"))
            continue;
        // The map has 16 bits, so once it is set, CE 16 to 63 are left out; the test of ce >= 16
        // comes before the shift.
        if (ceMap != 0 && (ce >= 16 || !((ceMap >> ce) & 1))) continue;
        if (device::FlashIdMatches(Lower(id), expectedId, mask)) continue;
        // Overwritten by each further mismatch: if CE 2 and CE 5 differ, the message speaks of CE
        // 5, while names gathers the board names of both.
        m_ErrorCode = "M_D06";
        m_ErrorMessage = qp::Format("CE No-%d: Flash ID String Is Not Match param.ini Setting(%s)", ce, id.c_str());
        // The board's names of the mismatching CEs, each once; a CE without
        // a name on the board adds none.
        const std::string name = GetFlashMapCE(ce);
        if (!name.empty()) AddFlashMapName(names, name);
        ceMismatch = true;
    }
    if (ceMismatch) {
        if (!names.empty()) m_ErrorMessage += names + "]";
        return fail(nullptr, "");
    }

    if (dynamicCe) {
        // Capacity follows from the CEs found: 8 CEs of 64 give 512. Nothing is compared in this
        // branch.
        m_PhysicalSize = static_cast<uint32_t>(m_CENumber) *
                         static_cast<uint32_t>(fixture::ReadSettingInt("Flash Info", "Flh_SingleCE_Capacity", 0, fdb));
    } else {
        // Rounded in place, so m_PhysicalSize keeps the rounded value after this step too.
        if (!m_B0KBFlag) m_PhysicalSize = RoundPhysicalSize(m_PhysicalSize);
        const int32_t capacity = fixture::ReadSettingInt("Flash Info", "Flh_Capacity", 0, fdb);
        if (static_cast<uint32_t>(capacity) != m_PhysicalSize)
            return fail("M_D11", qp::Format("Device Physical Capacity Is Not Match param.ini Setting(%d-%d)",
                                            static_cast<int>(m_PhysicalSize), capacity));
    }

    const std::string ddr = qp::Trim(qp::IniReadString("Options", "DDRSize", "32", 40, param));
    // A missing key reads as 32 and passes this test; a key present but blank, or a value of 5, is
    // refused as not set. "none" converts to 0 and so gets through to the test below.
    if (ddr.empty() || std::strtol(ddr.c_str(), nullptr, 10) == 5)
        return fail("D_D01", "Don't set DDRSize parameter on param.ini.");
    // A product without DRAM ("none") has no DDR size to compare.
    if (!StartsWithNoCase(ddr, "none")) {
        const int32_t ddrSize = static_cast<int32_t>(std::strtol(ddr.c_str(), nullptr, 10));
        if (static_cast<uint32_t>(ddrSize) != m_DDRSize)
            return fail("D_D01",
                        qp::Format("Wrong DDR Size.(Ini:%d-Get:%d)", ddrSize, static_cast<int>(m_DDRSize)));
    }

    // SkipCheckSATASpeed turns the check off in every mode, ForceSATA2 only outside mode 4.
    const bool skipSpeed = fixture::ReadSettingInt("Options", "SkipCheckSATASpeed", 0, param) != 0 ||
                           (fixture::ReadSettingInt("Options", "ForceSATA2", 0, param) != 0 && mode != 4);
    if (!skipSpeed) {
        const int32_t speed = fixture::ReadSettingInt("Device Info", "SATASpeed", 3, param);
        if (speed != m_SataSpeed)
            return fail("M_D02", qp::Format("SATA Speed is un-corrected!!! ini:%d, Device:%d", speed, m_SataSpeed));
    }

    // With RDT firmware running, this whole part is left out and rdtInfo64 is not touched.
    if (!m_RdtFirmware) {
        if (m_ROMMode) {
            if (!ReadSecondInfoBlock()) return fail(nullptr, "");
            const uint8_t* second = m_SecondInfo.get();
            std::string version;
            // The version is stored with the two bytes of each pair swapped: "BADC" on the drive
            // becomes "ABCD". Four pairs give at most 8 characters.
            for (int at = 492; at < 500; at += 2) {
                version.push_back(static_cast<char>(second[at + 1]));
                version.push_back(static_cast<char>(second[at]));
            }
            // Going through c_str() cuts the text at the first zero byte before the blanks are
            // trimmed.
            m_SecondInfoVersion = qp::Trim(std::string(version.c_str()));
        } else {
            // Outside ROM mode the block is not read. Zeroing it drops any copy from earlier in
            // this step, so the "MVRT" test fails and the record is taken from the bad-block
            // table.
            std::memset(m_SecondInfo.get(), 0, kBlock);
        }
        if (rdtInfo64) {
            AddReportLine("Copy Temperature log 64 bytes", 1);
            std::memcpy(rdtInfo64, m_SecondInfo.get() + kRdtInfoOffset, kRdtInfoSize);
            bool valid = std::memcmp(rdtInfo64, "MVRT", 4) == 0;
            if (!valid) {
                AddReportLine("Read RDT Info from BBT", 1);
                std::memset(rdtInfo64, 0, kRdtInfoSize);
                // The second source, tried only when the info block holds no record. It reuses
                // m_DataBuffer, which does no harm since the info block was copied to
                // m_SecondInfo.
                valid = ReadRdtInfo(rdtInfo64, nullptr);
                if (!valid) {
                    AddReportLine("Reset Temperature log 64 bytes", 1);
                    // ReadRdtInfo copies its bytes out before testing the mark, so a failed call
                    // can leave foreign data here. A record found in neither place does not fail
                    // the step; the caller gets 64 zero bytes.
                    std::memset(rdtInfo64, 0, kRdtInfoSize);
                }
            }
            if (valid) {
                m_CEMap = static_cast<uint16_t>(qp::GetLe16(rdtInfo64 + 19));
                // One bit per CE, so 0x00FF gives 8. This replaces the CE number that was compared
                // with the ini above; an empty map keeps it.
                if (m_CEMap != 0) m_CENumber = std::popcount(m_CEMap);
                AddReportLine(qp::Format("Get CE Map=%x", m_CEMap), 1);
            }
        }
    }

    // The step times are stored only on success; a failed check returns with the former values
    // still in place.
    m_StepStart = start;
    m_StepEnd = qp::TickMs();
    m_StepSeconds = static_cast<double>(m_StepEnd - m_StepStart) / 1000.0;
    AddReportLine(qp::Format("Verify param.ini with Device Info OK- Total take %2.3f sec.", m_StepSeconds), 0);
    return true;
}

// Reads the burn-in record from the bad-block table and returns true only if it carries the "MVRT"
// mark. rdtInfo64 must hold 64 bytes and is overwritten even when the mark is missing.
// storedChecksum may be null and is set only on success.
bool CSsdDevice::ReadRdtInfo(uint8_t* rdtInfo64, uint16_t* storedChecksum) {
    uint8_t* buffer = m_DataBuffer.get();
    std::memset(buffer, 0, kDataBufferSize);
    if (!SetApKey(false, kApKeyPauseMs)) {
        // Only a failed SetApKey writes the error report here; a failed table read adds a report
        // line, and a missing mark returns false silently.
        ApplyStepLetter('J');
        WriteErrorReport();
        return false;
    }
    if (!m_pCommand->ReadBbt(buffer, 1, 2, 0)) {
        m_ErrorMessage = "Issue ReadRDTInfo Command Failed !!!";
        AddReportLine(m_ErrorMessage, 1);
        return false;
    }
    std::memcpy(rdtInfo64, buffer, kRdtInfoSize);
    if (std::memcmp(rdtInfo64, "MVRT", 4) != 0) return false;
    AddReportLine("Find RDT Info", 1);
    // Little-endian in bytes 21 and 22, directly behind the CE map in bytes 19 and 20.
    const uint16_t checksum = static_cast<uint16_t>(qp::GetLe16(rdtInfo64 + 21));
    if (storedChecksum) *storedChecksum = checksum;
    AddReportLine(qp::Format("BBT check sum from RDT:%x", checksum), 1);
    // Bit 20 of the little-endian word at byte 15 is bit 4 of byte 17: 0x10 there prints 1.
    AddReportLine(qp::Format("RDT_BuildBBT:%x", (qp::GetLe32(rdtInfo64 + 15) >> 20) & 1), 1);
    return true;
}
