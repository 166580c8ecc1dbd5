// The drive's health and feature steps late in the QC and MP flows: the
// good-card marks of the second info block, the thermal sensor, the SMART
// status, device sleep, the ATA security erase, the vendor SMART reset and the
// controller's DRAM.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "device/FixtureSettings.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"
#include "transport/TransportMode.h"

namespace {

// Runs single steps of a drive test, each a CSsdDevice method that returns true on a pass and
// false at the first problem, with the cause usually left in m_ErrorCode and m_ErrorMessage. A
// step issues its command through m_pCommand and, where the drive needs time, polls ReadCardState
// until the status byte settles or a time limit passes. The good-card steps share one block in
// memory: ReadSecondSystemInfo loads m_SecondInfo, CheckGoodCardMarks tests its mark byte, and
// SetGoodCardMark adds bits and writes the block back, so the load has to come first. The vendor
// commands for the info block and the SMART reset are preceded by SetApKey. Answers returned in
// registers must be taken at the place the current transport mode delivers them.
constexpr uint32_t kApKeyPauseMs = 300;
constexpr uint32_t kPollMs = 300;
constexpr std::size_t kBlock = 512;
// ATA status byte with the ready bit 40h and bit 10h set, and busy, data request and error clear.
// The polls compare the whole byte, so a status with one more bit set does not count as ready.
constexpr uint8_t kReady = 0x50;
// The ready value plus bit 0, the ATA error bit: the drive has finished, but the command failed.
constexpr uint8_t kReadyWithError = 0x51;
constexpr int32_t kQcStation = 5;
constexpr uint32_t kDdrMaxChunkSectors = 4096;   // the 2 MB write and read buffers
// The count is passed as a uint8_t, so 256 sectors would turn into 0. 128 also divides the
// automatic chunk sizes of 128 and 256 evenly.
constexpr uint32_t kDdrCommandSectors = 128;     // one DMA command: fits the 28-bit count byte

// Maps a stage number to its bits in byte 511 of the second info block. Type 3 gives 05h, which is
// the burn-in bit 04h together with the pre-test bit 01h. An unlisted type gives 0, so it adds no
// bit of its own.
uint8_t GoodMarkBits(int32_t type) {
    switch (type) {
        case 1: return 0x01;
        case 2: return 0x02;
        case 3: return 0x05;
        case 4: return 0x10;
        default: return 0x00;
    }
}

// Stations whose kept marks narrow to the pre-test and burn-in bits: RDT, MP,
// EraseMP, ReRDT, SortMP and SortRDT.
bool KeepsOnlyEarlyMarks(int32_t station) {
    // The effect is the mask 05h in ReadSecondSystemInfo. A station added here loses the QC bit
    // 02h and the PC burn-in bit 10h from m_GoodMarkCopy.
    return station == 1 || station == 3 || station == 4 || station == 7 || station == 8 || station == 9;
}

double SecondsSince(uint64_t startMs) { return static_cast<double>(qp::TickMs() - startMs) / 1000.0; }

// IDENTIFY data is a row of little-endian 16-bit words, so word n starts at byte 2n: word 128, the
// security status, is read from bytes 256 and 257.
uint16_t Word(const uint8_t* identify, int word) { return static_cast<uint16_t>(qp::GetLe16(identify + 2 * word)); }

}  // namespace

