// The Scan Window: the controller scans its read and write strobe delay
// lines (SDLL) per bank and die for a range of read-enable (REB) duties; the
// step keeps, per channel, the duty with the widest common read window, the
// offsets of the window centres from the current settings, and checks every
// present die's windows against the criteria. Beside it the register access
// and the short system-information read the step uses.
#include <cctype>
#include <cstring>
#include <ctime>
#include <random>

#include "device/FixtureSettings.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"

namespace {

constexpr uint32_t kApKeyPauseMs = 300;
constexpr uint8_t kRegisterRequest = 0x33;
constexpr uint8_t kWordSize = 4;
constexpr std::size_t kParameterBlockSize = 1024;
constexpr std::size_t kResultSize = 512;
// Value the drive returns for a window limit it could not find.
constexpr uint16_t kNotFound = 0xAAAA;
// Highest read limit accepted. kNotFound lies far above it, so a read limit that was not found
// also counts as a timing failure.
constexpr uint32_t kTimingLimit = 512;
constexpr uint16_t kDefaultLdpcLimit = 0x03FF;
constexpr int32_t kDefaultCriteria = 50;
constexpr uint32_t kRebDutyRegisters[] = {0x04002180, 0x04002184};
// The duty is a four-bit field in bits 8 to 11 of both registers.
constexpr uint32_t kDutyMask = 0x00000F00;
constexpr int kDutyShift = 8;
constexpr uint8_t kScanAllChannels = 0xFF;
constexpr int kMaxClockWithoutToggle2 = 5;
constexpr uint32_t kNegative = 0x8000;

// The duty value programmed for index J.
constexpr uint8_t kDutyOrder[CSsdDevice::kScanDuties] = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};

// Bytes 2..17 of the parameter block from [Options]; a key changes its byte
// only when non-zero.
constexpr const char* kOptionBytes[] = {"FlashODT",      "FlashDrive",     "PadODTEnable",   "PadODT",
                                        "PadDriveEnable", "PadDrive-ALE",  "PadDrive-CLE",   "PadDrive-WE",
                                        "PadDrive-RE",   "PadDrive-FRDY", "PadDrive-WP",    "PadDrive-DQS",
                                        "PadDrive-DATA", "PadDrive-CE",   "Round",          "Scan_Interval"};

// Indexed by the position of the value in the scan result: four limits of channel 0, then four of
// channel 1, each as read min, read max, write min, write max. All take bank, die and the two raw
// bytes, so the argument order must stay the same in each text.
const char* const kNotFoundMessages[8] = {
    "Issue Can Not Find CH0-Read-Min Bank : %d Die : %d  Data : 0x%2X%2X!!!",
    "Issue Can Not Find CH0-Read-Max Bank : %d Die : %d Data : 0x%2X%2X!!!",
    "Issue Can Not Find CH0-Write-Min Bank : %d Die : %d Data : 0x%2X%2X!!!",
    "Issue Can Not Find CH0-Write-Max Bank : %d Die : %d Data : 0x%2X%2X!!!",
    "Issue Can Not Find CH1-Read-Min Bank : %d Die : %d Data : 0x%2X%2X!!!",
    "Issue Can Not Find CH1-Read-Max Bank : %d Die : %d Data : 0x%2X%2X!!!",
    "Issue Can Not Find CH1-Write-Min : %d Die : %d Data : 0x%2X%2X!!!",
    "Issue Can Not Find CH1-Write-Max Bank : %d Die : %d Data : 0x%2X%2X!!!",
};

