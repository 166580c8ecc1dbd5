// The burn-in log reader against a simulated drive that ran the built-in
// burn-in: the burn-in pre-format's settings record goes to the drive on its
// burner code, the drive restarts on the burn-in firmware and burns in, and
// the reader finds what the record asked for.
#include "badblock/BlockInfoRecord.h"
#include "platform/Clock.h"
#include "tests/badblock/BbtStepsFixture.h"

namespace {

class BuiltInBurnInTest : public bbttest::BbtStepsTest {
protected:
    // Pre-format with the record of `rdtKeys`, restart on the burn-in
    // firmware and wait `waitMs` of the 9 s run.
    std::unique_ptr<CSsdDevice> BurnedIn(const std::string& rdtKeys, const std::string& profile = "",
                                         uint32_t waitMs = 10000) {
        WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=B17A\r\n[RDT]\r\n" + rdtKeys);
        auto device = Slot("FlashImage = BurnIn\nBurnInMs = 9000\n" + profile);
        EXPECT_TRUE(device->GetSystemInfo()) << device->m_ErrorMessage;
        device->m_SerialNumber = "BI0001";
        EXPECT_TRUE(device->PreFormat(0, 0, 5, 0, 0, 0)) << device->m_ErrorMessage;
        world->Drive(1)->HardReset();
        qp::SleepMs(waitMs);
        EXPECT_TRUE(device->ChkRC(3, false, false, "", nullptr));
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
    for (const char* line : {"   RDT Flash start mark ok. \r\n", "      RDT Flash end mark ok. \r\n",
                             "   m_RDT_Loops= 2, m_RDTFastPageLoops= 1 \r\n", "   1,1,40,50,,,,,3000 \r\n",
                             "   2,2,40,50,,,,,6000 \r\n", "   3,2,40,50,,,,,9000 \r\n", "   RDT Info_RDT Loop = 2/1 \r\n",
                             "   RDT Info_CE Map    = 000F \r\n", "   RDT_MaxTemperature = 50 \r\n",
                             "   RDT_MinTemperature = 40 \r\n", "   RDT_TotalTime      = 0:00:09 \r\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line;
    EXPECT_EQ(device->m_RdtResultCode, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(infoOut), 4), "MVRT");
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
    const Case cases[] = {
        {"BadBlocksOver", "Cycle=2\r\n", "BurnInResultCode = 0x12\nFault1 = BadBlocks blocks=0:5,3:9\n", "I_T53",
         "e_RDT_RESULT_FLH_TEST_BB_OVER, Bad Block Number = 2"},
        {"SystemBlock", "Cycle=2\r\n", "BurnInResultCode = 0x15\n", "I_T54", "e_RDT_RESULT_SYS_BlK_ERROR, error code = 21"},
        {"SpecialTestFailure", "Cycle=2\r\nSpecial_Test_Cycle=100\r\nStart_Select_Block=20\r\nEnd_Select_Block=21\r\n",
         "BurnInSpecialFailures = 1:1\n", "F_T36", "RDT STL Testing failed!!! Replace above abnormal Flash.[] CE1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = BurnedIn(c.rdtKeys, c.profile);
        EXPECT_FALSE(Read(*device));
        EXPECT_EQ(device->m_ErrorCode, c.code);
        EXPECT_EQ(device->m_ErrorMessage, c.message);
    }
    // The special test's blocks pass below the ECC criteria on their own.
    auto device = BurnedIn("Cycle=2\r\nSpecial_Test_Cycle=100\r\nStart_Select_Block=20\r\nEnd_Select_Block=21\r\n",
                           "EccWorst = 22\n");
    WriteFile("param.ini", "[Options]\r\nSpecialTest_CheckECC=1\r\n");
    ASSERT_TRUE(Read(*device)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    EXPECT_NE(Report(1).find("   100,0,0,0,20,0,"), std::string::npos);
}

}  // namespace