// Adds the stage's bits to the block held in memory, copies the block to a page buffer and writes
// it to the drive between two SetApKey calls. m_SecondInfo must already hold the drive's block,
// because all 512 bytes are written, not just the mark. The memory copy is changed first, so it
// keeps the new bits even when a later step fails.
bool CSsdDevice::SetGoodCardMark(int32_t type) {
    uint8_t* second = m_SecondInfo.get();
    // Bits are only ever added here. With 01h in the block, 01h in m_GoodMarkCopy and type 2, the
    // byte becomes 01h | 02h | 01h = 03h. Outside a production run the block goes out with its
    // mark byte unchanged.
    if (m_ProductionRun) second[511] = static_cast<uint8_t>(second[511] | GoodMarkBits(type) | m_GoodMarkCopy);
    if (!RequirePageBuffer(m_PageBuffer2, "I_Q10")) {
        WriteErrorReport();
        return false;
    }
    uint8_t* block = m_PageBuffer2.Data();
    std::memcpy(block, second, kBlock);
    if (!CheckCapacityAndInfoBlock(true)) {
        ApplyStepLetter('Q');
        return false;
    }
    // A first failure of SetApKey is tolerated: after half a second it is tried once more, and
    // only the second failure ends the step.
    if (!SetApKey(true, kApKeyPauseMs)) {
        qp::SleepMs(500);
        if (!SetApKey(true, kApKeyPauseMs)) {
            ApplyStepLetter('Q');
            WriteErrorReport();
            return false;
        }
    }
    if (!m_pCommand->WriteInfoBlock(block, 0)) {
        m_ErrorCode = "I_Q10";
        m_ErrorMessage = "Issue Write Info Block Command Failed.";
        WriteErrorReport();
        return false;
    }
    qp::SleepMs(300);
    if (!SetApKey(true, kApKeyPauseMs)) {
        ApplyStepLetter('Q');
        WriteErrorReport();
        return false;
    }
    AddReportLine("GoodCard Mark OK.", 0);
    return true;
}

// Tests the marks in memory and sends no command, so the result is as fresh as the last
// ReadSecondSystemInfo. The stages are tested in a fixed order and the first missing one sets the
// message: with marks 05h, pre-test and burn-in pass while a required QC mark fails. It sets the
// error code and text but leaves the error report to the caller.
bool CSsdDevice::CheckGoodCardMarks(bool requirePreTest, bool requireQC, bool requireBurnIn, bool requirePcBurnIn) {
    const uint8_t marks = m_SecondInfo[511];
    auto missing = [&](const char* stage) {
        m_ErrorCode = "P_x02";
        m_ErrorMessage = qp::Format("Good Card Mark NOT enable(%02x), %s", marks, stage);
        return false;
    };
    if (requirePreTest && !(marks & 0x01)) return missing("NOT pass PreTest-Init stage!!");
    if (requireQC && !(marks & 0x02)) return missing("NOT pass QC stage!!");
    if (requireBurnIn && !(marks & 0x04)) return missing("NOT pass (Self_)BurnIn stage!!");
    if (requirePcBurnIn && !(marks & 0x10)) return missing("NOT pass PC BurnIn Test!!");
    if (m_TestStation == kQcStation) {
        const std::string param = ParamIniPath.Get();
        // Bit 20h is the upload mark. At the QC station a card that carries it is accepted only
        // when the RunUpLoad setting is not 0.
        if ((marks & 0x20) && fixture::ReadSettingInt("Options", "RunUpLoad", 0, param) == 0) {
            m_ErrorCode = "S_x18";
            m_ErrorMessage = "Have UpLoad Good Mark but don't set RunUpLoad on param.ini file!!";
            return false;
        }
        // Byte 510 bit 0 records an RMA test. In a production run such a card is refused at the QC
        // station unless the RMATest setting is on.
        if (fixture::ReadSettingInt("Options", "RMATest", 0, param) == 0 && m_ProductionRun &&
            (m_SecondInfo[510] & 0x01)) {
            m_ErrorCode = "S_x23";
            m_ErrorMessage = "Testing sample have do RMA Test!!";
            return false;
        }
    }
    return true;
}