uint16_t Le16(const uint8_t* b, std::size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// A hexadecimal read of a settings text, as the parameter files are written:
// leading blanks, an optional sign and "0x", then the hexadecimal digits up
// to the first other character ("3FF", "0x3FF" and "3FFh" are all 3FFh). A
// minus sign gives the 32-bit complement, as such a read does ("-1" is
// FFFFFFFFh). False when no digit follows, or the digits pass 32 bits.
bool ParseHex(const std::string& text, uint32_t& value, bool& negative) {
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos) return false;
    negative = false;
    // Steps over the sign in either case and remembers only whether it was a minus.
    if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
    // The prefix is skipped only when a hexadecimal digit follows it; "0x" alone is therefore read
    // as the digit 0, stopping at the x.
    if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        at + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + 2])))
        at += 2;
    // 64 bits wide so that the digit passing 32 bits is seen before anything is lost; the check
    // after each digit keeps the value from ever growing beyond 36 bits.
    uint64_t magnitude = 0;
    std::size_t digits = 0;
    for (; at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])); ++at, ++digits) {
        const char c = text[at];
        // Setting bit 5 turns a capital into a small letter, so 'F' and 'f' both give 15.
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        magnitude = magnitude << 4 | static_cast<uint64_t>(digit);
        if (magnitude > 0xFFFFFFFFull) return false;
    }
    if (digits == 0) return false;
    value = static_cast<uint32_t>(negative ? 0u - magnitude : magnitude);
    return true;
}

// Fixed test patterns of bytes 512..993: for each bit k, b = 1 << k and n = ~b.
void PutDefaultPatterns(uint8_t* block) {
    // Three runs follow each other: 96 bytes from 512, 192 from 608 and 192 from 800, ending at
    // 991. For k = 0 the first group is 00 FF 00 FF 00 FF FE 01 FE 01 FE 01.
    uint8_t* p = block + 512;
    for (int k = 0; k < 8; ++k) {
        const uint8_t b = static_cast<uint8_t>(1u << k), n = static_cast<uint8_t>(~b);
        const uint8_t group[12] = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, n, b, n, b, n, b};
        std::memcpy(p, group, sizeof group);
        p += sizeof group;
    }
    // Remembers where the second run starts, because the third run is copied from it; the second
    // must therefore be complete first.
    uint8_t* second = p;
    for (int k = 0; k < 8; ++k) {
        const uint8_t b = static_cast<uint8_t>(1u << k), n = static_cast<uint8_t>(~b);
        const uint8_t group[24] = {b, 0xFF, 0xFF, b, 0x00, n, n, 0x00, b, 0xFF, n, 0x00,
                                   0xFF, b, 0x00, n, b, 0xFF, 0x00, n, 0xFF, b, n, 0x00};
        std::memcpy(p, group, sizeof group);
        p += sizeof group;
    }
    for (int k = 0; k < 8; ++k) {
        p[0] = 0x00;
        // Each group of the third run is the matching one of the second moved on by one byte. The
        // byte dropped at the end is 00, the same as the one put in front, so the group is in
        // effect rotated.
        std::memcpy(p + 1, second + 24 * k, 23);
        p += 24;
    }
    // Bytes 992..1023 stay zero.
}

// 16-bit sign-magnitude: bit 15 and the distance when the centre is at or
// below the current setting, the plain distance above it.
uint32_t SignMagnitude(int32_t centre, int32_t current) {
    // Centre 160 against current 170 gives 800Ah, against 150 it gives 000Ah. Equal values give
    // 8000h, not 0, so a reader must mask bit 15 to get the distance.
    if (centre <= current) return kNegative | static_cast<uint32_t>(current - centre);
    return static_cast<uint32_t>(centre - current);
}

}  // namespace

// ---- one register, the short system information ------------------------------

bool CSsdDevice::AccessRegister(int32_t op, uint32_t address, uint32_t value, uint8_t length) {
    // op 0 writes value to the register, op 1 reads it into m_AccessRegisterBlock; any other op
    // does nothing and returns true. The key is set anew before each drive command, also between
    // the two commands of a read.
    auto failWith = [&](const char* message) {
        m_ErrorCode = "I_x33";
        m_ErrorMessage = message;
        WriteErrorReport();
        return false;
    };
    if (op == 0) {
        if (!SetApKey(true, kApKeyPauseMs)) return false;
        FillRegisterBlock(m_AccessRegisterBlock, address, value);
        if (!m_pCommand->Write4ByteReg(m_AccessRegisterBlock, length))
            return failWith("Failed! Write4ByteReg command Failed !!");
        return true;
    }
    if (op != 1) return true;
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    // A read takes two commands: this block carries the address to the controller with the
    // register request, and Read4ByteReg then fetches the answer.
    FillRegisterBlock(m_DataBuffer.get(), address, 0);
    if (!m_pCommand->DirectWriteSram(m_DataBuffer.get(), 1, 0, kRegisterRequest))
        return failWith("Failed! DirectWriteSRAM command Failed !!");
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    // Cleared so that bytes of an earlier access cannot be taken for the new answer.
    std::memset(m_AccessRegisterBlock, 0, sizeof m_AccessRegisterBlock);
    if (!m_pCommand->Read4ByteReg(m_AccessRegisterBlock, length))
        return failWith("Failed! Read4ByteReg command Failed !!");
    return true;
}

