// The controller's identity from its registers and fuses: the IC-version
// check, the eFuse check in its three forms and the cut of the debug ports;
// beside them the small file, slot-text and HPA members of the same topic.
#include <cstring>
#include <string_view>

#include "device/SsdDevice.h"
#include "platform/Clock.h"
#include "platform/FileReplace.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"

namespace {

// Reads and checks what the controller's fuses say about the chip, and can permanently disable its
// debug ports. Fuse words are reached through controller registers: reading is first switched on
// with a register write, then Read4ByteReg fetches a word and RegisterValue hands it over, so a
// value must be copied before the next read. CheckICVersion decodes the variant, CheckEFuse the
// port state and die identity, and CutEFuse uses ReadFusePorts to leave out ports that are already
// disabled. The remaining methods save files, draw the slot text and limit the drive's visible
// size. Failures leave a code and message in the device object, often followed by an error report.
constexpr uint32_t kFuseReadEnable = 0x04002400;
constexpr uint32_t kFusePorts = 0x04002440;     // bit 0 JTAG, 1 UART disabled; 16 trim good die
constexpr uint32_t kFuseDieLow = 0x0400247C;
constexpr uint32_t kFuseDieHigh = 0x040024BC;   // also the controller variant, bits 16..17
// This address is not a multiple of four, and the register is read as a single byte, unlike the
// fuse words.
constexpr uint32_t kCtlVersion = 0x0400303E;
constexpr uint32_t kFuseReadOn = 3;
constexpr uint8_t kWordSize = 4;
constexpr uint8_t kByteSize = 1;
constexpr uint32_t kApKeyPauseMs = 300;
constexpr int kCutRetries = 3;                  // for both ports together
constexpr uint32_t kCutRetryWaitMs = 800;
constexpr uint32_t kCutSettleMs = 50;
constexpr uint8_t kCutUart = 0;
constexpr uint8_t kCutJtag = 1;
constexpr uint32_t kMax28BitLba = 0x0FFFFFFF;

double SecondsSince(uint64_t start) { return static_cast<double>(qp::TickMs() - start) / 1000.0; }

// Extracts `count` bits starting at bit `first`: Bits(0x00020000, 16, 2) is 2. `count` must stay
// below 32, because shifting a 32-bit value by its full width is undefined.
uint32_t Bits(uint32_t value, int first, int count) { return (value >> first) & ((1u << count) - 1); }

struct Variant {
    const char* model;
    bool supported;
    bool kr3370;
};

// The argument is a two-bit field, so the default branch stands for the value 3 alone.
Variant VariantOf(uint32_t variant) {
    switch (variant) {
        case 0:
        case 1: return {"MV5180", true, false};
        case 2: return {"KR3370", true, true};
        default: return {"PX4410", false, false};
    }
}

}  // namespace

// ---- the IC version ---------------------------------------------------------

bool CSsdDevice::CheckICVersion() {
    const uint64_t start = qp::TickMs();
    m_StepStart = start;
    auto fail = [&]() {
        ApplyStepLetter('S');
        WriteErrorReport();
        return false;
    };
    if (!Write4ByteReg(kFuseReadEnable, kFuseReadOn, kWordSize)) return fail();
    if (!Read4ByteReg(kFuseDieHigh, kWordSize)) return fail();
    const uint32_t word = RegisterValue();
    const uint32_t variant = Bits(word, 16, 2);
    const Variant v = VariantOf(variant);
    // Both flags are stored before the model is tested, so they describe the controller even when
    // the method returns false. Variant 2 counts as supported here but does not pass the check.
    m_SupportedController = v.supported ? 1 : 0;
    m_KR3370Controller = v.kr3370 ? 1 : 0;
    // For variant 3 the report shows the eight bits from bit 16 on instead of a model name.
    if (variant == 3)
        AddReportLine(qp::Format("IC Ver: unKnown-0x%x", Bits(word, 16, 8)), 1);
    else
        AddReportLine(qp::Format("IC Ver: %s", v.model), 1);
    // Fuse reading is switched off before the model is judged, so a wrong model does not leave it
    // on.
    if (!Write4ByteReg(kFuseReadEnable, 0, kWordSize)) return fail();
    if (!qp::EqualsNoCase(std::string_view(v.model).substr(0, 6), "MV5180")) return false;
    m_StepSeconds = SecondsSince(start);
    AddReportLine(qp::Format("Check ICVer. OK, Total take %.3f sec.", m_StepSeconds), 0);
    return true;
}