// Loads the second info block into m_SecondInfo by way of a work buffer, so a failed read leaves
// the earlier m_SecondInfo in place. In a production run it also keeps the mark byte in
// m_GoodMarkCopy for SetGoodCardMark to merge.
bool CSsdDevice::ReadSecondSystemInfo() {
    // Cleared before the early return, so marks of an earlier card are not carried over when the
    // read is skipped for RDT firmware.
    m_GoodMarkCopy = 0;
    if (m_ProductionRun && m_RdtFirmware) return true;
    if (!SetApKey(true, kApKeyPauseMs)) {
        ApplyStepLetter('D');
        WriteErrorReport();
        return false;
    }
    // The signature test below looks at this buffer after a failed command. Zeroing it first means
    // a match cannot come from a block read earlier.
    std::memset(m_SecondInfoWork, 0, sizeof m_SecondInfoWork);
    if (!m_pCommand->ReadSystemInfo(m_SecondInfoWork, 0)) {
        // A read reported as failed is still accepted when the block begins with the expected
        // six-byte signature, since the data did arrive.
        if (std::memcmp(m_SecondInfoWork, "Morvek", 6) != 0) {
            m_ErrorCode = "I_D45";
            m_ErrorMessage = "Issue ReadInfoPage Command Failed!!!";
            WriteErrorReport();
            return false;
        }
        AddReportLine("Read Second SystemInfo.", 0);
    }
    std::memcpy(m_SecondInfo.get(), m_SecondInfoWork, kBlock);
    if (m_ProductionRun) {
        m_GoodMarkCopy = m_SecondInfoWork[511];
        // Keeps bits 01h and 04h only: a mark byte of 17h becomes 05h.
        if (KeepsOnlyEarlyMarks(m_TestStation)) m_GoodMarkCopy &= 0x05;
    }
    return true;
}

// Finds the temperature in the SMART data and requires a plausible value. Unlike
// DetectThermalSensor, it relies on what the drive reports about itself and does not probe for the
// part.
bool CSsdDevice::CheckThermalSensor() {
    uint8_t* smart = m_DataBuffer.get();
    std::memset(smart, 0, kBlock);
    if (!m_pCommand->SmartReadData(smart)) {
        m_ErrorCode = "I_x72";
        m_ErrorMessage = "Issue SMART_READ_DATA Command Failed";
        WriteErrorReport();
        return false;
    }
    bool found = false;
    int32_t temperature = 0;
    // The SMART attribute entries start at byte 2 and are 12 bytes long, with the ID first and the
    // raw value from the sixth byte. The bound keeps entry + 6, the last byte read, inside the
    // block: the last entry tried starts at 494.
    for (std::size_t entry = 2; entry + 6 < kBlock; entry += 12) {
        // C2h is attribute 194, the temperature. The scan does not stop at a hit, so with two such
        // entries the later one supplies the value.
        if (smart[entry] != 0xC2) continue;
        found = true;
        // Takes just the two low bytes of the raw value, where the current temperature is: 28h 00h
        // gives 40 degrees.
        temperature = static_cast<int32_t>(qp::GetLe16(smart + entry + 5));
    }
    if (!found) {
        m_ErrorCode = "M_S05";
        m_ErrorMessage = "Don't detect Thermal Sensor on device Smart !!!";
        WriteErrorReport();
        return false;
    }
    AddReportLine(qp::Format("     Got Thermal Sensor, and temperature= %d degree C", temperature), 1);
    // Both ends are allowed: 10 and 150 pass, 9 and 151 fail.
    if (temperature < 10 || temperature > 150) {
        m_ErrorCode = "M_x28";
        m_ErrorMessage = "Thermal Sensor Not working correctly !!!";
        WriteErrorReport();
        return false;
    }
    AddReportLine("Check Thermal Sensor ok.", 0);
    return true;
}

// Sends SMART RETURN STATUS and judges the drive by the LBA mid and high registers it hands back.
// The answer is in those registers and not in the command's result, so a command that succeeds can
// still carry a failing verdict.
bool CSsdDevice::CheckSmartStatus() {
    if (!m_pCommand->SmartReturnStatus()) {
        m_ErrorCode = "I_xxx";
        m_ErrorMessage = "Issue SMART_Return_Status Command Failed";
        WriteErrorReport();
        return false;
    }
    // The answer is in LBA mid and high, read where each path returns them:
    // on a SATA port the pass-through's own registers (the card-state read
    // replaces them), on a bridge the return descriptor, on a tester its record.
    uint8_t lbaMid = m_pCommand->ReturnedRegisters()[3];
    uint8_t lbaHigh = m_pCommand->ReturnedRegisters()[4];
    uint8_t state = 0;
    uint32_t cylinders = 0;
    const bool stateRead = ReadCardState(state, cylinders, false);
    // A bridge or tester hands the answer back only in that record: without
    // it (a bridge that ignores CK_COND and lacks protocol 15) the verdict is
    // unknown, and an unknown verdict must not pass the drive.
    if (!stateRead && CurrentTransportMode() != TransportMode::SataPort) {
        m_ErrorCode = "I_xxx";
        m_ErrorMessage = "Issue SMART_Return_Status Command Failed";
        WriteErrorReport();
        return false;
    }
    switch (CurrentTransportMode()) {
        case TransportMode::Bridge:
            lbaMid = m_CardState[9];
            lbaHigh = m_CardState[11];
            break;
        case TransportMode::Tester:
            lbaMid = m_CardState[10];
            lbaHigh = m_CardState[11];
            break;
        case TransportMode::SataPort:
            break;
    }
    // F4h and 2Ch are the values ATA defines for a threshold exceeded; an unaffected drive leaves
    // 4Fh and C2h. Both registers have to match before the drive is failed.
    if (lbaMid == 0xF4 && lbaHigh == 0x2C) {
        AddReportLine("[Error] The device has detected a threshold exceeded condition.", 1);
        m_ErrorCode = "F_x26";
        m_ErrorMessage = "Device can't be used, reserved block not enough, Replace Flash.";
        WriteErrorReport();
        return false;
    }
    return true;
}

