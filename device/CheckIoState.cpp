// Step A: before a station touches the drive, the fixture and the card must
// be in order: the tester suits the product, the supply has no short, the
// card powers up, is detected and gets ready, the vendor commands open, the
// idle current is within its limit and the controller runs known code.
#include <cstring>

#include "device/FixtureSettings.h"
#include "device/ReportFormat.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "transport/SsdCommand.h"
#include "transport/TesterPage.h"
#include "transport/TransportMode.h"

namespace {

constexpr uint8_t kStateReady = 0x50;
constexpr uint8_t kStateReadyError = 0x51;
constexpr uint8_t kStateBusy = 0xD0;
constexpr double kBusyLimitSeconds = 90.0;
constexpr double kReadyLimitSeconds = 10.0;  // its message says 5
constexpr int kDetectPolls = 10;
constexpr int kApKeyRounds = 10;
constexpr uint32_t kApKeyPauseMs = 300;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && qp::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The station word of the information line, by station index.
const char* StationWord(int32_t station) {
    switch (station) {
        case 2: return "RDTlog";
        case 1: case 7: case 9: return "RDTtest";
        case 3: case 4: case 8: return "MP";
        case 5: return "QC";
        default: return "";
    }
}

bool IsRdtStation(const std::string& testStation) {
    return StartsWithNoCase(testStation, "RDT") || StartsWithNoCase(testStation, "SortRDT") ||
           StartsWithNoCase(testStation, "ReRDT");
}


}  // namespace