// ---- the eFuse words --------------------------------------------------------

bool CSsdDevice::ReadFusePorts(bool writeLines, bool& uartDisabled, bool& jtagDisabled) {
    // A set bit means disabled: a word ending in binary 10 is UART disabled and JTAG enabled. The
    // caller must have switched fuse reading on, and when the read fails the two outputs keep
    // their earlier values.
    if (!Read4ByteReg(kFusePorts, kWordSize)) return false;
    const uint32_t ports = RegisterValue();
    uartDisabled = (ports & 2u) != 0;
    jtagDisabled = (ports & 1u) != 0;
    if (writeLines) {
        AddReportLine(uartDisabled ? "    UART : Disable" : "    UART : Enable", 1);
        AddReportLine(jtagDisabled ? "    JTAG : Disable" : "    JTAG : Enable", 1);
    }
    return true;
}

// Mode 1 compares just the two port states with the expected ones. Otherwise the die identity is
// decoded and stored in members; `brief` stops there, while the full form also lists the fields
// and enforces the rules on them. `uartMustBeDisabled` and `jtagMustBeDisabled` matter in mode 1
// only.
bool CSsdDevice::CheckEFuse(int32_t mode, bool brief, bool uartMustBeDisabled, bool jtagMustBeDisabled) {
    const uint64_t start = qp::TickMs();
    m_StepStart = start;
    auto failRegister = [&]() {
        ApplyStepLetter('S');
        WriteErrorReport();
        return false;
    };
    auto failWith = [&](const char* code, std::string message) {
        m_ErrorCode = code;
        m_ErrorMessage = std::move(message);
        WriteErrorReport();
        return false;
    };
    if (!Write4ByteReg(kFuseReadEnable, kFuseReadOn, kWordSize)) return failRegister();
    AddReportLine("eFuse Info", 0);
    bool uartDisabled = false, jtagDisabled = false;
    if (!ReadFusePorts(!brief, uartDisabled, jtagDisabled)) return failRegister();

    if (mode == 1) {
        // Short form: the ports must be as the cut settings left them.
        if (uartDisabled != uartMustBeDisabled)
            return failWith("M_D53", uartMustBeDisabled ? "UART Must be Disable" : "UART Must be Enable");
        AddReportLine("     Check UART information Pass.", 1);
        if (jtagDisabled != jtagMustBeDisabled)
            return failWith("M_D53", jtagMustBeDisabled ? "JTAG Must be Disable" : "JTAG Must be Enable");
        AddReportLine("     Check JTAG information Pass.", 1);
        return true;
    }

    // ReadFusePorts returns only the two port bits, so the word is read again for the trim bit.
    if (!Read4ByteReg(kFusePorts, kWordSize)) return failRegister();
    m_TrimGoodDie = Bits(RegisterValue(), 16, 1);
    AddReportLine(qp::Format("    Trim good die : %02x", m_TrimGoodDie), 1);
    if (!Read4ByteReg(kFuseDieLow, kWordSize)) return failRegister();
    // Copied now because the next register read replaces the value.
    const uint32_t low = RegisterValue();
    if (!Read4ByteReg(kFuseDieHigh, kWordSize)) return failRegister();
    const uint32_t high = RegisterValue();
    // The identity is packed without gaps: 6, 7, 5, 6 and 6 bits fill bits 0 to 29 of the low
    // word, and the next field starts in the two bits left over.
    m_DieY = Bits(low, 0, 6);
    m_DieX = Bits(low, 6, 7);
    m_WaferId = Bits(low, 13, 5);
    m_LotId4 = Bits(low, 18, 6);
    m_LotId3 = Bits(low, 24, 6);
    // This field crosses the word boundary: bits 30 and 31 of the low word are its lower two bits,
    // and bits 0 to 3 of the high word the upper four. With 3 in the low part and 5 in the high
    // part, the result is 3 | 5 << 2 = 23, or 17h.
    m_LotId2 = Bits(low, 30, 2) | Bits(high, 0, 4) << 2;
    m_LotId1 = Bits(high, 4, 6);
    AddReportLine(qp::Format("Get Controller ID : %02X_%02X_%02X_%02X_%02X_%02X_%02X", m_DieY, m_DieX, m_WaferId,
                             m_LotId4, m_LotId3, m_LotId2, m_LotId1),
                  1);
    if (brief) {
        m_StepSeconds = SecondsSince(start);
        AddReportLine(qp::Format("Check eFuse OK, Total take %.3f sec.", m_StepSeconds), 0);
        return true;
    }
    AddReportLine(qp::Format("    Trim good die : %02x", m_TrimGoodDie), 1);
    // The table copies the member values, so it has to be built after they are decoded. It serves
    // both the listing and the zero test, which keeps the names in the two the same.
    const struct {
        const char* name;
        uint32_t value;
    } fields[] = {{"Y Coordination", m_DieY}, {"X Coordination", m_DieX}, {"Wafer ID", m_WaferId},
                  {"Lot ID 4", m_LotId4},     {"Lot ID 3", m_LotId3},     {"Lot ID 2", m_LotId2},
                  {"Lot ID 1", m_LotId1}};
    for (const auto& f : fields) AddReportLine(qp::Format("    %s : %02x", f.name, f.value), 1);

    if (!Read4ByteReg(kCtlVersion, kByteSize)) return failRegister();
    const uint32_t ctlVersion = RegisterValue() & 0xFF;
    AddReportLine(qp::Format("    CTL Version : %02x", ctlVersion), 1);
    // Versions 0 and 1 are accepted with either trim value; from version 2 on the bit must be set.
    if (ctlVersion > 1 && m_TrimGoodDie != 1)
        return failWith("M_D52", qp::Format("Trim good die Must be one %02x", m_TrimGoodDie));
    // Runs after the listing, so the report already shows the full identity when a zero field
    // fails. The first zero in table order is the one named.
    for (const auto& f : fields)
        if (f.value == 0) return failWith("M_D52", qp::Format("%s Must not be zero %02x", f.name, f.value));

    if (!Write4ByteReg(kFuseReadEnable, 0, kWordSize)) return failRegister();
    m_StepSeconds = SecondsSince(start);
    AddReportLine(qp::Format("Check eFuse OK, Total take %.3f sec.", m_StepSeconds), 0);
    return true;
}