// On a USB bridge only the support flag from IDENTIFY is checked. Otherwise the whole cycle runs:
// the feature is switched on in the drive, the tester's DEVSLP control is enabled, the drive must
// stop answering as ready, the control is disabled, the drive must become ready again, and the
// feature is switched off.
bool CSsdDevice::CheckDEVSLP() {
    auto identify = [this]() {
        if (CheckIdentify(0, false)) return true;
        ApplyStepLetter('W');
        WriteErrorReport();
        return false;
    };
    if (UsbBridgeMode) {
        if (!identify()) return false;
        if (!m_DevSlpSupported) {
            AddReportLine("Check DEVSLP Supported fail.", 0);
            return FailReported("T_W10", "Check DEVSLP Supported fail.");
        }
        AddReportLine("Check DEVSLP Supported Done.", 0);
        return true;
    }

    if (!m_NewTester) return FailReported("P_W19", "Tester F/W must ~v3.03 for check DEVSLP !");
    if (!identify()) return false;
    // Argument 2 disables the control and 1 enables it. Starting from disabled keeps the drive
    // reachable while its feature is being set.
    if (!m_pCommand->DevSlpIoControl(2)) return FailReported("T_W11", "     issue DEVSLP_IO_Control disable command failed !");
    if (m_ProductionRun) qp::SleepMs(2000);

    // Sends the feature command with one repeat after half a second. The result is that of the
    // last attempt.
    auto setFeature = [this](uint8_t on) {
        if (m_pCommand->DevSlpSetFeature(on)) return true;
        qp::SleepMs(500);
        return m_pCommand->DevSlpSetFeature(on);
    };
    bool enabled = false;
    // An accepted command is not taken as proof: each round reads IDENTIFY again and looks at
    // m_DevSlpEnabled. Up to ten rounds are made, 300 ms apart.
    for (int attempt = 1; attempt <= 10 && !enabled; ++attempt) {
        if (!setFeature(1)) return FailReported("T_W10", "issue DEVSLP_SET_Feature enable command failed !");
        if (!identify()) return false;
        if (m_DevSlpEnabled) {
            enabled = true;
        } else {
            AddReportLine(qp::Format("     DEVSLP_SET_Feature enable, retry_%d", attempt), 1);
            qp::SleepMs(300);
        }
    }
    if (!enabled) return FailReported("T_W10", "DEVSLP NOT enable after set feature 10 times !");
    AddReportLine("   DEVSLP_SET_Feature enable.", 1);

    if (!m_pCommand->DevSlpIoControl(1)) return FailReported("T_W11", "issue DEVSLP_IO_Control enable command failed !");
    qp::SleepMs(200);
    AddReportLine("   DEVSLP_IO_Control enable.", 1);
    qp::SleepMs(m_ProductionRun ? 4000 : 2000);

    uint8_t state = kReady;
    uint32_t cylinders = 0;
    uint64_t start = qp::TickMs();
    while (true) {
        // The test is reversed here: a failed status read or a status other than 50h is the wanted
        // sign that the drive went to sleep. Only a drive still ready after 10 seconds fails.
        if (!ReadCardState(state, cylinders, false) || state != kReady) break;
        if (SecondsToStateRead(start) > 10.0) {
            m_ErrorCode = "T_W11";
            m_ErrorMessage = qp::Format("     Device Status == 0x%02x after IO_Control Enable !", state);
            WriteErrorReport();
            return false;
        }
        qp::SleepMs(kPollMs);
    }

    if (!m_pCommand->DevSlpIoControl(2)) return FailReported("T_W11", "issue DEVSLP_IO_Control disable command failed !");
    start = qp::TickMs();
    while (true) {
        // Once the control is disabled, the drive must answer again, so a failed status read,
        // which meant success in the loop above, now ends the step.
        if (!ReadCardState(state, cylinders, true)) {
            ApplyStepLetter('W');
            return false;
        }
        if (state == kReady) break;
        if (SecondsToStateRead(start) > 10.0) {
            m_ErrorCode = "T_W11";
            m_ErrorMessage = qp::Format("     Device Status != 0x50 (0x%02x) after IO_Control disable !", state);
            WriteErrorReport();
            return false;
        }
        qp::SleepMs(kPollMs);
    }
    if (!ChkRC(2, false, false, "", nullptr)) {
        WriteErrorReport();
        return false;
    }
    AddReportLine("   DEVSLP_IO_Control disable.", 1);

    if (!setFeature(0)) return FailReported("T_W10", "issue DEVSLP_SET_Feature disable command failed !");
    qp::SleepMs(300);
    AddReportLine("   DEVSLP_SET_Feature disable", 1);
    if (!ReadCardState(state, cylinders, true)) {
        ApplyStepLetter('W');
        return false;
    }
    if (state != kReady) return FailReported("T_W10", "Device Status must= 0x50 when DEVSLP Set Feature disable !");
    AddReportLine("Check DEVSLP Done.", 0);
    return true;
}