uint32_t CSsdDevice::AccessRegisterValue() const {
    // The value follows the first four bytes of the block, lowest byte first. It is meaningful
    // only after a successful read, as a write fills the same block with its own data.
    const uint8_t* v = m_AccessRegisterBlock + 4;
    return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
}

bool CSsdDevice::GetSystemInfoShort() {
    if (!RequirePageBuffer(m_PageBuffer2, "I_x08")) return false;
    uint8_t* buffer = m_PageBuffer2.Data();
    // Clears the buffer first, so bytes the command does not deliver read as 0.
    std::memset(buffer, 0, kSystemInfoBufferSize);
    if (!SetApKey(true, kApKeyPauseMs)) return false;
    if (!m_pCommand->GetSystemInfo(buffer, 1)) {
        // Sets the error texts without writing the report; ScanWindow does that through its fail
        // helper.
        m_ErrorCode = "I_x08";
        m_ErrorMessage = "Issue GetSystemInfo Command Failed.";
        return false;
    }
    m_FlashInterfaceScan = buffer[244];
    m_FlashClockScan = buffer[245];
    m_ScanResultsRead = 1;
    // The two masks of populated CE positions, one per channel, which ScanWindow needs to turn
    // failed banks into CE numbers.
    m_CeMapping[0] = buffer[328];
    m_CeMapping[1] = buffer[329];
    return true;
}

// ---- the step ---------------------------------------------------------------------

