// The burn-in log reader against a simulated drive that ran the built-in
// burn-in: the burn-in pre-format's settings record goes to the drive on its
// burner code, the burner programs the RDT BIN's firmware, the drive restarts
// on the burn-in firmware and burns in, and the reader finds what the record
// asked for.
#include "badblock/BlockInfoRecord.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/Ini.h"
#include "tests/badblock/BbtStepsFixture.h"
#include "tests/support/BinFileBuilder.h"

namespace {

// Takes a simulated drive through a complete burn-in and leaves it ready for its log to be read.
// BurnedIn has to keep its order: the settings file exists before PreFormat builds the record from
// it, the firmware is programmed after that, and the wait comes last because it decides how much
// of the run is in the log. Read then fills infoOut and table, which the tests compare with the
// keys and the profile they passed in. The fixtures further down derive from this one and add logs
// and verdicts.
class BuiltInBurnInTest : public bbttest::BbtStepsTest {
protected:
    // Pre-format with the record of `rdtKeys`, program the demo RDT BIN's
    // firmware (which starts it), power-cycle and wait `waitMs` of the 9 s run.
    std::unique_ptr<CSsdDevice> BurnedIn(const std::string& rdtKeys, const std::string& profile = "",
                                         uint32_t waitMs = 10000) {
        // The keys go in last, under [RDT], so a caller can end them with another section header
        // and carry on there, as the Verdict test does.
        WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=B17A\r\nFlh_RDTBinType=7312\r\n[RDT]\r\n" + rdtKeys);
        const qtest::binfile::DemoBinFile rdtBin = qtest::binfile::DemoBinFiles().at(1);
        qtest::binfile::WriteFileBytes(Folder() / rdtBin.name, rdtBin.bytes);
        // This adds one key to param.ini, so options that a test wrote before calling BurnedIn
        // still count when the log is read.
        EXPECT_TRUE(qp::IniWriteString("Device Info", "ISP_RDTBINCode", ".\\" + rdtBin.name, ParamIniPath.Get()));
        auto device = Slot("BurnInMs = 9000\n" + profile);
        // EXPECT is used in place of ASSERT because a fatal assertion needs a function that
        // returns void. The helper therefore runs on after a failed step, and later messages may
        // just be consequences of the first.
        EXPECT_TRUE(device->GetSystemInfo()) << device->m_ErrorMessage;
        device->m_SerialNumber = "BI0001";
        EXPECT_TRUE(device->PreFormat(0, 0, 5, 0, 0, 0)) << device->m_ErrorMessage;
        EXPECT_TRUE(device->IspProgramFlash(true, false, "")) << device->m_ErrorCode << " " << device->m_ErrorMessage;
        world->Drive(1)->HardReset();
        // The default of 10,000 ms is past the end of the 9,000 ms run; 4,000 ms stops in the
        // second of three loops.
        qp::SleepMs(waitMs);
        EXPECT_TRUE(device->ChkRC(3, false, false, "", nullptr));
        // Confirms that the burn-in firmware is the one answering, as a log read from other
        // firmware would prove nothing.
        EXPECT_EQ(device->m_RdtFirmware, 1);
        return device;
    }
    bool Read(CSsdDevice& device) { return device.ReadRdtLog(false, false, 70, false, false, infoOut, &table, false); }