// Follows the ATA security sequence: check the state in IDENTIFY, set a user password, prepare,
// erase with the same password, then wait and check the state again. A frozen drive is first
// released by a vendor command. The time limit and the reported duration both count from the start
// of the method, not from the erase command.
bool CSsdDevice::SecurityErase() {
    const uint64_t start = qp::TickMs();
    uint8_t identify[kBlock] = {};
    if (!m_pCommand->IdentifyDevice(identify)) return FailReported("I_U06", "Issue Identify command fail !!!");
    // Word 89 gives the drive's own estimate in units of two minutes, hence 120 seconds each. A
    // value of 10 allows 1200 seconds; 0 to 2 are raised to the minimum of 300.
    const uint32_t limitSeconds = std::max<uint32_t>(Word(identify, 89) * 120u, 300u);
    m_SecurityEraseLimitSeconds = limitSeconds;

    // Word 128 holds the security state: bit 3 frozen, bit 2 locked, bit 4 password attempts used
    // up. A frozen drive rejects the password and erase commands, so this has to be cleared first.
    if (Word(identify, 128) & 0x0008) {
        AddReportLine("     Security Frozen !!!", 1);
        if (!SetApKey(false, kApKeyPauseMs)) {
            ApplyStepLetter('U');
            WriteErrorReport();
            return false;
        }
        if (!m_pCommand->VendorUnlockFrozen()) return FailReported("I_U73", "Issue Vendor_UnLock_Forzen Command Failed !!!");
        AddReportLine("     UnLock_Forzen done.", 1);
        uint8_t again[kBlock] = {};
        if (!m_pCommand->IdentifyDevice(again)) return FailReported("I_U06", "Issue Identify command fail !!!");
        if (Word(again, 128) & 0x0008) return FailReported("P_U12", "Security Frozen again!!!");
        // The lock and attempt tests below must see the state after the release, not the one read
        // at the start. The time limit is not worked out again.
        std::memcpy(identify, again, kBlock);
        AddReportLine("     Disable Forzen ok.", 1);
    }
    if (Word(identify, 128) & 0x0004) return FailReported("P_U13", "Security Lock !!!");
    if (Word(identify, 128) & 0x0010) return FailReported("P_U14", "Security Password count expired !!!");

    // The user password of the erase: a setting of our own, all zero bytes by
    // default; never written to a report or log.
    uint8_t block[kBlock] = {};
    const std::string password =
        qp::IniReadString("Options", "SecurityErasePassword", "", 33, ParamIniPath.Get());
    // Bytes 0 and 1 are the control word; left at 0 it selects the user password in both commands
    // and a normal erase. The password fills at most bytes 2 to 33, and a shorter one is padded
    // with zeros.
    std::memcpy(block + 2, password.data(), std::min<std::size_t>(password.size(), 32));
    // Setting the password enables the security feature, which the erase relies on. The same block
    // is sent with the erase so that the two passwords match; a completed erase disables security
    // again.
    const bool set = m_pCommand->SecuritySetPassword(block);
    if (!set) {
        std::memset(block, 0, sizeof block);
        return FailReported("I_U74", "Issue SECURITY_SET_PASSWORD Command Failed !!!");
    }
    // ATA requires this command directly before SECURITY ERASE UNIT, so no other drive command may
    // be placed between the two.
    if (!m_pCommand->SecurityErasePrepare()) {
        std::memset(block, 0, sizeof block);
        return FailReported("I_U75", "Issue SECURITY_ERASE_PREPARE Command Failed !!!");
    }
    // The result is held in a variable so that the block can be cleared before a failure returns.
    const bool erased = m_pCommand->SecurityEraseUnit(block);
    std::memset(block, 0, sizeof block);
    if (!erased) return FailReported("I_U76", "Issue SECURITY_ERASE_UNIT Command Failed !!!");

    uint8_t state = 0;
    uint32_t cylinders = 0;
    while (true) {
        qp::SleepMs(kPollMs);
        if (!ReadCardState(state, cylinders, true)) {
            ApplyStepLetter('U');
            WriteErrorReport();
            return false;
        }
        // 50h ends the wait, while 51h, 00h and FFh fail at once. A different value, such as a
        // busy 80h, keeps the loop going until the limit.
        if (state == kReady) break;
        if (state == kReadyWithError) return FailReported("I_U76", "Security Erase Failed , Card State Is 0x51");
        if (state == 0x00) return FailReported("I_U76", "Security Erase Failed , Card State Is 0x00");
        if (state == 0xFF) return FailReported("I_U76", "Security Erase Failed , Card State Is 0xFF");
        if (SecondsToStateRead(start) > limitSeconds) return FailReported("I_U76", "Security Erase Timeout");
    }

    uint8_t after[kBlock] = {};
    if (!m_pCommand->IdentifyDevice(after)) return FailReported("I_U06", "After Security Erase, Issue Identify command fail!!!");
    if (Word(after, 128) & 0x0008) return FailReported("P_U12", "After Security Erase, Security Frozen again!!!");
    if (Word(after, 128) & 0x0004) return FailReported("P_U13", "After Security Erase, Security Lock !!!");
    if (Word(after, 128) & 0x0010) return FailReported("P_U14", "After Security Erase, Security Password count expired !!!");
    AddReportLine(qp::Format("Do Security Erase OK- Total take %.3f sec.", SecondsSince(start)), 0);
    return true;
}