// ---- cutting the debug ports --------------------------------------------------

bool CSsdDevice::CutEFuse(bool cutUart, bool cutJtag) {
    auto failRegister = [&]() {
        ApplyStepLetter('S');
        WriteErrorReport();
        return false;
    };
    // Lives outside the loop, so the count survives a restart and is shared by both ports. Three
    // failed commands are retried; the fourth ends the step.
    int retries = 0;
    for (;;) {
        AddReportLine("Current eFuse Info:", 1);
        // Without the production flag both ports count as disabled: nothing is cut.
        bool uartDisabled = true, jtagDisabled = true;
        // The ports are read anew on each pass. If UART was cut and JTAG then failed, the next
        // pass finds UART disabled and tries JTAG alone.
        if (m_ProductionRun) {
            if (!Write4ByteReg(kFuseReadEnable, kFuseReadOn, kWordSize)) return failRegister();
            if (!ReadFusePorts(true, uartDisabled, jtagDisabled)) return failRegister();
            // Fuse reading is switched off again before a cut command is sent.
            if (!Write4ByteReg(kFuseReadEnable, 0, kWordSize)) return failRegister();
        }
        // One port's cut; false when the step ends, `retry` when the loop starts over.
        bool retry = false;
        auto cut = [&](const char* port, uint8_t selector) {
            AddReportLine(qp::Format("     Do Cut %s...", port), 1);
            if (!SetApKey(true, kApKeyPauseMs)) return false;
            if (!m_pCommand->DoCutEfuse(selector, 1)) {
                if (retries >= kCutRetries) {
                    m_ErrorCode = "T_x18";
                    m_ErrorMessage = qp::Format("issue DoCut_EFuse command failed_%s DISABLE !", port);
                    WriteErrorReport();
                    return false;
                }
                ++retries;
                AddReportLine(qp::Format("     DoCut_EFuse %s DISABLE Fail -> Rerty", port), 1);
                // The card is power-cycled and given 800 ms before the loop reads the fuses again.
                if (!PowerResetCard(true)) return false;
                qp::SleepMs(kCutRetryWaitMs);
                retry = true;
                return true;
            }
            qp::SleepMs(kCutSettleMs);
            AddReportLine(qp::Format("     %s DISABLE", port), 1);
            return true;
        };
        if (!uartDisabled && cutUart) {
            if (!cut("UART", kCutUart)) return false;
            // A true result from the lambda can also mean a pending retry, so this test must come
            // before the JTAG cut.
            if (retry) continue;
        }
        if (!jtagDisabled && cutJtag) {
            if (!cut("JTAG", kCutJtag)) return false;
            if (retry) continue;
        }
        AddReportLine("Do Cut_EFuse Pass.", 0);
        return true;
    }
}

