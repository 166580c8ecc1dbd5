// Step H, PreFormat: the drive's firmware formats the drive inside one long
// vendor command that carries the MP payload or the burn-in settings record;
// the verdict is the result sector read back afterwards, never the transfer
// result (a long format may outlast the host's time-out and still succeed).
// After a success a flash that needs it gets its DPS table.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/SsdDevice.h"
#include "firmware/PreFormat.h"
#include "foundation/Globals.h"
#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "transport/SsdCommand.h"

namespace {

namespace pf = preformat;

constexpr uint32_t kApKeyPauseMs = 300;
constexpr uint32_t kUnlockRetryPauseMs = 200;
constexpr uint8_t kMpType = 1;
constexpr uint8_t kRdtType = 2;
constexpr uint8_t kDpsSelector = 3;
// The DPS tables ship with the product as files of their own.
constexpr const char* kDpsTableFolder = ".\\Configuration\\System\\";

double SecondsSince(uint64_t startMs) { return double(qp::TickMs() - startMs) / 1000.0; }

}  // namespace

bool CSsdDevice::PreFormat(uint8_t mode, int32_t /*progressPosition*/, int32_t /*progressShare*/, uint8_t retest,
                           uint8_t usePolling, uint16_t ceMap) {
    const bool mpMode = mode == 1;
    AddReportLine("Do PreFormat:", 1);
    const uint64_t start = qp::TickMs();

    // The block first: a refused combination of settings sends nothing.
    uint8_t rdtRecord[pf::kRdtRecordSize];
    if (mpMode ? !BuildPreFormatPayload() : !BuildRdtSettingsRecord(rdtRecord, retest, ceMap)) return false;

    // Unlock; a refused first unlock gets a tester power reset (tester mode)
    // and one more try.
    bool commandSent = false;
    auto unlockFailed = [&](const char* message) {
        if (commandSent) m_StepSeconds = SecondsSince(start);
        ApplyStepLetter('H');
        m_ErrorMessage = message;
        WriteErrorReport();
        return false;
    };
    if (!SetApKey(true, kApKeyPauseMs)) {
        if (!UsbBridgeMode) PowerResetTester(false, m_DevSlpControl != 0);
        qp::SleepMs(kUnlockRetryPauseMs);
        if (!SetApKey(true, kApKeyPauseMs)) return unlockFailed("Issue AP_Key Failed before PreFormat !!!");
    }

    // The format runs inside this command; its transfer result is noted, not judged.
    commandSent = true;
    if (!Command().PreFormat(mpMode ? m_DataBuffer.get() : rdtRecord, mpMode ? kMpType : kRdtType, usePolling != 0))
        AddReportLine(qp::Format("     - PreFormat command transfer failed, OS LastError : [ %u ]",
                                 unsigned(Command().LastError())),
                      1);

    if (!SetApKey(true, kApKeyPauseMs)) return unlockFailed("Issue AP_Key Failed before Read PreFormat fail result !!!");
    std::memset(m_ResultSector, 0, sizeof m_ResultSector);
    Command().GetPreFormatResult(m_ResultSector);
    const uint8_t code = m_ResultSector[0];
    AddReportLine(qp::Format("     - PreFormat ResultCode:%d", code), 1);

    if (code != pf::kResultSuccess) {
        m_ErrorMessage = mpMode ? "Issue PreFormat-WriteInfoBlock Command Failed !!!" : "Issue PreFormat RDT Command Failed !!!";
        m_StepSeconds = SecondsSince(start);
        AddReportLine(qp::Format("     - Total take %.3f sec.", m_StepSeconds), 1);
        m_ErrorCode = "F_H07";
        for (int index = 0; index < 2; ++index) {
            const uint32_t address = qp::GetLe32(m_ResultSector + 8 + 4 * index);
            if (address == pf::kNoFailAddress) continue;
            const pf::FailAddress a =
                pf::DecodeFailAddress(address, m_ResultSector[2], m_ResultSector[3], m_ResultSector[4], m_ResultSector[5]);
            AddReportLine(qp::Format("     - PreFormat fail addr: index=%d, CE=%d, Die=%d, Block=%d, Page=%d", index,
                                     int(a.ce), int(a.die), int(a.block), int(a.page)),
                          1);
        }
        const uint32_t failCes = qp::GetLe16(m_ResultSector + 6);
        std::string ceList;
        for (int bit = 0; bit < 16; ++bit)
            if (failCes >> bit & 1) ceList += qp::Format("%d, ", bit);
        m_FailLabelFlag = 1;
        m_FailLabelText = qp::Format("Err Code: %d*Fail CE: %s", code, ceList.c_str());
        if (mpMode) m_PreFormatResultCode = code;
        WriteErrorReport();
        return false;
    }

    m_StepSeconds = SecondsSince(start);
    AddReportLine(qp::Format(mpMode ? "PreFormat-WriteInfo process OK.- Total take %.3f sec."
                                    : "PreFormat process OK.- Total take %.3f sec.",
                             m_StepSeconds),
                  0);

    // The DPS table, for a firmware that takes one and a flash that needs it.
    if (qp::IniReadInt("Options", "skip_write_DPSTable", 0, ParamIniPath.Get()) != 0 || !m_DpsTableFlag) return true;
    std::memset(m_DataBuffer.get(), 0, pf::kDpsTableSize);
    const std::optional<std::string_view> table = pf::ChooseDpsTable(m_CellTLC != 0, m_CellMLC != 0, m_DieSizeCode);
    if (!table) return true;
    const std::string path = std::string(kDpsTableFolder) + std::string(*table) + ".bin";
    std::ifstream file(qp::MapPath(path), std::ios::binary);
    const bool opened = file.is_open();
    const std::vector<char> bytes = opened ? std::vector<char>(std::istreambuf_iterator<char>(file), {}) : std::vector<char>();
    if (!opened || bytes.size() != pf::kDpsTableSize) {
        m_StepSeconds = SecondsSince(start);
        Fail("I_H10", qp::Format("DPS Table File %s missing or not 2048 bytes !!!", path.c_str()));
        WriteErrorReport();
        return false;
    }
    std::memcpy(m_DataBuffer.get(), bytes.data(), pf::kDpsTableSize);
    if (const std::string wrong = pf::CheckDpsTable(*table, m_DataBuffer.get()); !wrong.empty()) {
        m_StepSeconds = SecondsSince(start);
        Fail("I_H10", qp::Format("DPS Table File %s is not the %s table (%s) !!!", path.c_str(),
                                 std::string(*table).c_str(), wrong.c_str()));
        WriteErrorReport();
        return false;
    }
    if (!SetApKey(true, kApKeyPauseMs)) return unlockFailed("Issue AP_Key Failed before PreFormat !!!");
    if (!Command().WriteInfoBlock(m_DataBuffer.get(), kDpsSelector)) {
        m_StepSeconds = SecondsSince(start);
        Fail("I_H10", "Issue Write Info Block Command Fail(DPS Table)");
        WriteErrorReport();
        return false;
    }
    AddReportLine(qp::Format("Write DPS Table: %s done.", std::string(*table).c_str()), 1);
    return true;
}
