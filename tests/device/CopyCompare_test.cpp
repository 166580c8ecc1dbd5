// Copy-compare, PIO copy-compare, burn-in and standby against a simulated
// drive behind a USB bridge: the step's result and report, and what reached
// the drive (commands, LBAs, the data left on the medium).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/DataPattern.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "tests/device/FixtureWorld.h"

namespace {

// One data command as the drive received it.
struct DataCommand {
    uint8_t command = 0;
    uint64_t lba = 0;
    // Length of the host's request, not the sector count in the command block, so a command that
    // moved no data shows 0 here.
    uint32_t bytes = 0;
};

// The codes are WRITE DMA, WRITE DMA EXT, WRITE SECTORS and WRITE SECTORS EXT, that is 28-bit and
// 48-bit DMA, then 28-bit and 48-bit PIO. IsRead lists its codes in the same order.
bool IsWrite(uint8_t command) { return command == 0xCA || command == 0x35 || command == 0x30 || command == 0x34; }
bool IsRead(uint8_t command) { return command == 0xC8 || command == 0x25 || command == 0x20 || command == 0x24; }

class CopyCompareTest : public devtest::FixtureWorldTest {
protected:
    void TearDown() override {
        // Reset here and not at the end of a test that fixes the seed: a failed ASSERT leaves the
        // test body early, and the seed would carry over into the next test.
        device::pattern::SetSeedForTesting(std::nullopt);
        FixtureWorldTest::TearDown();
    }

    // A drive behind a bridge, `sectors` large, with the report started.
    std::unique_ptr<CSsdDevice> Drive(const std::string& extra = "", uint64_t sectors = 234441648,
                                      uint32_t physicalMb = 0x8000) {
        auto device = BridgeSlot("CapacitySectors = " + std::to_string(sectors) + "\n" + extra);
        // Set apart from the sector count, because the number of transfers follows this size while
        // the place of area 2 follows the sectors. A test can change one and keep the other.
        device->m_PhysicalSize = physicalMb;
        device->AddReportLine("START", 0);
        return device;
    }

    // The data commands in order, decoded from the ATA pass-through blocks.
    std::vector<DataCommand> DataCommands() const {
        std::vector<DataCommand> out;
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* c = call.request.cdb;
            DataCommand d;
            // 85h is ATA PASS-THROUGH (16). Its LBA bytes alternate between the low and the high
            // half: LBA 12345678h has 78h, 56h and 34h in bytes 8, 10 and 12, and 12h in byte 7.
            if (c[0] == 0x85) {
                d.command = c[14];
                const bool ext = (c[1] & 1) != 0;
                d.lba = uint64_t(c[8]) | uint64_t(c[10]) << 8 | uint64_t(c[12]) << 16;
                if (ext) {
                    d.lba |= uint64_t(c[7]) << 24 | uint64_t(c[9]) << 32 | uint64_t(c[11]) << 40;
                } else {
                    // A 28-bit command has no high half; bits 24 to 27 travel in the low nibble of
                    // the device byte. The upper nibble holds flags and must be masked off.
                    d.lba |= uint64_t(c[13] & 0x0F) << 24;
                }
            } else if (c[0] == 0xA1) {
                // A1h is ATA PASS-THROUGH (12), which has room for 28-bit commands alone, so the
                // top four LBA bits are again in the device byte.
                d.command = c[9];
                d.lba = uint64_t(c[5]) | uint64_t(c[6]) << 8 | uint64_t(c[7]) << 16 | uint64_t(c[8] & 0x0F) << 24;
            } else {
                continue;
            }
            // Leaves out identify, flush, standby and the like, so that tests can index and count
            // the list as test data traffic.
            if (!IsWrite(d.command) && !IsRead(d.command)) continue;
            d.bytes = call.request.length;
            out.push_back(d);
        }
        return out;
    }
    std::vector<DataCommand> Writes() const {
        std::vector<DataCommand> out;
        for (const auto& d : DataCommands())
            if (IsWrite(d.command)) out.push_back(d);
        return out;
    }
    int CountAta(uint8_t command) const {
        int n = 0;
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* c = call.request.cdb;
            // A call has one operation code, so at most one of the two forms matches and it adds 0
            // or 1.
            n += (c[0] == 0x85 && c[14] == command) || (c[0] == 0xA1 && c[9] == command);
        }
        return n;
    }
    // Asks the simulated drive itself instead of the device under test, so the result is what the
    // medium holds and not what the step believes it wrote. The sector count must fit the 16 bits
    // of the command.
    std::vector<uint8_t> Medium(uint64_t lba, uint32_t sectors) const {
        std::vector<uint8_t> data(std::size_t(sectors) * 512);
        sim::AtaInput in;
        in.command = 0x25;  // READ DMA EXT, as a host would read it
        in.ext = true;
        in.count = static_cast<uint16_t>(sectors);
        in.lba = lba;
        in.device = 0x40;
        const sim::AtaOutput out = world->Drive(1)->Execute(in, sim::DataPhase::In, data.data(), uint32_t(data.size()));
        // 50h is ready and seek complete without the error bit. EXPECT is used because ASSERT
        // can't stand in a function that returns a value.
        EXPECT_EQ(out.status, 0x50);
        return data;
    }
    void Param(const std::string& text) { WriteFile("param.ini", text); }

    // Passed by reference to the steps, which add their share to it. A loop that checks the value
    // has to set it back to 0 for each round.
    int32_t progress = 0;
};