    uint8_t infoOut[64] = {};
    bbt::BlockInfoRecord table;
};

TEST_F(BuiltInBurnInTest, ReaderFindsTheLoopsAndTheRecord) {
    auto device = BurnedIn("Cycle=4\r\nCycle_SLC=2\r\nTemperature_Min=25\r\nTemperature_Max=75\r\n");
    ASSERT_TRUE(Read(*device)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    const std::string report = Report(1);
    // Cycle=4 and Cycle_SLC=2 come back as 2 loops and 1 fast-page loop. The three loops share the
    // 9,000 ms evenly, which gives the times 3000, 6000 and 9000 and the total of 0:00:09.
    for (const char* line : {"   RDT Flash start mark ok. \r\n", "      RDT Flash end mark ok. \r\n",
                             "   m_RDT_Loops= 2, m_RDTFastPageLoops= 1 \r\n", "   1,1,40,50,,,,,3000 \r\n",
                             "   2,2,40,50,,,,,6000 \r\n", "   3,2,40,50,,,,,9000 \r\n", "   RDT Info_RDT Loop = 2/1 \r\n",
                             "   RDT Info_CE Map    = 000F \r\n", "   RDT_MaxTemperature = 50 \r\n",
                             "   RDT_MinTemperature = 40 \r\n", "   RDT_TotalTime      = 0:00:09 \r\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line;
    EXPECT_EQ(device->m_RdtResultCode, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(infoOut), 4), "MVRT");
    // These are the temperature limits asked for in the keys, 75 and 25. The 50 and 40 in the
    // report are the values of the loop lines.
    EXPECT_EQ(infoOut[25], 75);
    EXPECT_EQ(infoOut[26], 25);
    EXPECT_EQ(infoOut[52], '1') << "the plane count as the version's third character";
}

TEST_F(BuiltInBurnInTest, WhileBurningInTheEndMarkIsMissing) {
    auto device = BurnedIn("Cycle=4\r\nCycle_SLC=2\r\n", "", 4000);   // one loop of three done
    EXPECT_FALSE(Read(*device));
    const std::string report = Report(1);
    EXPECT_NE(report.find("   RDT Flash start mark ok. \r\n"), std::string::npos);
    EXPECT_NE(report.find("Don't got RDT Flash testing end mark. (20)"), std::string::npos);
    EXPECT_NE(report.find("   1,1,40,50,,,,,3000 \r\n"), std::string::npos);
    EXPECT_EQ(report.find("   2,2,40,50,"), std::string::npos);
    // The count form of std::string is needed: a literal of zero bytes would end at its first one
    // and compare as empty.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(infoOut), 4), std::string(4, '\0'))
        << "the record comes at the end of the run";
}

TEST_F(BuiltInBurnInTest, OutcomesOfTheProfile) {
    struct Case {
        const char* name;
        std::string rdtKeys;
        std::string profile;
        const char* code;
        const char* message;
    };
    // Each profile forces one outcome. The two blocks of the first case give the number 2 in its
    // message, code 0x15 is printed in decimal as 21, and the 1:1 of the last case names CE1.
    const Case cases[] = {
        {"BadBlocksOver", "Cycle=2\r\n", "BurnInResultCode = 0x12\nFault1 = BadBlocks blocks=0:5,3:9\n", "I_T53",
         "e_RDT_RESULT_FLH_TEST_BB_OVER, Bad Block Number = 2"},
        {"SystemBlock", "Cycle=2\r\n", "BurnInResultCode = 0x15\n", "I_T54", "e_RDT_RESULT_SYS_BlK_ERROR, error code = 21"},
        {"SpecialTestFailure", "Cycle=2\r\nSpecial_Test_Cycle=100\r\nStart_Select_Block=20\r\nEnd_Select_Block=21\r\n",
         "BurnInSpecialFailures = 1:1\n", "F_T36", "RDT STL Testing failed!!! Replace above abnormal Flash.[] CE1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new drive is burned in for each case, since the profile is fixed when the slot is
        // made.
        auto device = BurnedIn(c.rdtKeys, c.profile);
        EXPECT_FALSE(Read(*device));
        EXPECT_EQ(device->m_ErrorCode, c.code);
        EXPECT_EQ(device->m_ErrorMessage, c.message);
    }
    // The special test's blocks pass below the ECC criteria on their own.
    auto device = BurnedIn("Cycle=2\r\nSpecial_Test_Cycle=100\r\nStart_Select_Block=20\r\nEnd_Select_Block=21\r\n",
                           "EccWorst = 22\n");
    // Written after the burn-in, so that just the read below runs under this option.
    WriteFile("param.ini", "[Options]\r\nSpecialTest_CheckECC=1\r\n");
    ASSERT_TRUE(Read(*device)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    // The line starts with the 100 cycles of the special test and carries the first selected
    // block, 20.
    EXPECT_NE(Report(1).find("   100,0,0,0,20,0,"), std::string::npos);
}

}  // namespace

namespace {

// The bad-block and SDR logs of the built-in burn-in, read to the end.
class BuiltInResultsTest : public BuiltInBurnInTest {
protected:
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(BuiltInResultsTest, LogsListTheTableAndTheLoopsAndTheScanChecksumAgrees) {
    WriteFile("param.ini", "[Options]\r\nScan_MaxBadPercent=10\r\nCheckBBT=1\r\n");
    // Each fault ends up as a different kind of log line: block 5 of CE 0 as a factory block,
    // block 9 of CE 1 as an erase failure and block 12 of CE 2 as a read failure, shown as 0xc.
    auto device = BurnedIn("Cycle=4\r\nCycle_SLC=2\r\n",
                           "Fault1 = BadBlocks blocks=0:5\n"
                           "Fault2 = BadBlocks blocks=1:9 category=rdt cause=erase\n"
                           "Fault3 = BadBlocks blocks=2:12 category=rdt cause=read\n"
                           "BurnInLogExtras = UnknownType RecordsAfterEnd\n");
    ASSERT_TRUE(Read(*device)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    const std::string report = Report(1);
    // The 6 for CE 0 is one factory block and five later ones: three loop marks and the unknown
    // record make un:4, and the erase record behind the end record makes E:1. A change in what is
    // counted shows up in these totals.
    for (const char* line : {"   Factory bad block,0,0,0,0,0x5,0,3,0,0,NA,NA,NA,0 \r\n",
                             "   Loop Mark,0,0,NA,NA,3,0,NA,NA,NA,NA \r\n",
                             "   Erase fail,1,0,0,0,0x9,0,3,2,0,2,Erase,0,9 \r\n",
                             "   Read uncorrectable fail,2,1,0,0,0xc,0,3,2,0,2,Post Read,0,9 \r\n",
                             "   Loop Mark,0,0,NA,NA,3,2,NA,NA,NA,NA \r\n",
                             "   [total] CE_1, CH_0, Die_0: All Bad = 1, OB = 0, RB = 1(SLCEB:0/SLCPB:0/SLCRB:0/E:1/P:0/R:0/"
                             "un:0) \r\n",
                             "   09:un_known,0,0,0,0,0x1,0,3,2,0,2,Pre read,0,9 \r\n",
                             "   [total] CE_0, CH_0, Die_0: All Bad = 6, OB = 1, RB = 5(SLCEB:0/SLCPB:0/SLCRB:0/E:1/P:0/R:0/"
                             "un:4) \r\n",
                             "   DDR Log: \r\n", "   3,2,40,SDR Test PASS,1000 \r\n",
                             "        SDR testing time= 3 seconds \r\n", "[ Success ] [end]Read RDT Log ok. \r\n"})
        EXPECT_TRUE(Has(report, line)) << line << report;
    // The read failure on CE 2 must reach the table as a count and not just the listing.
    EXPECT_EQ(table.LaterBad(2, 1, 0, 3), 1u);
    // The record behind the end record is counted, not listed.
    EXPECT_FALSE(Has(report, "Erase fail,0,0,0,0,0x2,"));
    // The parts are summed in milliseconds before the division, 12,015 / 1,000 = 12, with the
    // remainder dropped.
    EXPECT_EQ(device->m_RdtTotalSeconds, (3000u + 9000u + 15u) / 1000u);

    // The record the burn-in left agrees with the table: the MP scan's check passes.
    WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nTestStation=MP\r\n");
    // The scan works on the same device and drive as the read above, so it meets the record this
    // burn-in left behind.
    device->SetTestStation(3);
    int32_t progress = 0;
    device->ScanBadBlock(true, 0, progress, 10, false, nullptr, false);
    // The scan's return value is not used: the test claims no more than that it does not end with
    // F_T34, the code it would give for a mismatch.
    EXPECT_NE(device->m_ErrorCode, "F_T34") << device->m_ErrorMessage;
}

TEST_F(BuiltInResultsTest, BlocksOverTheEccThresholdFailInTheLastLoopAndAreMarked) {
    // The worst ECC of 30 is over the threshold of 10. That marks a block and is logged, but the
    // read as a whole still succeeds.
    auto device = BurnedIn("Cycle=2\r\nECC_threshold=10\r\nSpecial_Test_Cycle=100\r\nStart_Select_Block=20\r\n"
                           "End_Select_Block=21\r\n",
                           "EccWorst = 30\n");
    ASSERT_TRUE(Read(*device)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    const std::string report = Report(1);
    EXPECT_TRUE(Has(report, ",Post Read,30,")) << report;
    EXPECT_TRUE(Has(report, "Read correctable bit over threshold,")) << report;
    EXPECT_TRUE(Has(report, "   ECC  Mode       = 30 \r\n"));
    // The record's bad count follows the table the run marked.
    EXPECT_EQ(infoOut[9], 1);
}

// One row per verdict. The param and fdb texts are placed after an [Options] header and the
// profile after a shared first fault, so they hold bare lines and further faults start at Fault2.
struct ScenarioCase {
    const char* name;
    const char* param;      // param.ini [Options]
    const char* profile;
    const char* fdb;        // paramFDB.ini [Options]
    const char* code;
    const char* message;
};

class BuiltInScenarioTest : public BuiltInResultsTest, public testing::WithParamInterface<ScenarioCase> {};

TEST_P(BuiltInScenarioTest, Verdict) {
    const ScenarioCase& c = GetParam();
    WriteFile("param.ini", std::string("[Options]\r\n") + c.param);
    // The section header inside the keys leaves [RDT], where BurnedIn puts them, so that the row's
    // fdb keys are read from [Options].
    auto device = BurnedIn(std::string("Cycle=4\r\nCycle_SLC=2\r\n[Options]\r\n") + c.fdb,
                           std::string("Fault1 = BadBlocks blocks=1:9 category=rdt cause=erase\n") + c.profile);
    EXPECT_FALSE(Read(*device));
    EXPECT_EQ(device->m_ErrorCode, c.code);
    EXPECT_EQ(device->m_ErrorMessage, c.message);
}

// In PlaneOverTheLimit, CE 1 has five bad blocks, the shared erase failure at block 9 and four
// program failures, and exceeds the limit of 4. CE 0 stays under it with 3, so the message must
// name CE1. Fewer program failures would let the drive pass.
INSTANTIATE_TEST_SUITE_P(
    Knobs, BuiltInScenarioTest,
    testing::Values(ScenarioCase{"SlcFailureHitsTheFaaCycle", "", "BurnInSlcBlocks = 1:9\n", "Chk_FAA_SLC_Cycle=1\r\n",
                                 "F_x14", "FAA error! SLC fail(0x9) "},
                    ScenarioCase{"SdrFailed", "", "BurnInSdr = Failed\n", "", "D_T07", "[end]SDR Testing Failed, replace it."},
                    ScenarioCase{"SdrEmpty", "", "BurnInSdr = Empty\n", "", "D_T07", "[end]Don't do SDR Testing !!!"},
                    // 40 blocks per plane less 36: 4; the loop marks put 3 on CE 0.
                    ScenarioCase{"PlaneOverTheLimit", "Scan_MaxBadPercent=1\r\nMaxBBOffset=36\r\n",
                                 "Fault2 = BadBlocks blocks=1:0,1:1,1:2,1:3 category=rdt cause=program\n",
                                 "", "F_T31", "[end]RDT Testing failed!!! Replace above abnormal Flash.[] CE1"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(BuiltInResultsTest, WhileBurningInOnlyTheLoopMarksAreListed) {
    auto device = BurnedIn("Cycle=4\r\nCycle_SLC=2\r\n", "Fault1 = BadBlocks blocks=1:9 category=rdt cause=erase\n", 4000);
    EXPECT_FALSE(Read(*device));
    EXPECT_EQ(device->m_ErrorCode, "M_T24");
    const std::string report = Report(1);
    // The pieces are matched as one string: [ Fail ] follows straight after the first loop mark,
    // which shows that the erase failure on CE 1 was not listed.
    EXPECT_TRUE(Has(report, "   Loop Mark,CE,Channel,Total_loop,Loop \r\n   Loop Mark,0,0,3,0 \r\n[ Fail ]")) << report;
}

}  // namespace