// ---- files, the slot text and the HPA -----------------------------------------

bool CSsdDevice::SaveBufferToFile(const std::string& path, const uint8_t* buffer, std::size_t length) {
    // A short write counts as a failed save: the file is replaced whole or not at all.
    const std::string_view data(reinterpret_cast<const char*>(buffer), length);
    // The path is mapped before use, while the error message shows the path as the caller gave it.
    // No error report is written here.
    if (!qp::ReplaceFileContents(qp::RealFilePath(qp::MapPath(path)), data, true)) {
        m_ErrorCode = "A_x08";
        m_ErrorMessage = qp::Format("Open saving file-%s Failed", path.c_str());
        return false;
    }
    return true;
}

// Appends to a file that exists and creates one that does not. A failure sets the code and message
// only; writing the report is left to the caller.
bool CSsdDevice::AppendTextFile(const std::string& path, const std::string& text) {
    const std::string real = qp::RealFilePath(qp::MapPath(path));
    const bool written = qp::FileExists(path) ? qp::AppendToExistingFile(real, text)
                                              : qp::ReplaceFileContents(real, text, true);
    if (!written) {
        m_ErrorCode = "A_x08";
        m_ErrorMessage = "Open save file Failed.";
        return false;
    }
    return true;
}

// Sets font and colors, clears the old text with an empty string, then draws the new one. The
// inner calls go to the overload with one argument. Slot 3 shows as "3", or as "3*" followed by
// the text.
void CSsdDevice::ShowSlotText(const std::string& text, bool numberOnly) {
    ShowSlotFontSize(20, 10);
    ShowSlotColors(0, 0xFFFF);
    ShowSlotText(std::string());
    ShowSlotText(numberOnly ? qp::Format("%d", m_SlotNo) : qp::Format("%d*%s", m_SlotNo, text.c_str()));
}

// Sets the highest address the drive reports and confirms it with a second IDENTIFY. `maxLba` is
// the last visible sector, not a count: 999 leaves 1000 sectors.
bool CSsdDevice::EnableHpa(uint32_t maxLba) {
    auto failWith = [&](const char* message) {
        m_ErrorCode = "I_x97";
        m_ErrorMessage = message;
        WriteErrorReport();
        return false;
    };
    auto failIdentify = [&]() {
        ApplyStepLetter('P');
        WriteErrorReport();
        return false;
    };
    // SET MAX ADDRESS carries 28 bits: a larger maximum would be cut to another one.
    if (maxLba > kMax28BitLba) return failWith("Issue SET_MAX_ADDRESS command Failed !!");
    if (!CheckIdentify(0, false)) return failIdentify();
    // ATA requires READ NATIVE MAX ADDRESS directly before SET MAX ADDRESS, so no other command
    // may go between them.
    if (!m_pCommand->ReadNativeMaxAddress()) return failWith("Issue READ_NATIVE_MAX_ADDRESS command Failed !!");
    if (!m_pCommand->SetMaxAddress(maxLba)) return failWith("Issue SET_MAX_ADDRESS command Failed !!");
    // Reads the drive's description again, as the size test below must see the new limit and not
    // the one from before the command.
    if (!CheckIdentify(0, false)) return failIdentify();
    // The size is a sector count, one more than the last address. A size of 0 is refused first, so
    // the subtraction does not start from zero.
    if (m_LogicalSize_Sectors == 0 || m_LogicalSize_Sectors - 1 != maxLba) return failWith("HPA Enable Failed !!");
    AddReportLine("Enable HPA Pass.", 0);
    return true;
}