bool CSsdDevice::CheckIOState(int32_t mode) {
    // Every failure ends here: x becomes A, the failure block, false.
    auto fail = [&]() {
        ApplyStepLetter('A');
        WriteErrorReport();
        return false;
    };
    auto failWith = [&](const char* code, std::string message) {
        m_ErrorCode = code;
        m_ErrorMessage = std::move(message);
        return fail();
    };
    const std::string param = ParamIniPath.Get();
    const bool devSlp = m_DevSlpControl != 0;
    const bool tester = CurrentTransportMode() == TransportMode::Tester;

    // 1. Start and the tester's identity.
    const uint64_t start = qp::TickMs();
    m_StepStart = start;
    CheckTesterFWVersion(true);

    // 2. The information line.
    const std::string testStation = qp::IniReadString("General Info", "TestStation", "", 11, kToolSettingPath);
    const char* stationWord = StationWord(m_TestStation);
    const bool rdtTest = std::strcmp(stationWord, "RDTtest") == 0;
    std::string ispFile =
        qp::IniReadString("Device Info", rdtTest ? "ISP_RDTBINCode" : "ISP_MPBINCode", "", 256, param);
    if (const std::size_t slash = ispFile.find_last_of('\\'); slash != std::string::npos) ispFile.erase(0, slash + 1);
    const std::string mac = qp::Trim(qp::IniReadString("PC Info", "MAC_Address", "", 20, kPcInfoFile));
    AddReportLine(qp::Format("[ Info ] MP AP: V%d.%02x%s(%s), MAC Address: %s, Tester FW: %s, ISP FW: %s, Station:%s",
                             2, 0x0A, "", "Normal", mac.c_str(), m_TesterFwVersion.c_str(), ispFile.c_str(),
                             stationWord),
                  1);

    // 3. The tester page: type.
    std::memset(m_TesterPage, 0, sizeof m_TesterPage);
    if (!m_pCommand->ReadUsbPage(m_TesterPage, kTesterPageSize))
        return failWith("T_A13", "issue ReadUSBPage command failed.");
    m_TesterVoltage = 0;
    m_TesterType = tester::TesterPageView(m_TesterPage).TesterType();
    if (const std::string typeLine = report::TesterTypeText(static_cast<uint8_t>(m_TesterType)); !typeLine.empty())
        AddReportLine(typeLine, 1);
    const bool bothRails = m_TesterType == 3 || m_TesterType == 4;

    // 4. BGA products need a tester with both rails.
    const std::string ssdSize = qp::IniReadString("Device Info", "SSD Size", "", 21, param);
    const bool bga = StartsWithNoCase(ssdSize, "BGA_NAND_uSSD");
    if (bga && !bothRails) {
        m_ErrorCode = "P_x15";  // as written: the step letter is not put in
        m_ErrorMessage = "Use Wrong SATA Tester (Must after v2.51) !!!";
        WriteErrorReport();
        return false;
    }
    m_SwitchBoard = 0;
    if (bga) {
        if (StartsWithNoCase(qp::IniReadString("Options", "DDRSize", "32", 21, param), "none")) {
            AddReportLine("BGA NAND_No_DDR", 1);
        } else {
            m_SwitchBoard = 1;
            AddReportLine("BGA NAND_with_DDR", 1);
        }
    }

    // 5. The supply rails: a short must show on a second test as well.
    if (fixture::ReadSettingInt("Options", "Skip_PowerGround_Short", 0, param) == 0) {
        if (!PowerGroundShortTest()) {
            qp::SleepMs(5000);
            if (!PowerGroundShortTest()) return fail();
        }
        AddReportLine("Power Ground Short check OK.", 0);
        qp::SleepMs(300);
    }

    // 6. Power on.
    uint8_t state = 0;
    uint32_t cylinders = 0;
    if (!SetPower(1, false, 0, devSlp)) {
        if (m_ErrorCode == "I_x24" && ReadCardState(state, cylinders, true) && state == 0x00) {
            switch (CardDetect(kDetectPolls)) {
                case 4:
                    return failWith("P_A01",
                                    qp::Format("Power Off fail , Card State Is 0x%02x(Not detected Device)", state));
                case 5: return failWith("T_A07", "Detect_Device Command-Polling Status Timeout");
                case 1:
                    m_ErrorCode = "I_x24";
                    m_ErrorMessage = qp::Format("Power On fail , Card State Is 0x%02x(Have detected Device)", state);
                    break;
                default: break;  // the card detect's own code and message
            }
        }
        return fail();
    }

    // 7. Wait out a busy drive.
    const uint64_t busySince = qp::TickMs();
    for (;;) {
        if (!ReadCardState(state, cylinders, true)) return fail();
        AddReportLine(qp::Format("*** SN=%x, CL=%x, Status= %x", m_CardState[12], m_CardState[13], state), 1);
        if (state != kStateBusy) break;
        if (m_CardState[12] == 0xAB && m_CardState[13] == 0xCD)
            return failWith("M_A31", "Device run on Self Burnin Code");
        m_StepSeconds = SecondsToStateRead(busySince);
        if (m_StepSeconds > kBusyLimitSeconds)
            return failWith("I_A46",
                            qp::Format("Card State Is 0xD0(Busy State) Timeout > 90, Status=0x%02x", state));
    }

    // 8. A card in the slot.
    switch (CardDetect(kDetectPolls)) {
        case 1: AddReportLine("Detect SSD Device insert on Tester OK.", 0); break;
        case 4:
            return failWith("P_A01", "Detect_Device Command-Non Device Inserted In Tester(IO pin NOT pull low)");
        case 5: return failWith("T_A07", "Detect_Device Command-Polling Status Timeout");
        default: return fail();
    }

    // 9. The output voltage of a tester with both rails.
    if (bothRails) {
        if (!m_pCommand->ReadUsbPage(m_TesterPage, kTesterPageSize))
            return failWith("T_A13", "issue ReadUSBPage command failed.");
        m_TesterVoltage = tester::TesterPageView(m_TesterPage).OutputVoltage();
        switch (m_TesterVoltage) {
            case 0: AddReportLine("Tester output voltage: Old F/W", 1); break;
            case 1: AddReportLine("Tester output voltage: 5V", 1); break;
            case 2: AddReportLine("Tester output voltage: 3.3V", 1); break;
            case 3: return failWith("P_A01", "Tester output voltage: Don't detect card");
            default: break;
        }
        if (StartsWithNoCase(ssdSize, "mSATA") && m_TesterVoltage == 1) {
            m_ErrorCode = "P_x16";  // as written
            m_ErrorMessage = "New SATA Tester can't use old mSATA translate Board !!!";
            WriteErrorReport();
            return false;
        }
    }

    // 10. Power cycle of card and tester.
    SetPower(0, false, 0, devSlp);
    PowerResetTester(false, devSlp);
    qp::SleepMs(300);
    if (!SetPower(1, false, 0, devSlp)) return fail();
    qp::SleepMs(1000);
    AddReportLine("Power Reset Tester & Device OK.", 0);

    // 11. A new tester (firmware 3.03 and later) reports its generations and
    // whether it switched SATA power on.
    const auto version = tester::TesterFirmwareVersion::Parse(m_TesterFwVersion);
    m_NewTester = version && version->major >= 3 && version->minor >= 3 ? 1 : 0;
    if (m_NewTester) {
        const tester::TesterPageView page(m_TesterPage);
        m_UsbGeneration = page.UsbGeneration();
        m_SataGeneration = page.SataGeneration();
        m_SataPowerOn = page.SataPowerOn();
        AddReportLine(qp::Format("     USB Gen_%d, SATA Gen_%d, SATA Power_On: %d", m_UsbGeneration,
                                 m_SataGeneration, m_SataPowerOn),
                      1);
        if (m_SataPowerOn == 0) {
            m_ErrorCode = "T_pxx";
            m_ErrorMessage = "Tester don't turn SATA Power On !!!";
            WriteErrorReport();
            return false;
        }
    }

    // 12. Wait for a ready state, opening the vendor commands on the way.
    auto twoApKeys = [&] { return SetApKey(true, kApKeyPauseMs) || SetApKey(true, kApKeyPauseMs); };
    const uint64_t readySince = qp::TickMs();
    for (bool ready = false; !ready;) {
        if (!ReadCardState(state, cylinders, true)) return fail();
        if (state == kStateReady) {
            if (!m_NewTester && !twoApKeys()) return fail();
            ready = true;
            continue;
        }
        if (state == kStateReadyError) {
            if (!twoApKeys()) {
                m_ErrorMessage = "Enable AP-Key Fail on Device State 0x51";
                return fail();
            }
        } else if (state != kStateBusy) {
            if (!PowerReset(false, false, devSlp)) return fail();
            if (!SetApKey(true, kApKeyPauseMs)) {
                m_ErrorMessage = "Enable AP-Key Fail after Unknown Device State";
                return fail();
            }
            continue;
        }
        m_StepSeconds = SecondsToStateRead(readySince);
        if (m_StepSeconds > kReadyLimitSeconds)
            return failWith("I_A46", qp::Format("Card State Is 0xD0(Busy State) Timeout > 5, Status=0x%02x", state));
    }
    AddReportLine("Check Device State OK.", 0);

    // 13. An older tester opens the vendor commands once more.
    if (!m_NewTester) {
        bool open = false;
        for (int round = 0; round < kApKeyRounds && !open; ++round) {
            open = SetApKey(true, kApKeyPauseMs);
            if (!open) qp::SleepMs(200);
        }
        if (!open) {
            m_ErrorMessage = "Enable AP-Key Failed after Check Device State OK.";
            return fail();
        }
    }

    // 14. Idle current (the check writes its own failure block).
    const bool rdtStation = IsRdtStation(testStation);
    m_CurrentLogFlag = mode == 4 || (mode == 1 && rdtStation) ? 1 : 0;
    const bool currentOk = CheckNormalCurrent(0);
    m_CurrentLogFlag = 0;
    if (!currentOk) {
        ApplyStepLetter('A');
        return false;
    }

    // 15. The running code; on a tester one full reset for a second look.
    if (!ChkRC(3, false, false, "", nullptr)) {
        if (!tester) return fail();
        PowerReset(false, false, devSlp);
        if (!ChkRC(3, false, false, "", nullptr)) return fail();
    }

    // 16. QC: the drive's serial number for the slot.
    if (mode == 4) {
        if (!CheckIdentify(0, true)) return fail();
        SlotSerialNumberTable.Set(static_cast<std::size_t>(m_SlotNo - 1), m_SerialNumber);
    }

    // 17.
    m_ScanModeWord = 0;

    // 18. Last checks, except at the first station and on RDT stations.
    if (m_TestStation != 0 && !rdtStation) {
        if (!SetApKey(false, kApKeyPauseMs)) {
            m_ErrorMessage = "issue AP-Key Failed!";
            return fail();
        }
        if (m_NewTester && !SetApKey(true, kApKeyPauseMs)) return fail();
        uint8_t identify[512] = {};
        if (!m_pCommand->IdentifyDevice(identify))
            return failWith("I_A06", "After Power On, Issue Identify command fail!!!");
        const uint16_t security = static_cast<uint16_t>(identify[256] | identify[257] << 8);
        if (security & 0x0008) return failWith("P_A12", "After Power On, Security Frozen again!!!");
        if (security & 0x0004) return failWith("P_A13", "After Power On, Security Lock !!!");
        if (security & 0x0010) return failWith("P_A14", "After Power On, Security Password count expired !!!");
    }

    // 19.
    m_StepEnd = qp::TickMs();
    m_StepSeconds = static_cast<double>(m_StepEnd - start) / 1000.0;
    AddReportLine(qp::Format("Check IO State OK- Total take %.3f sec.", m_StepSeconds), 0);
    return true;
}