// Sends the vendor reset and then polls as SecurityErase does, with a fixed limit of 20 seconds
// that starts after the command was accepted.
bool CSsdDevice::ResetSmart() {
    if (!SetApKey(true, kApKeyPauseMs)) {
        ApplyStepLetter('U');
        WriteErrorReport();
        return false;
    }
    if (!m_pCommand->ResetSmart()) return FailReported("I_U77", "Issue Reset_Smart Command Failed !!!");
    const uint64_t start = qp::TickMs();
    uint8_t state = 0;
    uint32_t cylinders = 0;
    while (true) {
        qp::SleepMs(kPollMs);
        if (!ReadCardState(state, cylinders, true)) {
            ApplyStepLetter('U');
            WriteErrorReport();
            return false;
        }
        if (state == kReady) return true;
        if (state == kReadyWithError) return FailReported("I_U77", "Reset_Smart Failed , Card State Is 0x51");
        if (state == 0x00) return FailReported("I_U77", "Reset_Smart Fail , Card State Is 0x00");
        if (state == 0xFF) return FailReported("I_U77", "Reset_Smart Fail , Card State Is 0xFF");
        if (SecondsToStateRead(start) > 20.0) return FailReported("I_U77", "Reset_Smart Timeout");
    }
}

// Writes random data over the test length of the controller's DRAM, then reads it back and
// compares. GetSystemInfo has to succeed first, because the DRAM size and the test length are used
// after it. The caller's progress position advances by half the range after each pass.
bool CSsdDevice::TestDDR(int32_t& progressPosition, int32_t progressRange) {
    // Reset on entry so that the outcome of an earlier run does not influence the chunk size.
    m_Usb3Transfer = 0;
    const uint64_t start = qp::TickMs();
    if (!GetSystemInfo()) {
        ApplyStepLetter('S');
        WriteErrorReport();
        return false;
    }
    const std::string param = ParamIniPath.Get();
    const int32_t ddrSize = static_cast<int32_t>(
        std::strtol(qp::Trim(qp::IniReadString("Options", "DDRSize", "32", 40, param)).c_str(), nullptr, 10));
    // The configured size, 32 when the key is missing, must equal the one the drive reports. Text
    // that is not a number reads as 0, and a negative value becomes a huge unsigned one.
    if (static_cast<uint32_t>(ddrSize) != m_DDRSize)
        return FailReported("D_S01", qp::Format("Wrong DDR Size.(Ini:%d-Get:%d)", ddrSize, static_cast<int>(m_DDRSize)));
    // 0 means that the chunk size is chosen below. The upper limit matters because the chunk is
    // built in a page buffer: 4096 sectors of 512 bytes are exactly 2 MB.
    const int32_t setChunk = fixture::ReadSettingInt("Write_Read DDR", "SC", 0, param);
    if (setChunk < 0 || static_cast<uint32_t>(setChunk) > kDdrMaxChunkSectors)
        return FailReported("D_S01", qp::Format("[Write_Read DDR] SC=%d is above the limit of %u sectors", setChunk,
                                        kDdrMaxChunkSectors));
    if (!RequirePageBuffer(m_PageBuffer1, "D_S01") || !RequirePageBuffer(m_PageBuffer2, "D_S01")) {
        WriteErrorReport();
        return false;
    }
    uint8_t* written = m_PageBuffer1.Data();
    uint8_t* read = m_PageBuffer2.Data();
    AddReportLine(qp::Format("Do SDR Write/Read Test, SDR Size= %d MB", static_cast<int>(m_DDRSize)), 1);

    if (m_TesterType > 3 && m_NewTester && m_UsbGeneration == 3) {
        std::memset(written, 0, 255 * kBlock);
        // A trial write of 255 zeroed sectors decides whether the larger transfer can be used. A
        // failure is no error: the test goes on with the smaller chunk.
        if (m_pCommand->DmaWriteDdr(written, 255, 0)) {
            m_Usb3Transfer = 1;
            AddReportLine("SATA3 Tester, enable USB3-SATA3 transfer.", 1);
        }
    }
    const uint32_t chunk = setChunk != 0 ? static_cast<uint32_t>(setChunk) : (m_Usb3Transfer ? 256u : 128u);
    std::mt19937 random(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    // One chunk of random bytes is prepared and written at each chunk address, so this buffer is
    // also the reference for the compare and must stay unchanged until the read pass ends.
    for (std::size_t i = 0; i < std::size_t(chunk) * kBlock; ++i) written[i] = static_cast<uint8_t>(random());

    // Every chunk up to the test length, the last one cut short at the length.
    const uint32_t length = m_SysInfo312;
    // Goes through the length in chunks, each split into commands of up to 128 sectors. With
    // length 300 and chunk 256, the commands cover 128 sectors at 0, 128 at 128 and 44 at 256. The
    // compare runs once per chunk, and a failure names the chunk's start, not the single command's
    // address.
    auto pass = [&](bool write) {
        for (uint32_t at = 0; at < length; at += chunk) {
            const uint32_t sectors = std::min(chunk, length - at);
            for (uint32_t done = 0; done < sectors; done += kDdrCommandSectors) {
                const uint32_t n = std::min(kDdrCommandSectors, sectors - done);
                uint8_t* buffer = (write ? written : read) + std::size_t(done) * kBlock;
                const bool ok = write ? m_pCommand->DmaWriteDdr(buffer, static_cast<uint8_t>(n), at + done)
                                      : m_pCommand->DmaReadDdr(buffer, static_cast<uint8_t>(n), at + done);
                if (!ok)
                    return FailReported(write ? "I_S30" : "I_S31",
                                qp::Format(write ? "     DMA_Write_DDR on 0x%x Failed !!" : "     DMA_Read_DDR on 0x%x Failed !!",
                                           at));
            }
            if (!write && std::memcmp(written, read, std::size_t(sectors) * kBlock) != 0)
                return FailReported("D_S02", qp::Format("     Compare DDR on 0x%x Failed", at));
        }
        progressPosition += progressRange / 2;
        ShowProgressPosition(progressPosition);
        return true;
    };
    // The write pass covers the whole length before the first read, so early chunks must hold
    // their data while the later ones are written.
    if (!pass(true) || !pass(false)) return false;

    m_StepSeconds = SecondsSince(start);
    // Here m_ErrorMessage carries the success text, so a filled message alone does not mean that a
    // step failed.
    m_ErrorMessage = qp::Format("DMA Write_Read SDR test ok, Total take %.3f sec.", m_StepSeconds);
    AddReportLine(m_ErrorMessage, 0);
    return true;
}

// Probes positions 0 to 2 until one answers, then compares the finding with the Put_Thermal_Sensor
// setting. m_ThermalSensorPosition is updated only when the two agree, and -1 stands for no
// sensor.
bool CSsdDevice::DetectThermalSensor() {
    const uint64_t start = qp::TickMs();
    AddReportLine("Detect Thermal Sensor:", 0);
    int32_t position = -1;
    for (uint8_t at = 0; at < 3 && position < 0; ++at) {
        if (!SetApKey(true, kApKeyPauseMs)) return false;
        m_pCommand->DetectThermalSensor(at);
        // Taken before the polling, because on a SATA port ReadCardState replaces the returned
        // registers.
        const uint8_t lbaLow = m_pCommand->ReturnedRegisters()[2];
        const uint64_t pollStart = qp::TickMs();
        uint8_t state = 0;
        uint32_t cylinders = 0;
        while (true) {
            if (!ReadCardState(state, cylinders, true)) {
                ApplyStepLetter('S');
                WriteErrorReport();
                return false;
            }
            // An error status or a timeout only ends the wait for this position; the loop then
            // tries the next one.
            if (state == kReady || state == kReadyWithError || SecondsToStateRead(pollStart) > 10.0) break;
            qp::SleepMs(kPollMs);
        }
        const uint8_t returnedLow = CurrentTransportMode() == TransportMode::Bridge   ? m_CardState[7]
                                    : CurrentTransportMode() == TransportMode::Tester ? m_CardState[12]
                                                                                       : lbaLow;
        // A sensor counts as found when the drive ends ready and LBA low is not 0. Both are
        // needed, since 51h can come with leftover register contents.
        if (state == kReady && returnedLow != 0) {
            position = at;
            AddReportLine("Thermal Sensor Existing.", 1);
        }
    }
    // 1 demands a sensor and 0 demands that there is none. Another value accepts either result.
    const int32_t setting = fixture::ReadSettingInt("Options", "Put_Thermal_Sensor", 0, ParamIniPath.Get());
    if (setting == 1 && position < 0) {
        m_ErrorCode = "M_S05";
        m_ErrorMessage = "Don't detect Thermal Sensor but ini file have setting.";
        WriteErrorReport();
        return false;
    }
    if (setting == 0 && position >= 0) {
        m_ErrorCode = "M_S05";
        m_ErrorMessage = "Detect Thermal Sensor but ini file don't have setting.";
        WriteErrorReport();
        return false;
    }
    m_ThermalSensorPosition = position;
    AddReportLine(qp::Format("Detect Thermal Sensor OK, Total take %.3f sec.", SecondsSince(start)), 0);
    return true;
}
