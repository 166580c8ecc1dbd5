// The built-in burn-in: a drive whose burn-in firmware comes up with the
// settings record of its pre-format burns in on the platform clock and
// leaves logs written from the record, its profile and its table. Expected
// bytes are written out here from the logs' documented layouts.
#include <gtest/gtest.h>

#include "SimHost.h"
#include "platform/Clock.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

const std::string kDisk = "/dev/sdb";

class SimBuiltInBurnIn : public qtest::TempFolderTest {
protected:
    // A drive on its normal firmware.
    std::unique_ptr<Host> Drive(const std::string& keys = "") {
        std::string error;
        auto world = LoadWorld("[Disk 1]\nKind=Bridge\nBurnInMs=9000\n"
                               "BurnInTemperatures=40 55\n" + keys,
                               &error);
        EXPECT_TRUE(world) << error;
        if (!world) return nullptr;
        auto host = std::make_unique<Host>(world);
        host->Unlock(kDisk);
        return host;
    }
    // A settings record: one SLC and two further loops (halved counts as the
    // record carries them), temperatures 30..70, re-test, a TLC special test
    // of 100 cycles over blocks 10 and 11.
    static std::vector<uint8_t> Record(bool specialTest) {
        std::vector<uint8_t> r(512, 0);
        std::copy_n("RDT", 3, r.begin());
        r[8] = 1;
        r[12] = 2;
        r[22] = 40;
        r[29] = 1;
        r[424] = 30;
        r[425] = 70;
        r[430] = 0x21;
        r[456] = 0x40;
        r[461] = 7;
        if (specialTest) {
            r[464] = 100;
            r[468] = 2;
            r[470] = 10;
        }
        return r;
    }
    // The burner loaded, the pre-format with the record, a firmware
    // programmed (the burn-in firmware, after that pre-format), then the
    // burn-in firmware starts at the reset.
    void StartBurnIn(Host& h, bool specialTest) {
        ASSERT_NO_FATAL_FAILURE(LoadBurner(h, kDisk));
        ASSERT_TRUE(Write(h, kDisk, VendorWrite(0x08, 1, 0, 0x10, 0), Record(specialTest)).Good());
        ASSERT_EQ(Read(h, kDisk, VendorRead(0x07, 1, 0, 1, 0), 512).data[0], 0xFF);
        ASSERT_NO_FATAL_FAILURE(ProgramFlash(h, kDisk));
        h.World().Drive(1)->HardReset();
        qp::SleepMs(1000);   // powered up
        h.Unlock(kDisk);
    }
    static std::vector<uint8_t> SystemInfo(Host& h) { return Read(h, kDisk, VendorRead(0x13, 1), 512).data; }
    static std::vector<uint8_t> TemperatureSector(Host& h) { return Read(h, kDisk, VendorRead(0x51, 1), 512).data; }
    static std::vector<uint8_t> Rec(uint8_t cycle, uint8_t stepKind, uint8_t code, uint32_t value) {
        return {cycle, 0, stepKind, code, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    }
};

TEST_F(SimBuiltInBurnIn, RunsForItsLengthAndLogsEveryLoop) {
    auto h = Drive();
    ASSERT_TRUE(h);
    StartBurnIn(*h, false);
    EXPECT_EQ(h->World().Drive(1)->Code(), sim::RunningCode::BurnIn);

    // During the run: the start mark, the loops done so far, commands answered.
    const std::vector<uint8_t> end = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    std::vector<uint8_t> loop1;
    for (auto part : {Rec(1, 0x11, 8, 0), Rec(1, 0x12, 9, 0), Rec(1, 0x1F, 0, 3000)}) loop1.insert(loop1.end(), part.begin(), part.end());
    qp::SleepMs(2500);   // 3.5 s into the run: one loop of three done
    EXPECT_EQ(h->Identify(kDisk)[282], 0x20);
    EXPECT_EQ(Le32(SystemInfo(*h), 320), 4u);
    std::vector<uint8_t> expected = loop1;
    expected.insert(expected.end(), end.begin(), end.end());
    expected.resize(512, 0);
    EXPECT_EQ(TemperatureSector(*h), expected);

    qp::SleepMs(6000);
    EXPECT_EQ(h->Identify(kDisk)[282], 0x30);
    const std::vector<uint8_t> info = SystemInfo(*h);
    EXPECT_EQ(Le32(info, 320), 3u * 3 + 1 + 8) << "rows, the end record and the MpInfo";
    EXPECT_EQ(info[365], 2);
    EXPECT_EQ(info[366], 1);
    EXPECT_EQ(Le32(info, 368), 0u) << "no special test asked";

    expected = loop1;
    for (auto part : {Rec(2, 0x21, 8, 0), Rec(2, 0x22, 9, 0), Rec(2, 0x2F, 0, 6000), Rec(3, 0x21, 8, 0),
                      Rec(3, 0x22, 9, 0), Rec(3, 0x2F, 0, 9000)})
        expected.insert(expected.end(), part.begin(), part.end());
    expected.insert(expected.end(), end.begin(), end.end());
    const std::vector<uint8_t> sector = TemperatureSector(*h);
    ASSERT_EQ(std::vector<uint8_t>(sector.begin(), sector.begin() + 80), expected);

    // The RDT information record after the end record, the same as the
    // table's MpInfo sector.
    const std::vector<uint8_t> mp(sector.begin() + 80, sector.begin() + 144);
    EXPECT_EQ(std::string(mp.begin(), mp.begin() + 4), "MVRT");
    EXPECT_EQ(mp[4], 0);
    EXPECT_EQ(Le32(mp, 15), 1u << 20 | 1u << 30) << "RDT_BuildDBT and the re-test";
    EXPECT_EQ(mp[14], 0x21);
    EXPECT_EQ(Le16(mp, 19), 0x000Fu);
    EXPECT_EQ(mp[23], 0x40);
    EXPECT_EQ(mp[25], 70);
    EXPECT_EQ(mp[26], 30);
    EXPECT_EQ(mp[47], 40);
    EXPECT_EQ(mp[48], 55);
    EXPECT_EQ(mp[49], 40);
    EXPECT_EQ(std::string(mp.begin() + 50, mp.begin() + 54), "V11x");
    EXPECT_EQ(mp[54], 7);
    EXPECT_EQ(mp[56], 1);
    EXPECT_EQ(mp[57], 2);
    EXPECT_EQ(mp[59], 40);
    EXPECT_EQ(Le32(mp, 60), 9u);
    const std::vector<uint8_t> table = Read(*h, kDisk, VendorRead(0x7F, 1, 2), 512).data;
    EXPECT_EQ(std::vector<uint8_t>(table.begin(), table.begin() + 64), mp);
    EXPECT_EQ(std::vector<uint8_t>(table.begin() + 64, table.end()), std::vector<uint8_t>(448, 0));

    // A new burn-in record starts a new run at the next start.
    StartBurnIn(*h, false);
    EXPECT_EQ(h->Identify(kDisk)[282], 0x20);
}

TEST_F(SimBuiltInBurnIn, SpecialTestsFromTheRecordAndTheProfile) {
    auto h = Drive("EccTypical=6\nEccWorst=20\nBurnInSpecialFailures=2:1\nBurnInResultCode=0x12\n"
                   "Fault1=BadBlocks blocks=1:7\n");
    ASSERT_TRUE(h);
    StartBurnIn(*h, true);
    qp::SleepMs(9000);
    const std::vector<uint8_t> info = SystemInfo(*h);
    EXPECT_EQ(Le32(info, 368), 1u);
    const std::vector<uint8_t> log = Read(*h, kDisk, VendorRead(0x54, 32), 32 * 512).data;
    // Four CEs x two blocks, the program failure, the end record.
    int most = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const uint8_t* r = log.data() + 32 * i;
        SCOPED_TRACE(i);
        EXPECT_EQ(r[0], 0);                        // PASS
        EXPECT_EQ(r[1], i / 2 % 2);                // CE on its channel (CEs 0, 1, 8, 9)
        EXPECT_EQ(r[2], i / 4);                    // channel
        EXPECT_EQ(r[4] | r[5] << 8, 10 + i % 2);
        EXPECT_EQ(r[8], 40);
        EXPECT_EQ(r[13], 0x1B);
        EXPECT_EQ(r[18] | r[19] << 8, 100);
        const int bits = r[11] | r[12] << 8;
        EXPECT_LE(bits, 20);
        most = std::max(most, bits);
    }
    EXPECT_EQ(most, 20) << "one block at the worst count";
    const uint8_t* failure = log.data() + 32 * 8;
    EXPECT_EQ(failure[0], 3);
    EXPECT_EQ(failure[1], 2);
    EXPECT_EQ(failure[2], 1);
    const std::vector<uint8_t> endMark = {0xEE, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0x11, 0x11, 0x11, 0x11};
    EXPECT_EQ(std::vector<uint8_t>(log.begin() + 32 * 9, log.begin() + 32 * 9 + 16), endMark);