// 251658240 sectors, somewhat below the 10000000h sectors that 28 bits can address.
constexpr uint64_t kBoundary = 0xF000000;

// 8000h MB is the last size with 100 transfers per area; one MB more gives 200.
TEST_F(CopyCompareTest, TransfersPerAreaFollowTheCapacity) {
    for (const auto& [physical, transfers] : {std::pair<uint32_t, int>{0x8000, 100}, {0x8001, 200}}) {
        // Without this the second round would count the first round's reads and flush as well.
        backend->Clear();
        auto device = Drive("", 234441648, physical);
        progress = 0;
        ASSERT_TRUE(device->CopyCompareTest(progress, 5)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
        int reads = 0;
        for (const auto& d : DataCommands()) reads += IsRead(d.command);
        // Each of the two areas is read back once, one command per transfer: 200 reads for 100
        // transfers.
        EXPECT_EQ(reads, 2 * transfers) << physical;
        // Area 2 starts 20 transfers further from the end than it is long. With 100 transfers that
        // is 234441648 - 120 * 128 = 234426288, and 2560 sectors behind it stay unused.
        const uint64_t area2 = 234441648 - uint64_t(transfers + 20) * 128;
        const std::string report = Report(1);
        EXPECT_NE(report.find(qp::Format("Area2: start LBA=0x%x, End LBA= 0x%x", uint32_t(area2),
                                         uint32_t(area2 + uint64_t(transfers) * 128))),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("Copy-Compare Test OK- Total take"), std::string::npos);
        // The step was given 5, and the result fits four phases that each add 5 / 4 = 1 in whole
        // numbers, so the last unit is never reached.
        EXPECT_EQ(progress, 4);
        EXPECT_EQ(CountAta(0xE7), 1);
        // Everything written was cleared again.
        EXPECT_EQ(Medium(0, 128), std::vector<uint8_t>(128 * 512, 0));
        EXPECT_EQ(Medium(area2, 128), std::vector<uint8_t>(128 * 512, 0));
    }
}

TEST_F(CopyCompareTest, FlippedByteInAreaTwoFailsAtItsChunkAndLeavesItUncleared) {
    const uint64_t area2 = 234441648 - uint64_t(100 + 20) * 128;
    // The sixth chunk of area 2. The fault sits in its fourth sector, yet the message has to name
    // the first LBA of the chunk, because the compare works on whole chunks.
    const uint64_t badChunk = area2 + 5 * 128;
    // A fixed seed lets the test rebuild the pattern below. The step has to draw its data from the
    // same generator with this seed.
    device::pattern::SetSeedForTesting(0x1234);
    auto device = Drive("Fault1 = FlipByte lba=" + std::to_string(badChunk + 3) + " offset=7 times=1\n");
    EXPECT_FALSE(device->CopyCompareTest(progress, 5));
    EXPECT_EQ(device->m_ErrorCode, "F_K19");
    EXPECT_EQ(device->m_ErrorMessage, qp::Format("Compare Data In UDMA Mode Failed,LBA=0x%08x", uint32_t(badChunk)));
    std::vector<uint8_t> pattern(128 * 512);
    // One buffer is enough for both chunks checked below: the step writes the same 128 sectors of
    // pattern to every chunk.
    device::pattern::FillRandom(pattern.data(), pattern.size(), 0x1234);
    EXPECT_EQ(Medium(badChunk, 128), pattern);                            // not cleared
    EXPECT_EQ(Medium(badChunk - 128, 128), std::vector<uint8_t>(128 * 512, 0));  // the chunk before was
    EXPECT_EQ(Medium(badChunk + 128, 128), pattern);                      // nothing after it was read
    // The failure ends the step before its closing flush.
    EXPECT_EQ(CountAta(0xE7), 0);
    EXPECT_NE(Report(1).find("Compare Data In UDMA Mode Failed"), std::string::npos);
}

// With 48-bit commands off, nothing at or above F000000h reaches a drive
// larger than that, and every command is a 28-bit one.
TEST_F(CopyCompareTest, Disable48BitKeepsBothCopyComparesBelowTheBoundary) {
    Param("[Options]\r\nDisable48BitCommand=1\r\n");
    for (bool pio : {false, true}) {
        // The second round accepts PIO codes alone, so DMA commands left over from the first would
        // fail it.
        backend->Clear();
        // 4096 sectors more than 28 bits can address, so the usual place of area 2 near the end of
        // the drive is out of reach for 28-bit commands.
        auto device = Drive("", 0x10000000 + 4096, 0x80000);
        ASSERT_TRUE(pio ? device->CopyCompareTestPIO(progress, 40) : device->CopyCompareTest(progress, 5))
            << device->m_ErrorCode << " " << device->m_ErrorMessage;
        const auto commands = DataCommands();
        ASSERT_FALSE(commands.empty());
        for (const auto& d : commands) {
            // The sum is the first LBA after the transfer, so it may equal the boundary but not
            // pass it.
            EXPECT_LE(d.lba + d.bytes / 512, kBoundary) << std::hex << d.lba;
            EXPECT_TRUE(pio ? (d.command == 0x30 || d.command == 0x20) : (d.command == 0xCA || d.command == 0xC8))
                << std::hex << int(d.command);
        }
        // Area 2 was moved to end right below the boundary.
        if (!pio) {
            // The upper limit alone would also hold if area 2 had been dropped or put at the start
            // of the drive. This demands that the last command lies within 128000 sectors below
            // the boundary.
            EXPECT_GT(commands.back().lba, kBoundary - 1000 * 128);
        }
    }
}

TEST_F(CopyCompareTest, BurnInLeavesEachLoopsPatternAndKeepsBelowTheBoundary) {
    // No clear writes (BGA product): the medium keeps what the last loop wrote.
    Param("[Options]\r\nDisable48BitCommand=1\r\n[Device Info]\r\nSSD Size=bga_nand_ussd 256\r\n");
    auto device = Drive("", 0x10000000 + 4096, 0x80000);
    const float capacity = 1.0f / 1024.0f;  // 2048 sectors: 16 whole chunks
    // `true` takes the amount as gigabytes, where the percent test below passes false; the last
    // argument is the number of loops.
    ASSERT_TRUE(device->WriteReadBurnIn(progress, 40, capacity, true, 3)) << device->m_ErrorMessage;
    const uint64_t first = kBoundary - 2048;
    EXPECT_EQ(Medium(first, 2048), std::vector<uint8_t>(2048 * 512, 0x10));
    // The sector just before the range is still blank, so the burn-in did not start too early.
    EXPECT_EQ(Medium(first - 1, 1), std::vector<uint8_t>(512, 0));
    int writes = 0;
    for (const auto& d : DataCommands()) {
        EXPECT_GE(d.lba, first);
        EXPECT_LE(d.lba + d.bytes / 512, kBoundary);
        writes += IsWrite(d.command);
    }
    EXPECT_EQ(writes, 3 * 16);  // the 16th chunk of each pass through the remainder step
    const std::string report = Report(1);
    // Loops are numbered from 0, so Loop-2 is the third and last. The capacity 1 / 1024 =
    // 0.0009765625 is printed with six decimals as 0.000977.
    for (const char* line : {"Loop-0:", "Loop-2:", "Do Write-Read BurnIn Test, Loop=3, Capacity=0.000977 GB",
                             "StartLBA= efff800, EndLBA= f000000"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    // Whole-number shares again: 40 / 9 is 4, and nine of them make 36, not 40.
    EXPECT_EQ(progress, 40 / 9 * 9);
}

TEST_F(CopyCompareTest, BurnInByPercentClearsTheLastPartOfTheDrive) {
    auto device = Drive("", 100000);
    // One percent of 100000 sectors is 1000, so the range starts at 99000. It is no multiple of
    // 128: seven chunks leave a rest of 104 sectors, which has to be cleared too.
    ASSERT_TRUE(device->WriteReadBurnIn(progress, 5, 1.0f, false, 1));
    const std::string report = Report(1);
    EXPECT_NE(report.find("Do Write-Read BurnIn Test, Loop=1, Percent=1.000000 %"), std::string::npos) << report;
    // The loop headings are left out when there is a single loop.
    EXPECT_EQ(report.find("Loop-0:"), std::string::npos);
    EXPECT_EQ(DataCommands().front().lba, 99000u);
    EXPECT_EQ(Medium(99000, 1000), std::vector<uint8_t>(1000 * 512, 0));
}

struct RefusalCase {
    const char* name;
    std::string param;
    std::string patternFile;  // written as .\pattern.bin when not empty
    // npos creates no file at all, while 0 creates an empty one; the two lead to different error
    // codes.
    std::size_t patternSize;
    const char* code;
    const char* message;
};

class CopyCompareRefusalTest : public CopyCompareTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CopyCompareRefusalTest, FailsBeforeAnyTestData) {
    const RefusalCase& c = GetParam();
    Param(c.param);
    if (c.patternSize != std::string::npos) WriteFile("pattern.bin", std::string(c.patternSize, 'P'));
    auto device = Drive();
    EXPECT_FALSE(device->CopyCompareTest(progress, 5));
    EXPECT_EQ(device->m_ErrorCode, c.code);
    EXPECT_EQ(device->m_ErrorMessage, c.message);
    EXPECT_TRUE(DataCommands().empty());
    EXPECT_NE(Report(1).find(c.message), std::string::npos);
}

// The limits are tried one step above: 2097153 bytes against 2 MB, 4097 sectors against 4096 * 512
// = 2 MB, and 257 against the 256 sectors that the 8-bit count of a 28-bit command can express. A
// new name must be unique and made of letters, digits or underscores, since it becomes part of the
// test's name.
const RefusalCase kRefusals[] = {
    {"EmptyPatternFile", "[RD Debug]\r\nWR Pattern File=pattern.bin\r\n", "", 0, "S_K04",
     "Read MP BIN File fail: Byte=0."},
    {"MissingPatternFile", "[RD Debug]\r\nWR Pattern File=missing.bin\r\n", "", std::string::npos, "S_K01",
     "Create Pattern File handle Failed: INVALID_HANDLE_VALUE."},
    {"PatternFileAboveTwoMegabytes", "[RD Debug]\r\nWR Pattern File=pattern.bin\r\n", "", 2 * 1024 * 1024 + 1,
     "S_K04", "[RD Debug] WR Pattern File pattern.bin has 2097153 bytes, above 2097152 (2 MB)."},
    {"SectorsAboveTheBuffers", "[Write_Read BurnIn]\r\nSC=4097\r\n", "", std::string::npos, "S_K24",
     "[Write_Read BurnIn] SC=4097 is above 4096 sectors (the 2 MB buffers)."},
    {"SectorsAboveTwentyEightBit", "[Write_Read BurnIn]\r\nSC=257\r\n[Options]\r\nDisable48BitCommand=1\r\n", "",
     std::string::npos, "S_K24", "[Write_Read BurnIn] SC=257 is above 256 sectors (28-bit commands)."},
};

INSTANTIATE_TEST_SUITE_P(Settings, CopyCompareRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CopyCompareTest, ShortPatternFileFillsTheRestWithZeros) {
    // Area 1 only, and the drive keeps area 1's first chunk: its read fails
    // after the write, so nothing clears it.
    Param("[RD Debug]\r\nWR Pattern File=pattern.bin\r\nWR_DisEnd=1\r\n");
    // 1000 bytes end inside the second sector; the other 64536 bytes of the 65536-byte chunk must
    // be zero, not leftovers of the buffer.
    WriteFile("pattern.bin", std::string(1000, 'P'));
    // One failure is enough for the step's first read. Medium sends the same 25h afterwards and
    // expects it to succeed.
    auto device = Drive("Fault1 = AtaStatus51 cmd=25 times=1\n");
    EXPECT_FALSE(device->CopyCompareTest(progress, 5));
    EXPECT_EQ(device->m_ErrorCode, "F_K18");
    EXPECT_EQ(device->m_ErrorMessage, "Read Data In UDMA Mode Failed,LBA=0x00000000");
    std::vector<uint8_t> expected(128 * 512, 0);
    std::fill(expected.begin(), expected.begin() + 1000, uint8_t('P'));
    EXPECT_EQ(Medium(0, 128), expected);
}

TEST_F(CopyCompareTest, BothAreasDisabledSendOnlyTheFlush) {
    Param("[RD Debug]\r\nWR_DisBegin=1\r\nWR_DisEnd=1\r\n");
    auto device = Drive();
    ASSERT_TRUE(device->CopyCompareTest(progress, 8));
    EXPECT_TRUE(DataCommands().empty());
    EXPECT_EQ(CountAta(0xE7), 1);
    EXPECT_EQ(progress, 2);  // the read phase of area 1 advances even when skipped
}

TEST_F(CopyCompareTest, FailedFlushKeepsItsLetter) {
    // The data transfers are left working, so the step gets as far as its flush and the code can
    // come from nothing else.
    auto device = Drive("Fault1 = AtaStatus51 cmd=E7\n");
    EXPECT_FALSE(device->CopyCompareTestPIO(progress, 40));
    EXPECT_EQ(device->m_ErrorCode, "I_x32");
    EXPECT_EQ(device->m_ErrorMessage, "issue FLUSH_CACHE command failed!!!");
}

TEST_F(CopyCompareTest, PioTestUsesFiftyTransfersFromTheMiddle) {
    auto device = Drive("", 1000000);
    ASSERT_TRUE(device->CopyCompareTestPIO(progress, 40));
    int writes = 0;
    // Requests without data are left out of the count, so that it stands for transfers that
    // reached the medium.
    for (const auto& d : DataCommands()) writes += IsWrite(d.command) && d.bytes != 0;
    EXPECT_EQ(writes, 2 * 50);  // the test data and the clears
    // Half of 1000000 sectors is 500000 = 7A120h. Fifty transfers of 128 sectors add 6400, which
    // gives the end 7BA20h in the report.
    EXPECT_EQ(DataCommands().front().lba, 500000u);
    EXPECT_NE(Report(1).find("Area: start LBA=0x7a120, End LBA= 0x7ba20"), std::string::npos) << Report(1);
    EXPECT_EQ(progress, 40);
}

TEST_F(CopyCompareTest, StandbyReportsAndFailsApartFromTheUnlock) {
    auto device = Drive();
    ASSERT_TRUE(device->StandByImmediate());
    EXPECT_NE(Report(1).find("StandBy."), std::string::npos);

    auto failing = Drive("Fault1 = StandbyFail\n");
    // The unlock must pass under the same fault, or the failure below could not be pinned on the
    // standby step itself.
    ASSERT_TRUE(failing->SetApKey(true, 300)) << failing->m_ErrorMessage;  // E0h with the signature still passes
    EXPECT_FALSE(failing->StandByImmediate());
    EXPECT_EQ(failing->m_ErrorCode, "I_x88");
    EXPECT_EQ(failing->m_ErrorMessage, "issue StandBy_Imd command failed!!!");
}

TEST_F(CopyCompareTest, ChunkedTransfersSplitAtOneHundredTwentyEightSectors) {
    auto device = Drive();
    std::vector<uint8_t> data(300 * 512);
    device::pattern::FillRandom(data.data(), data.size(), 7);
    // The length is 100 bytes more than the buffer holds. The incomplete sector has to be dropped,
    // leaving 300 sectors as 128 + 128 + 44; using it would read past the end of `data`.
    ASSERT_TRUE(device->WriteSectorsChunked(data.data(), uint32_t(data.size()) + 100, 5000, true));
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].lba, 5000u);
    EXPECT_EQ(writes[1].lba, 5128u);
    EXPECT_EQ(writes[2].lba, 5256u);
    EXPECT_EQ(writes[2].bytes, 44u * 512);
    std::vector<uint8_t> back(data.size());
    ASSERT_TRUE(device->ReadSectorsChunked(back.data(), uint32_t(back.size()), 5000, false));
    EXPECT_EQ(back, data);
}

}  // namespace
