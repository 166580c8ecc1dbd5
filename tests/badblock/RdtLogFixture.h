#pragma once
// A simulated drive that runs the burn-in firmware with fixture logs written
// by the test-side generator: the temperature/time log (with the RDT
// information record), the special-test, bad-block and SDR logs.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "badblock/BlockInfoRecord.h"
#include "tests/badblock/BbtStepsFixture.h"
#include "tests/support/RdtLogBuilder.h"

namespace rdttest {

using qtest::AddTemperatureRecord;

class RdtLogTest : public bbttest::BbtStepsTest {
protected:
    void SetUp() override {
        BbtStepsTest::SetUp();
        info.ceBitMap = 0x000F;
        info.tlcLoop = 2;
        info.slcLoop = 1;
        info.totalSeconds = 3725;
        info.maxTemperature = 70;
        info.minTemperature = 30;
        info.temperature = 45;
        info.fwVersion = "V12x";
        AddTemperatureRecord(temperature, 0, 0, 1, 8);   // sensor 1: 40
        AddTemperatureRecord(temperature, 0, 0, 2, 9);   // sensor 2: 50
        AddTemperatureRecord(temperature, 1, 2, 15, 0, 60000);
        AddTemperatureRecord(temperature, 0, 0, 4, 10);
        AddTemperatureRecord(temperature, 2, 3, 15, 0, 125000);
        qtest::AddTemperatureEnd(temperature);
    }
    // A bridge slot whose drive runs the burn-in firmware with the logs.
    std::unique_ptr<CSsdDevice> BurnInSlot(const std::string& extra = "", const char* status = "0x30") {
        auto log = temperature;
        if (withInfo) qtest::AddRdtInfo(log, qtest::MakeRdtInfo(info));
        qtest::WriteBinaryFile(Abs("temperature.bin"), log);
        std::string keys = std::string("RunningCode = BurnIn\nFlashImage = BurnIn\nBurnInStatus = ") + status +
                           "\nRdtTemperatureLog = " + Abs("temperature.bin") + "\n";
        if (!special.empty()) {
            qtest::WriteBinaryFile(Abs("special.bin"), special);
            keys += "RdtSpecialLog = " + Abs("special.bin") + "\n";
        }
        if (!badBlock.empty()) {
            qtest::WriteBinaryFile(Abs("badblock.bin"), badBlock);
            keys += "RdtBadBlockLog = " + Abs("badblock.bin") + "\n";
        }
        if (!sdr.empty()) {
            qtest::WriteBinaryFile(Abs("sdr.bin"), sdr);
            keys += "RdtSdrLog = " + Abs("sdr.bin") + "\n";
        }
        auto device = RdtSlot(keys + extra);
        EXPECT_TRUE(device->ChkRC(3, false, false, "", nullptr));
        return device;
    }
    // A bridge slot whose report has begun; its drive runs the normal
    // firmware unless `extra` names another code.
    std::unique_ptr<CSsdDevice> RdtSlot(const std::string& extra = "") {
        auto device = BridgeSlot(extra);
        device->AddReportLine("START", 0);
        return device;
    }
    static std::string Abs(const std::string& name) { return (std::filesystem::current_path() / name).string(); }
    bool Read(CSsdDevice& device, bool csv = false, bool onlyDram = false) {
        return device.ReadRdtLog(csv, false, 70, onlyDram, false, infoOut, &table, false);
    }
    // The report from the reader's first line on.
    std::string ReportFrom(const std::string& first) {
        const std::string text = Report(1);
        const auto at = text.find(first);
        return at == std::string::npos ? "" : text.substr(at);
    }

    std::vector<uint8_t> temperature;
    std::vector<uint8_t> special;
    std::vector<uint8_t> badBlock;   // bad-block log (21h/50h)
    std::vector<uint8_t> sdr;        // SDR log (21h/52h)
    qtest::RdtInfoFields info;
    bool withInfo = true;
    uint8_t infoOut[64] = {};
    bbt::BlockInfoRecord table;
};

}  // namespace rdttest