    const std::vector<uint8_t> sector = TemperatureSector(*h);
    const std::vector<uint8_t> mp(sector.begin() + 80, sector.begin() + 144);
    EXPECT_EQ(mp[4], 0x12);
    EXPECT_EQ(mp[9], 1) << "the table's bad block";
    EXPECT_EQ(Le16(mp, 44), 0x0002u);
}

TEST_F(SimBuiltInBurnIn, BadBlockAndSdrLogsFromTheTableTheLoopsAndTheTestedBlocks) {
    // CE 1 (channel 0) has an early-bad block; CE 2 (CE number 8: channel 1)
    // failed a program in SLC mode; the worst tested block is over the
    // record's threshold of 40.
    auto h = Drive("EccWorst=50\nFault1=BadBlocks blocks=1:7\n"
                   "Fault2=BadBlocks blocks=2:3 category=rdt cause=program\nBurnInSlcBlocks=2:3\n");
    ASSERT_TRUE(h);
    StartBurnIn(*h, true);
    qp::SleepMs(9000);
    const std::vector<uint8_t> info = SystemInfo(*h);
    EXPECT_EQ(Le32(info, 316), 2u) << "the records, then the error-bit section in the second 16 KiB unit";
    EXPECT_EQ(Le32(info, 324), 4u) << "three loops and the end record";

    auto record = [](std::initializer_list<std::pair<int, uint8_t>> bytes) {
        std::vector<uint8_t> r(32, 0);
        for (auto [at, value] : bytes) r[std::size_t(at)] = value;
        return r;
    };
    const std::vector<uint8_t> log = Read(*h, kDisk, VendorRead(0x50, 64), 64 * 512).data;
    auto at = [&log](std::size_t i) { return std::vector<uint8_t>(log.begin() + 32 * i, log.begin() + 32 * (i + 1)); };
    EXPECT_EQ(at(0), record({{0, 1}, {1, 1}, {3, 3}, {4, 7}}));                         // factory bad
    EXPECT_EQ(at(1), record({{0, 15}, {3, 3}, {8, 0}, {13, 3}}));                       // loop marks
    EXPECT_EQ(at(2), record({{0, 15}, {3, 3}, {8, 1}, {13, 6}}));
    EXPECT_EQ(at(3), record({{0, 3}, {1, 2}, {2, 1}, {3, 3}, {4, 3}, {8, 2}, {10, 0x22}, {13, 9}, {30, 1}}));
    const std::vector<uint8_t> over = at(4);
    EXPECT_EQ(over[0], 5);
    EXPECT_EQ(over[11] | over[12] << 8, 50);
    EXPECT_EQ(over[10], 0x23) << "step 2, post read";
    EXPECT_EQ(at(5), record({{0, 15}, {3, 3}, {8, 2}, {13, 9}}));
    EXPECT_EQ(at(6), record({{0, 255}}));
    EXPECT_EQ(std::vector<uint8_t>(log.begin() + 224, log.begin() + 232),
              (std::vector<uint8_t>{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}));
    // The error-bit section at the next 16 KiB page: eight tested blocks.
    const std::size_t page = 16384;
    EXPECT_EQ(std::vector<uint8_t>(log.begin() + 232, log.begin() + page), std::vector<uint8_t>(page - 232, 0x20));
    EXPECT_EQ(std::vector<uint8_t>(log.begin() + page, log.begin() + page + 4),
              (std::vector<uint8_t>{0xCC, 0x33, 0xCC, 0x33}));
    EXPECT_EQ(log[page + 4 + 3], 0);
    EXPECT_EQ(log[page + 4 + 2], 10);
    EXPECT_EQ(std::vector<uint8_t>(log.begin() + page + 36, log.begin() + page + 40),
              (std::vector<uint8_t>{0x33, 0xCC, 0x33, 0xCC}));
    EXPECT_EQ(std::vector<uint8_t>(log.begin() + page + 40, log.end()), std::vector<uint8_t>(page - 40, 0x20));

    // The block over the threshold is burn-in bad in the table now: the
    // record's bad count is the early, the seeded and that one.
    const std::vector<uint8_t> mp = Read(*h, kDisk, VendorRead(0x7F, 1, 2), 512).data;
    EXPECT_EQ(std::string(mp.begin(), mp.begin() + 4), "MVRT");
    EXPECT_EQ(mp[9], 3);

    const std::vector<uint8_t> sdr = Read(*h, kDisk, VendorRead(0x52, 1), 512).data;
    const std::vector<uint8_t> rows = {0,    1, 0x10, 8, 0xE8, 0x03, 0, 0, 0,    2, 0x20, 8, 0xE8, 0x03, 0, 0,
                                       0,    3, 0x20, 8, 0xE8, 0x03, 0, 0, 0xFF, 0, 0,    0, 0,    0,    0, 0};
    EXPECT_EQ(std::vector<uint8_t>(sdr.begin(), sdr.begin() + 32), rows);
    EXPECT_EQ(std::vector<uint8_t>(sdr.begin() + 32, sdr.end()), std::vector<uint8_t>(480, 0xFF));
}

TEST_F(SimBuiltInBurnIn, ProfileKeysRefuseWhatTheFirmwareCannotReport) {
    std::string error;
    for (const char* line : {"BurnInResultCode=0x16", "BurnInTemperatures=1 2 3 4 5 6 7", "BurnInTemperatures=121",
                             "BurnInSpecialFailures=32:0", "BurnInSpecialFailures=1:4", "BurnInSpecialFailures=1",
                             "BurnInSlcBlocks=32:1", "BurnInSlcBlocks=1:65536", "BurnInSdr=Half",
                             "BurnInLogExtras=UnknownType Twice"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(LoadWorld(std::string("[Disk 1]\nKind=Bridge\n") + line + "\n", &error));
    }
}

}  // namespace
}  // namespace simtest
