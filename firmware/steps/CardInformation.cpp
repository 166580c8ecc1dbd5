// The card information for the settings pages: power the sample drive when
// asked, open the vendor commands, make sure the controller runs code that
// answers flash-ID queries (burner code loaded from the MP BIN file, a drive
// on its flash firmware forced back to boot code first), then read and check
// the flash IDs. The operator sees failures in message boxes.
#include <cstring>
#include <string>

#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/OperatorMessage.h"
#include "transport/SsdCommand.h"
#include "transport/TesterPage.h"

namespace {

constexpr int32_t kApKeyTries = 30;
constexpr uint32_t kApKeyPauseMs = 300;
constexpr uint32_t kApKeyRetrySleepMs = 200;
constexpr uint32_t kAfterForceSleepMs = 200;
constexpr uint8_t kStateReady = 0x50;
constexpr int32_t kClassifyOnly = 3;
constexpr int32_t kExpectBootCode = 0;

// The stations whose drives arrive on their flash firmware and are forced
// back to boot code (not the EraseAll station, 0).
bool ForcesFlashCodeToBoot(int32_t station) {
    switch (station) {
        case 1: case 3: case 4: case 7: case 8: case 9: return true;
        default: return false;
    }
}

bool Box(const std::string& text) {
    qp::ShowOperatorMessage(text);
    return false;
}

}  // namespace

bool CSsdDevice::GetCardInformation(bool powerUp, bool disableDevSlp, const std::string& fwName,
                                    bool burnerByFlashId) {
    m_BootMode = 0;
    m_mCodeMode = 0;
    m_ROMMode = 0;
    m_TesterType = 0;
    m_TesterVoltage = 0;
    const bool testerMode = UsbBridgeMode.load() == 0;

    if (powerUp && testerMode) {
        if (!SetPower(1, false, 0, disableDevSlp)) return false;
        std::memset(m_TesterPage, 0, sizeof m_TesterPage);
        if (!m_pCommand->ReadUsbPage(m_TesterPage, kTesterPageSize)) {
            Fail("T_A13", "issue ReadUSBPage command failed.");
            WriteErrorReport();
            return false;
        }
        const tester::TesterPageView page(m_TesterPage);
        m_TesterType = page.TesterType();
        if (m_TesterType == 3 || m_TesterType == 4) m_TesterVoltage = page.OutputVoltage();
        if (!PowerReset(false, false, disableDevSlp)) return false;

        uint8_t state = 0;
        uint32_t cylinders = 0;
        if (!ReadCardState(state, cylinders, true)) {
            ApplyStepLetter('A');
            WriteErrorReport();
            return false;
        }
        if (state != kStateReady) return false;
        if (m_CardState[12] == 0xAB && m_CardState[13] == 0xCD) {
            SetPower(0, false, 0, disableDevSlp);
            return Fail("M_A31", "Device run on Self Burnin Code");
        }
        bool unlocked = false;
        for (int32_t i = 0; i < kApKeyTries && !unlocked; ++i) {
            unlocked = SetApKey(true, kApKeyPauseMs);
            if (!unlocked) qp::SleepMs(kApKeyRetrySleepMs);
        }
        if (!unlocked) return Box("Issue AP-Key 30 times failed !!!\r\nSSD NOT ready !!!");
    }

    if (!ChkRC(kClassifyOnly, false, false, fwName, nullptr)) return Box("Check FW version Failed !!!");

    const auto loadBurner = [&] {
        if (IspProgramPramFromFile(m_BinFilePath, burnerByFlashId)) return true;
        return Box(qp::Format("ISP Failed.\r\n %s", m_BinFilePath.c_str()));
    };
    if (m_BootMode) {
        if (m_ProductionRun && !loadBurner()) return false;
    } else if (ForcesFlashCodeToBoot(m_TestStation) && m_ROMMode && m_ProductionRun) {
        CheckIdentify(0, false);  // only refreshes the firmware revision; its result does not count
        // A revision shorter than five characters has no burn-in mark.
        if (m_FirmwareRevision.size() >= 5 && m_FirmwareRevision[4] == 'A' && !GetSystemInfo()) {
            ApplyStepLetter('D');
            WriteErrorReport();
            return false;
        }
        if (!m_KeepFirmware) {
            if (!ForceToBootCode()) return Box("Force To Boot Code Failed !!!");
            qp::SleepMs(kAfterForceSleepMs);
            if (!ChkRC(kExpectBootCode, false, false, fwName, nullptr)) return Box("NOT running on Boot Code !!!");
            if (!loadBurner()) return false;
        }
    }

    if (!m_ProductionRun || !CheckFlashID(false, false, false, true))
        return Box("GetCardInfomation Failed !!!\r\n");
    if (testerMode && !SetPower(0, false, 0, disableDevSlp)) return false;
    return true;
}