bool CSsdDevice::ScanWindow() {
    // Runs in a fixed order: check settings and geometry, send the parameter block, write test
    // data, scan each duty, choose the best duty per channel, then check the dies at that duty.
    // Errors raised through these helpers are written to the report; the plain "return false"
    // exits add nothing here.
    auto fail = [&]() {
        WriteErrorReport();
        return false;
    };
    auto failWith = [&](const char* code, std::string message) {
        m_ErrorCode = code;
        m_ErrorMessage = std::move(message);
        return fail();
    };
    const std::string param = ParamIniPath.Get();

    AddReportLine("Scan Window:", 1);
    const uint64_t start = qp::TickMs();
    m_StepStart = start;
    if (!GetSystemInfo()) return false;

    // Geometry.
    const uint32_t channels = m_FlashKind;
    // CEs are split evenly over the channels: 8 CEs on 2 channels make 4 banks. With no channels
    // the division is avoided and the value 0 leads to a refusal below.
    const uint32_t banks = channels != 0 ? static_cast<uint32_t>(m_CENumber) / channels : 0;
    const uint32_t dies = m_DiePerFlash;
    const uint32_t pageSectors = m_PageSectors;
    // Only noted in the report; the step goes on.
    if (!m_SupportedController) AddReportLine("Error IC Ver", 1);

    // The duty range and the geometry must fit the tables before anything
    // goes to the drive; a geometry without a bank or die to scan would pass
    // on windows never measured.
    const int32_t dutyStart = fixture::ReadSettingInt("Options", "Start_REB_Duty", 0, param);
    int32_t dutyEnd = fixture::ReadSettingInt("Options", "End_REB_Duty", 0, param);
    if (dutyStart < 0 || dutyStart > kScanDuties)
        return failWith("S_xMC", qp::Format("Scan Window: Start_REB_Duty=%d must lie within 0 to 16 !!", dutyStart));
    if (dutyEnd < 0 || dutyEnd > kScanDuties)
        return failWith("S_xMC", qp::Format("Scan Window: End_REB_Duty=%d must lie within 0 to 16 !!", dutyEnd));
    // The end is exclusive and counts positions in kDutyOrder, not duty values. With both keys
    // unset the range is 0 to 1, a single duty; 0 to 16 scans all of them.
    if (dutyEnd == 0) dutyEnd = 1;
    if (channels == 0 || channels > kScanChannels)
        return failWith("S_xMC", qp::Format("Scan Window: %u flash channels, must be 1 or 2 !!", channels));
    if (banks == 0 || banks > kScanBanks)
        return failWith("S_xMC", qp::Format("Scan Window: %u banks per channel (CE count %d), must be 1 to 8 !!", banks,
                                            m_CENumber));
    // Room is needed for two channels even when the drive has one, since the scan loop stores both
    // halves of each result.
    if (dies == 0 || kScanChannels * banks * dies > kScanEntries)
        return failWith("S_xMC", qp::Format("Scan Window: %u dies per CE does not fit the scan table !!", dies));
    // The sector count travels as one byte in the commands, and the page must fit the buffer that
    // is filled with random data.
    if (pageSectors == 0 || pageSectors > 0xFF || pageSectors * 512 > m_PageBuffer1.Size())
        return failWith("S_xMC", qp::Format("Scan Window: page of %u sectors cannot be written !!", pageSectors));

    // The SDLL parameter block.
    uint8_t block[kParameterBlockSize] = {};
    // The MP choice of interface and clock is what the Toggle2 rule checks;
    // the [Options] FlashInterface/FlashClock keys replace the bytes after it.
    const int32_t flashInterface = SelectFlashInterface(0);
    const int32_t flashClock = SelectFlashClock(0);
    block[0] = static_cast<uint8_t>(flashInterface);
    AddReportLine(qp::Format("FLH_IF=%d", flashInterface), 1);
    if (flashClock > kMaxClockWithoutToggle2 && flashInterface == 1)
        return failWith("S_xMC", qp::Format("Flash Clock > 100MHz, Must use Toggle2 to run !!!, set FLH_Interface=%d",
                                            flashInterface));
    block[1] = static_cast<uint8_t>(flashClock);
    AddReportLine(qp::Format("Flh_Clk=%d", flashClock), 1);
    // 0 means "not set" here, so these keys cannot force a byte to 0; the same holds for the
    // option bytes below.
    if (const int32_t v = fixture::ReadSettingInt("Options", "FlashInterface", 0, param); v != 0)
        block[0] = static_cast<uint8_t>(v);
    if (const int32_t v = fixture::ReadSettingInt("Options", "FlashClock", 0, param); v != 0)
        block[1] = static_cast<uint8_t>(v);
    for (std::size_t i = 0; i < std::size(kOptionBytes); ++i)
        if (const int32_t v = fixture::ReadSettingInt("Options", kOptionBytes[i], 0, param); v != 0)
            block[2 + i] = static_cast<uint8_t>(v);
    uint32_t ldpc = kDefaultLdpcLimit;
    bool negative = false;
    if (const std::string text = qp::Trim(qp::IniReadString("Options", "Scan_LDPC_Error_Bit", "", 10, param));
        !text.empty() && (!ParseHex(text, ldpc, negative) || negative || ldpc > 0xFFFF))
        return failWith("S_xMC", qp::Format("Scan Window: Scan_LDPC_Error_Bit=%s is not a 16-bit hex value !!", text.c_str()));
    // Stored lowest byte first: the default 03FFh becomes FFh, 03h and is reported as "0x03FF".
    block[18] = static_cast<uint8_t>(ldpc);
    block[19] = static_cast<uint8_t>(ldpc >> 8);
    // Runs after the named options, so a Byte_n key overrides them, including the LDPC limit in
    // bytes 18 and 19. Unlike those options it can set a byte to 0. The range ends at 511, below
    // the test patterns.
    for (int n = 0; n < 512; ++n) {
        const std::string key = qp::Format("Byte_%d", n);
        const std::string text = qp::Trim(qp::IniReadString("Scan_SDLL_Para", key, "", 5, param));
        if (text.empty()) continue;
        uint32_t byte = 0;
        // A negative byte keeps its low eight bits ("-1" is FFh), as a byte read does.
        if (!ParseHex(text, byte, negative) || (negative ? 0u - byte > 0xFF : byte > 0xFF))
            return failWith("S_xMC", qp::Format("Scan Window: [Scan_SDLL_Para] %s=%s is not a byte !!", key.c_str(), text.c_str()));
        block[n] = static_cast<uint8_t>(byte);
    }
    PutDefaultPatterns(block);
    AddReportLine(qp::Format("LDPC Error Bit : 0x%02X%02X ", block[19], block[18]), 1);

    if (!SetApKey(true, kApKeyPauseMs)) return false;
    if (!m_pCommand->SetScanSdllPara(block, 0)) {
        // When system information can still be read, the plain message is enough; otherwise the
        // failure bits in m_ErrorInfo are listed.
        if (GetSystemInfo()) return failWith("I_x101", "Issue Vender_InitialPadAndDrive Command Failed !!!");
        // The firmware reports which CEs failed: their numbers and board names.
        std::string text;
        std::string names;
        if (m_ErrorInfo != 0) {
            text = " Fail CE: ";
            for (int bit = 0; bit < 32; ++bit) {
                // Each set bit is one CE number: a value of 5 gives " Fail CE: 0,2,".
                if (!((m_ErrorInfo >> bit) & 1u)) continue;
                text += qp::Format("%d,", bit);
                const std::string name = GetFlashMapCE(bit);
                if (name.empty()) continue;
                AddFlashMapName(names, name);
            }
        }
        std::string message = qp::Format("Issue Vender_InitialPadAndDrive Command Failed !!! %s", text.c_str());
        if (!names.empty()) message += names + "]";
        return failWith("I_x101", message);
    }

    // The channel registers are read; their values are not used.
    if (!AccessRegister(1, 0x04009800, 0, kWordSize) || !AccessRegister(1, 0x04009A00, 0, kWordSize)) return false;
    for (uint32_t c = 0; c < channels; ++c)
        if (!AccessRegister(1, 0x04009820 + 4 * c, 0, kWordSize) || !AccessRegister(1, 0x04009A20 + 4 * c, 0, kWordSize))
            return false;

    // Tables of this run.
    for (auto& duty : m_ScanTable)
        for (auto& entry : duty) entry.fill(255);
    for (auto& duty : m_ReadCentre) duty.fill(0);
    for (auto& duty : m_WriteCentre) duty.fill(0);
    // Indexed by the duty value itself, like m_ScanTable, and not by its position in the scan
    // order.
    bool dutyFailed[kScanDuties] = {};
    bool bankFailed[2][kScanBanks] = {};
    bool timingFail = false;
    // Current settings as read and write of channel 0, then read and write of channel 1.
    uint16_t current[4] = {};

    // Random data into every present die.
    uint8_t* page = m_PageBuffer1.Data();
    std::mt19937 random(static_cast<uint32_t>(std::time(nullptr)));
    // The same page goes into each present die and is later handed to ScanSdll, so the buffer must
    // not change until the scan loop is done.
    for (std::size_t i = 0; i < pageSectors * 512; ++i) page[i] = static_cast<uint8_t>(random());
    // Each channel has eight bits in the map: channel 1, bank 2 is bit 10.
    auto present = [&](uint32_t channel, uint32_t bank) { return (m_CEMap >> (channel * 8 + bank)) & 1u; };
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t b = 0; b < banks; ++b) {
            if (!present(c, b)) continue;
            for (uint32_t d = 0; d < dies; ++d) {
                if (!SetApKey(true, kApKeyPauseMs)) return false;
                if (!m_pCommand->CacheWriteFlash(page, static_cast<uint8_t>(c), static_cast<uint8_t>(b),
                                                 static_cast<uint8_t>(d), static_cast<uint8_t>(pageSectors)))
                    return failWith("T_x17", "Issue CACHE_WRITE_FLASH Command Failed !!!");
            }
        }

    // An unset or zero key means the default of 50, so the check cannot be switched off with 0.
    int32_t criteria = fixture::ReadSettingInt("Options", "Scan_Window_Criteria", 0, param);
    if (criteria == 0) criteria = kDefaultCriteria;
    // Switches only the timing check of the second channel; its limits are stored and reported
    // regardless.
    const bool checkChannel1 =
        fixture::ReadSettingInt("General Info", "ChkCHCE", 1, kToolSettingPath) != 0 && m_CENumber != 1;
    // Packs the table by the real geometry: with 4 banks and 2 dies, channel 1, bank 2, die 0 is
    // (1 * 4 + 2) * 2 + 0 = 12. Writing and reading the table must use the same formula.
    auto entry = [&](uint32_t channel, uint32_t bank, uint32_t die) { return (channel * banks + bank) * dies + die; };

    uint8_t result[kResultSize];
    for (int32_t j = dutyStart; j < dutyEnd; ++j) {
        // The order alternates between the lower and upper half, so even a short range is spread
        // out: the first four positions give 0, 8, 1 and 9.
        const uint8_t duty = kDutyOrder[j];
        for (uint32_t reg : kRebDutyRegisters) {
            if (!AccessRegister(1, reg, 0, kWordSize)) return false;
            // Only the duty field changes and the other bits go back as read: 12345678h with duty
            // 9 becomes 12345978h.
            const uint32_t value = (AccessRegisterValue() & ~kDutyMask) | uint32_t(duty) << kDutyShift;
            if (!AccessRegister(0, reg, value, kWordSize)) return false;
        }
        for (uint32_t b = 0; b < banks; ++b)
            for (uint32_t d = 0; d < dies; ++d) {
                if (!SetApKey(true, kApKeyPauseMs)) {
                    AddReportLine("Scan Window APKey Fail", 1);
                    return fail();
                }
                // One command scans the bank and die on both channels, which is why there is no
                // channel loop around it.
                if (!m_pCommand->ScanSdll(page, kScanAllChannels, static_cast<uint8_t>(b), static_cast<uint8_t>(d),
                                          static_cast<uint8_t>(pageSectors))) {
                    AddReportLine(qp::Format("Scan_SDLL Command Abort!!.Duty:%d Bank:%d  Die:%d", duty, b, d), 1);
                    // An aborted scan rules out this duty but does not end the step; the remaining
                    // dies are still scanned, and this die's entries keep their 255 fill.
                    dutyFailed[duty] = true;
                    continue;
                }
                if (!SetApKey(true, kApKeyPauseMs)) return false;
                std::memset(result, 0, sizeof result);
                // The scan leaves its result in controller memory: eight window limits in bytes 0
                // to 15 and four current settings in bytes 16 to 23.
                if (!m_pCommand->DirectReadSram(result, 1, 0, 0))
                    return failWith("I_S21", "Issue DirectReadSRAM Command Failed !!!");
                uint32_t v[8];
                for (int i = 0; i < 8; ++i) {
                    v[i] = Le16(result, 2 * static_cast<std::size_t>(i));
                    if (v[i] != kNotFound) continue;
                    // The first four values belong to channel 0, the others to channel 1. The
                    // marker value still goes into the table, but the duty is flagged and so
                    // skipped when windows are compared.
                    bankFailed[i < 4 ? 0 : 1][b] = true;
                    dutyFailed[duty] = true;
                    m_ErrorMessage = qp::Format(kNotFoundMessages[i], b, d, result[2 * i], result[2 * i + 1]);
                    AddReportLine(m_ErrorMessage, 1);
                }
                AddReportLine(qp::Format("Duty : %d Bank : %d  Die : %d", duty, b, d), 1);
                for (uint32_t ch = 0; ch < 2; ++ch) {
                    const uint32_t* w = v + 4 * ch;
                    m_ScanTable[duty][entry(ch, b, d)] = {w[0], w[1], w[2], w[3]};
                    AddReportLine(qp::Format("CH %u Read-Min : %d Read-Max : %d Write-Min : %d Write-Max : %d "
                                             "(Range R=%d/W=%d)",
                                             ch, w[0], w[1], w[2], w[3], static_cast<int32_t>(w[1] - w[0]),
                                             static_cast<int32_t>(w[3] - w[2])),
                                  1);
                    if (ch == 0) {
                        // Overwritten by each successful scan, so the offsets further down use the
                        // settings from the last one.
                        for (int i = 0; i < 4; ++i) current[i] = Le16(result, 16 + 2 * static_cast<std::size_t>(i));
                        // Only noted here, so the report lists the limits of the whole range
                        // before the step fails.
                        if (w[0] > kTimingLimit || w[1] > kTimingLimit) timingFail = true;
                    } else if (checkChannel1 && (w[0] > kTimingLimit || w[1] > kTimingLimit)) {
                        timingFail = true;
                    }
                }
            }
    }
    if (timingFail) return failWith("F_x09", "Scan Window - Flash Timing fail!!!");
    // Must precede the failure listing below, which uses the CE masks this call reads.
    if (!GetSystemInfoShort()) return fail();

    int failedDuties = 0;
    for (int duty = 0; duty < kScanDuties; ++duty)
        if (dutyFailed[duty]) {
            // A failed duty is listed but does not by itself end the step here.
            ++failedDuties;
            AddReportLine(qp::Format("Fail Duty : %d", duty), 1);
        }
    if (failedDuties == kScanDuties) {
        AddReportLine(qp::Format("Mapping0:%2X Mapping1:%2X", m_CeMapping[0], m_CeMapping[1]), 1);
        for (int ch = 0; ch < 2; ++ch)
            for (int b = 0; b < static_cast<int>(kScanBanks); ++b)
                AddReportLine(qp::Format("FailCE[%d][%d]= %d", ch, b, bankFailed[ch][b] ? 1 : 0), 1);
        // The b-th populated position of a channel's mask is its bank b.
        std::string list;
        for (int ch = 0; ch < 2; ++ch)
            for (int b = 0; b < static_cast<int>(kScanBanks); ++b) {
                if (!bankFailed[ch][b]) continue;
                int seen = 0;
                for (int pos = 0; pos < 8; ++pos) {
                    if (!((m_CeMapping[ch] >> pos) & 1)) continue;
                    // Finds the populated position with number b. For mask 0Dh (positions 0, 2 and
                    // 3) bank 1 is position 2, named CE_2 on channel 0 and CE_10 on channel 1.
                    if (seen++ == b) {
                        list = qp::Format("%s CE_%d", list.c_str(), pos + 8 * ch);
                        break;
                    }
                }
            }
        return failWith("I_x96", qp::Format("Issue Can Not Find Window!!! %s", list.c_str()));
    }

    // Windows per duty and channel; the duty with the widest read window wins
    // (the earlier one on a tie). A duty whose common window is empty (low
    // above high) never wins.
    int32_t best[2] = {-1, -1};
    uint32_t bestDuty[2] = {0, 0};
    int32_t summary[2][2] = {};
    for (int32_t j = dutyStart; j < dutyEnd; ++j) {
        const uint8_t duty = kDutyOrder[j];
        if (dutyFailed[duty]) continue;
        for (uint32_t p = 0; p < channels; ++p) {
            // Begins with the full range of 512 settings and narrows it to what the dies share.
            // Read windows of 100 to 200 and 120 to 220 leave 120 to 200: centre 160 and width 80.
            int32_t readLow = 0, readHigh = 511, writeLow = 0, writeHigh = 511;
            for (uint32_t b = 0; b < banks; ++b)
                for (uint32_t d = 0; d < dies; ++d) {
                    const auto& e = m_ScanTable[duty][entry(p, b, d)];
                    readLow = std::max(readLow, static_cast<int32_t>(e[0]));
                    readHigh = std::min(readHigh, static_cast<int32_t>(e[1]));
                    writeLow = std::max(writeLow, static_cast<int32_t>(e[2]));
                    writeHigh = std::min(writeHigh, static_cast<int32_t>(e[3]));
                }
            m_ReadCentre[duty][p] = static_cast<uint32_t>((readLow + readHigh) / 2);
            m_WriteCentre[duty][p] = static_cast<uint32_t>((writeLow + writeHigh) / 2);
            // The summary counts settings with both ends included, so 120 to 200 shows as 81 while
            // the comparison uses 80.
            summary[p][0] = readHigh - readLow + 1;
            summary[p][1] = writeHigh - writeLow + 1;
            const int32_t width = readHigh - readLow;
            for (int slot = 0; slot < 2; ++slot) {
                // Slot 0 stands for channel 0 and slot 1 for the last channel; on a one-channel
                // drive both are channel 0 and get the same best duty.
                const uint32_t channel = slot == 0 ? 0 : channels - 1;
                if (p == channel && width >= 0 && width > best[slot]) {
                    best[slot] = width;
                    bestDuty[slot] = duty;
                }
            }
        }
    }
    m_ScanWindowText = qp::Format("CH0sw:R=%d/W=%d*CH1sw:R=%d/W=%d", summary[0][0], summary[0][1], summary[1][0],
                                  summary[1][1]);
    m_BestRebDuty[0] = bestDuty[0];
    m_BestRebDuty[1] = bestDuty[1];

    // Final check, channel 0 then the last channel, at their best duties.
    for (int slot = 0; slot < 2; ++slot) {
        const uint32_t ch = slot == 0 ? 0 : channels - 1;
        const uint32_t duty = bestDuty[slot];
        // The centre is taken at the slot's best duty. current is indexed by channel and the
        // offsets by slot.
        m_ReadSdllOffset[slot] = SignMagnitude(static_cast<int32_t>(m_ReadCentre[duty][ch]), current[2 * ch]);
        m_ProgramSdllOffset[slot] = SignMagnitude(static_cast<int32_t>(m_WriteCentre[duty][ch]), current[2 * ch + 1]);
        for (uint32_t b = 0; b < banks; ++b) {
            // Positions without a CE are passed over, as no test data was written to them.
            if (!present(ch, b)) continue;
            for (uint32_t d = 0; d < dies; ++d) {
                // An entry that was never measured still holds 255 in all four places. Its window
                // has width 0, so it fails any positive criteria instead of passing unnoticed.
                const auto& e = m_ScanTable[duty][entry(ch, b, d)];
                // The order tests come before the width tests, so the differences printed below
                // cannot drop under zero.
                if (e[0] > e[1])
                    return failWith("D_S15", qp::Format("     Duty_%d CH_%d Bank_%d Die_%d : Read_Min : %d  > Read_Max : %d !!",
                                                        duty, ch, b, d, e[0], e[1]));
                if (e[2] > e[3])
                    return failWith("D_S15", qp::Format("     Duty_%dCH_%d Bank_%d Die_%d : Write_Min : %d  > Write_Max : %d !!",
                                                        duty, ch, b, d, e[2], e[3]));
                // The width is max minus min, and a width equal to the criteria passes: with 50, a
                // window of 120 to 170 is accepted and 120 to 169 is refused.
                if (static_cast<int64_t>(e[1]) - e[0] < criteria)
                    return failWith("D_S14", qp::Format("     Duty_%d CH_%d Bank_%d Die_%d : Read Win = %d  < %d !!", duty,
                                                        ch, b, d, e[1] - e[0], criteria));
                if (static_cast<int64_t>(e[3]) - e[2] < criteria)
                    return failWith("D_S14", qp::Format("     Duty_%d CH_%d Bank_%d Die_%d : Write Win = %d  < %d !!", duty,
                                                        ch, b, d, e[3] - e[2], criteria));
            }
        }
    }

    m_StepEnd = qp::TickMs();
    // Tick values are milliseconds, so a difference of 1234 is reported as 1.234 seconds.
    m_StepSeconds = static_cast<double>(m_StepEnd - start) / 1000.0;
    AddReportLine(qp::Format("Scan Window Process OK- Total take %.3f sec.", m_StepSeconds), 0);
    return true;
}
