// The controller behind the bridge: unlock, running code, records and state.
#include <gtest/gtest.h>

#include "SimHost.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

const std::string kDisk = "/dev/sdb";

class SimController : public ::testing::Test {
protected:
    void SetUp() override { qp::SetTimeScaleForTesting(0); }
    Host host;

    Reply SysInfo() { return Read(host, kDisk, VendorRead(0x13, 1), 512); }
    void WriteRegister(uint32_t address, uint32_t value, uint8_t length = 4) {
        std::vector<uint8_t> block(512);
        for (int i = 0; i < 4; ++i) {
            block[i] = uint8_t(address >> (8 * i));
            block[4 + i] = uint8_t(value >> (8 * i));
        }
        ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x60, 1, 0, length), block).Good());
    }
    uint32_t ReadRegister(uint32_t address, uint8_t length = 4) {
        std::vector<uint8_t> block(512);
        for (int i = 0; i < 4; ++i) block[i] = uint8_t(address >> (8 * i));
        EXPECT_TRUE(Write(host, kDisk, VendorWrite(0x24, 1, 0, 0, 0x33), block).Good());
        Reply r = Read(host, kDisk, VendorRead(0x61, 1, 0, length), 512);
        EXPECT_TRUE(r.Good());
        return Le32(r.data, 4);
    }
    void WaitReady() {
        for (int i = 0; i < 200 && host.CardState(kDisk)[13] == 0xD0; ++i) qp::SleepMs(300);
    }
};

TEST_F(SimController, VendorCommandsAreRefusedUntilTheSignatureIsSeen) {
    Reply before = SysInfo();
    EXPECT_EQ(before.result.scsiStatus, 0x02);
    EXPECT_EQ(before.SenseAtaStatus(), 0x51);

    // A wrong signature, and STANDBY IMMEDIATE (same command, registers clear),
    // leave the controller locked.
    Reply wrong = host.Send(kDisk, {0xA1, 0x06, 0x00, 0x00, 0x4D, 0x56, 0x51, 0x81, 0xA0, 0xE0});
    EXPECT_EQ(wrong.SenseAtaStatus(), 0x51);
    EXPECT_TRUE(host.Send(kDisk, {0xA1, 0x06, 0x00, 0x00, 0x00, 0, 0, 0, 0xA0, 0xE0}).Good());
    EXPECT_EQ(SysInfo().result.scsiStatus, 0x02);

    host.Unlock(kDisk);
    auto regs = host.CardState(kDisk);
    EXPECT_EQ(regs[5], 0x01);   // count 1 and LBA low 1: keys enabled
    EXPECT_EQ(regs[7], 0x01);
    EXPECT_TRUE(SysInfo().Good());

    // Power cycle locks it again.
    host.World().SetDrivePresent(1, false);
    host.World().SetDrivePresent(1, true);
    WaitReady();
    EXPECT_EQ(SysInfo().result.scsiStatus, 0x02);
}

TEST_F(SimController, UnknownVendorOperationsAreRefused) {
    host.Unlock(kDisk);
    for (uint8_t op : {0x01, 0x11, 0x72, 0x7D, 0xFF}) {
        Reply r = Read(host, kDisk, VendorRead(op, 1), 512);
        EXPECT_EQ(r.SenseAtaStatus(), 0x51) << int(op);
    }
}

TEST_F(SimController, SystemInformationSectorCarriesTheProfile) {
    host.Unlock(kDisk);
    Reply r = SysInfo();
    ASSERT_TRUE(r.Good());
    const auto& s = r.data;
    EXPECT_EQ(s[0], 4);          // CE count
    EXPECT_EQ(s[2], 2);          // flash kind / channels
    EXPECT_EQ(s[3], 5);          // 32 MB DDR
    EXPECT_EQ(s[6], 1);          // dies per CE
    EXPECT_EQ(Le32(s, 40), 32u); // page sectors
    EXPECT_EQ(s[201], '0');
    EXPECT_EQ(s[202], '0');
    EXPECT_EQ(uint64_t(Le32(s, 208)) * Le32(s, 212) >> 11, 262144u);   // physical MB
    EXPECT_EQ(s[229], 0x20);     // TLC
    EXPECT_EQ(s[231], 0x20);     // 16K page
    EXPECT_EQ(Le16(s, 256), 0u); // no firmware error
    EXPECT_EQ(s[328], 0x03);
    EXPECT_EQ(s[329], 0x03);
}

TEST_F(SimController, FlashIdsPerFlashNumberAndScanAll) {
    host.Unlock(kDisk);
    const std::vector<uint8_t> id = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04, 0x00};
    for (uint8_t n = 0; n < 6; ++n) {
        Reply r = Read(host, kDisk, VendorRead(0x14, 1, 0, 0, n), 512);
        ASSERT_TRUE(r.Good());
        std::vector<uint8_t> got(r.data.begin(), r.data.begin() + 7);
        EXPECT_EQ(got, n < 4 ? id : std::vector<uint8_t>(7, 0)) << int(n);
    }
    Reply all = Read(host, kDisk, VendorRead(0x15, 1), 512);
    ASSERT_TRUE(all.Good());
    for (int ce = 0; ce < 64; ++ce) EXPECT_EQ(all.data[ce * 8], ce < 4 ? 0x2C : 0x00) << ce;
}

// With the channel layout the Scan-all entries sit at the CE numbers of the
// channel masks: channel 0 from entry 0, channel 1 from entry 8.
TEST_F(SimController, ScanAllByChannelPlacesTheCesByChannel) {
    struct Case {
        const char* keys;
        std::vector<int> populated;
    };
    const Case cases[] = {
        {"ScanAllByChannel=1\n", {0, 1, 8, 9}},
        {"ScanAllByChannel=1\nChannelCeMask=0F 00\n", {0, 1, 2, 3}},
        {"ScanAllByChannel=1\nCeCount=3\nChannelCeMask=01 03\n", {0, 8, 9}},
        {"ScanAllByChannel=1\nChannelCeMask=01 00\n", {0}},  // fewer places than CEs: the rest go unshown
        {"ScanAllByChannel=1\nNoFlashCes=1\n", {0, 8, 9}},   // logical CE 1 sits at entry 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string error;
        auto world = LoadWorld(std::string("[Disk 1]\nKind=Bridge\n") + c.keys, &error);
        ASSERT_TRUE(world) << error;
        Host channelHost(world);
        channelHost.Unlock(kDisk);
        Reply all = Read(channelHost, kDisk, VendorRead(0x15, 1), 512);
        ASSERT_TRUE(all.Good());
        std::vector<int> got;
        for (int entry = 0; entry < 64; ++entry)
            if (all.data[entry * 8] == 0x2C) got.push_back(entry);
        EXPECT_EQ(got, c.populated);
    }
}

TEST_F(SimController, InfoBlockIsKeptAndDrivesIdentify) {
    host.Unlock(kDisk);
    Reply blank = Read(host, kDisk, VendorRead(0x28, 1, 0), 512);
    ASSERT_TRUE(blank.Good());
    EXPECT_NE(std::string(blank.data.begin(), blank.data.begin() + 6), "Morvek");

    std::vector<uint8_t> block(512, 0);
    std::string mark = "Morvek";
    std::copy(mark.begin(), mark.end(), block.begin());
    std::string serial = "QA0000000042";   // ATA order: pairs swapped
    for (std::size_t i = 0; i < 20; ++i) block[18 + (i ^ 1)] = i < serial.size() ? serial[i] : ' ';
    uint32_t lba = 97696368;   // 50 GB
    for (int i = 0; i < 4; ++i) block[100 + i] = uint8_t(lba >> (8 * i));
    block[511] = 0x01;
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x25, 1, 0), block).Good());
    Reply back = Read(host, kDisk, VendorRead(0x28, 1, 0), 512);
    EXPECT_EQ(back.data, block);

    auto id = host.Identify(kDisk);
    EXPECT_EQ(AtaText(id, 20, 20), serial);
    EXPECT_EQ(Le32(id, 120), lba);
    // Selector 3 is two sectors on read.
    EXPECT_TRUE(Read(host, kDisk, VendorRead(0x28, 2, 3), 1024).Good());
}

TEST_F(SimController, RegisterProtocolAndFuses) {
    host.Unlock(kDisk);
    // Fuse words read as zero until fuse reading is enabled.
    EXPECT_EQ(ReadRegister(0x0400247C), 0u);
    WriteRegister(0x04002400, 3);
    uint32_t die = ReadRegister(0x0400247C);
    EXPECT_NE(die & 0x3F, 0u);             // Y
    EXPECT_NE((die >> 6) & 0x7F, 0u);      // X
    EXPECT_NE((die >> 13) & 0x1F, 0u);     // wafer
    EXPECT_EQ((ReadRegister(0x040024BC) >> 16) & 3, 0u);   // MV5180
    EXPECT_EQ(ReadRegister(0x0400303E, 1), 1u);            // CTL version
    uint32_t fuses = ReadRegister(0x04002440);
    EXPECT_EQ(fuses & 3, 0u);              // UART and JTAG enabled
    EXPECT_NE(fuses & (1u << 16), 0u);     // trim good die
    // Cutting the UART fuse (raw block, LBA low 0) sets bit 1 for good.
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x27, 1, 0, 1), std::vector<uint8_t>(512)).Good());
    EXPECT_EQ(ReadRegister(0x04002440) & 3, 2u);
    // Lengths 1, 2 and 4 only.
    EXPECT_EQ(Read(host, kDisk, VendorRead(0x61, 1, 0, 3), 512).SenseAtaStatus(), 0x51);
}

TEST_F(SimController, RunningCodeFollowsJumpsAndProgramming) {
    auto name = [&] { return AtaText(host.Identify(kDisk), 46, 8); };
    auto jump = [&] {
        ASSERT_TRUE(Write(host, kDisk, {0xA1, 0x0A, 0x06, 0x0F, 0x01, 0x00, 0x20, 0x00, 0xA0, 0x31},
                          std::vector<uint8_t>(512)).Good());
        WaitReady();
        host.Unlock(kDisk);
    };
    host.Unlock(kDisk);
    EXPECT_EQ(name(), "SBF10100");

    // Forced boot register.
    std::vector<uint8_t> reg(512);
    reg[0] = 0x44; reg[1] = 0x00; reg[2] = 0x00; reg[3] = 0x04; reg[4] = 2;
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x60, 1, 0, 4), reg).Good());
    jump();
    EXPECT_EQ(name(), "SBR10500");
    EXPECT_EQ(AtaText(host.Identify(kDisk), 54, 4), "MV00");
    reg[4] = 0;
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x60, 1, 0, 4), reg).Good());

    // Burner code: a section checked before any seed is refused; the seed
    // names one section; announce it, load it completely, check its CRC, jump.
    std::vector<uint8_t> section(512);
    section[0] = 0x00; section[1] = 0x00; section[2] = 0x00; section[3] = 0x20;   // address 20000000h
    section[4] = 0x00; section[5] = 0x04;                                         // 1024 bytes
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x24, 1, 0, 0, 0), section).Good());
    Reply crcEarly = Read(host, kDisk, VendorRead(0x30, 1), 512);
    EXPECT_NE(Le32(crcEarly.data, 8), 0x55AA55AAu);
    std::vector<uint8_t> head(16384, 0);
    std::copy_n(section.begin(), 8, head.begin());
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x80, 32), head).Good());
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x24, 1, 0, 0, 0), section).Good());
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x40, 2, 0, 1), std::vector<uint8_t>(1024, 0x5A)).Good());
    EXPECT_EQ(Le32(Read(host, kDisk, VendorRead(0x30, 1), 512).data, 8), 0x55AA55AAu);
    jump();
    EXPECT_EQ(name(), "SBB10100");

    // Firmware: seed, a body piece (LBA high 0BBh afterwards), program, jump.
    // The seed is the normal code's head: an "RDT" at its bytes 97..99 is code
    // like any other, not the image header's burn-in mark.
    EXPECT_EQ(Write(host, kDisk, VendorWrite(0x41, 1, 0, 0x20), std::vector<uint8_t>(512)).SenseAtaStatus(), 0x51);
    auto program = [&] {
        std::vector<uint8_t> seed(16384, 0);
        seed[97] = 'R'; seed[98] = 'D'; seed[99] = 'T';
        ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x80, 32), seed).Good());
        ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x82, 2, 0, 0, 1), std::vector<uint8_t>(1024, 0x11)).Good());
        EXPECT_EQ(host.CardState(kDisk)[11], 0xBB);
        ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x41, 1, 0, 0x20), std::vector<uint8_t>(512)).Good());
        EXPECT_EQ(host.CardState(kDisk)[13], 0xD0);   // programming
        WaitReady();
        Reply piece = Read(host, kDisk, VendorRead(0x31, 2, 0, 0, 1), 1024);
        EXPECT_EQ(piece.data, std::vector<uint8_t>(1024, 0x11));
        jump();
    };
    program();
    EXPECT_EQ(name(), "SBF10100");

    // After a burn-in pre-format ("RDT" record, one sector, LBA high 0) the
    // burner programs the burn-in firmware, which the next start runs.
    auto reloadBurner = [&] { ASSERT_NO_FATAL_FAILURE(LoadBurner(host, kDisk)); };
    std::vector<uint8_t> record(512, 0);
    record[0] = 'R'; record[1] = 'D'; record[2] = 'T';
    reloadBurner();
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x08, 1, 0, 0x10, 0), record).Good());
    program();
    EXPECT_EQ(name(), "RDT10100");

    // A burn-in pre-format before the last restart counts no more.
    reloadBurner();
    program();
    EXPECT_EQ(name(), "SBF10100");
}

// The section CRC check is the controller's own: only a section of the
// seed's table, received whole since the seed and unchanged in RAM, answers
// 55AA55AAh; any other answer is the CRC of RAM, and such a load does not
// start the burner code.
TEST_F(SimController, SectionCrcCheckFollowsTheSeedsTable) {
    auto jump = [&] {
        ASSERT_TRUE(Write(host, kDisk, {0xA1, 0x0A, 0x06, 0x0F, 0x01, 0x00, 0x20, 0x00, 0xA0, 0x31},
                          std::vector<uint8_t>(512)).Good());
        WaitReady();
        host.Unlock(kDisk);
    };
    auto name = [&] { return AtaText(host.Identify(kDisk), 46, 8); };
    auto announce = [&](uint32_t address, uint32_t length) {
        std::vector<uint8_t> block(512);
        for (int i = 0; i < 4; ++i) {
            block[i] = uint8_t(address >> (8 * i));
            block[4 + i] = uint8_t(length >> (8 * i));
        }
        ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x24, 1, 0, 0, 0), block).Good());
    };
    auto deliver = [&](uint8_t sectors, uint8_t fill) {
        ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x40, sectors, 0, 1), std::vector<uint8_t>(sectors * 512u, fill)).Good());
    };
    auto crc = [&] { return Le32(Read(host, kDisk, VendorRead(0x30, 1), 512).data, 8); };
    auto seed = [&] {
        std::vector<uint8_t> head(16384, 0);
        head[3] = 0x20; head[5] = 0x04;                  // section 0: 20000000h, 400h bytes
        head[8 + 2] = 0x01; head[8 + 3] = 0x20; head[8 + 5] = 0x02;   // section 1: 20010000h, 200h bytes
        ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x80, 32), head).Good());
    };
    auto ramCrc = [](uint8_t fill, std::size_t count) {
        uint32_t c = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < count; ++i) {
            c ^= uint32_t(fill) << 24;
            for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        }
        return c;
    };
    host.Unlock(kDisk);
    WriteRegister(0x04000044, 2, 1);
    jump();
    ASSERT_EQ(name(), "SBR10500");
    WriteRegister(0x04000044, 0, 1);

    // Section 0 in two announced halves checks whole; section 1 never arrives.
    seed();
    announce(0x20000000, 0x200);
    deliver(1, 0x11);
    announce(0x20000200, 0x200);
    deliver(1, 0x11);
    announce(0x20000000, 0x400);
    EXPECT_EQ(crc(), 0x55AA55AAu);
    announce(0x20010000, 0x200);
    EXPECT_EQ(crc(), ramCrc(0, 0x200)) << "nothing arrived: the CRC of RAM";
    jump();
    EXPECT_EQ(name(), "SBF10100") << "an incomplete load does not start the burner";

    // A whole load whose check named a range outside the table.
    WriteRegister(0x04000044, 2, 1);
    jump();
    WriteRegister(0x04000044, 0, 1);
    seed();
    announce(0x20000000, 0x400);
    deliver(2, 0x22);
    announce(0x20010000, 0x200);
    deliver(1, 0x33);
    announce(0x20000000, 0x200);
    EXPECT_EQ(crc(), ramCrc(0x22, 0x200)) << "not a section of the table";
    jump();
    EXPECT_EQ(name(), "SBF10100") << "a failed check spoils the load";
}

TEST_F(SimController, ResetCardRestartsTheControllerLocked) {
    host.Unlock(kDisk);
    ASSERT_TRUE(Write(host, kDisk, {0xA1, 0x0A, 0x06, 0x01, 0x01, 0x00, 0x20, 0x00, 0xA0, 0x31},
                      std::vector<uint8_t>(512)).Good());
    EXPECT_EQ(host.CardState(kDisk)[13], 0xD0);
    WaitReady();
    EXPECT_EQ(host.CardState(kDisk)[13], 0x50);
    EXPECT_EQ(SysInfo().SenseAtaStatus(), 0x51);   // locked again
    EXPECT_EQ(AtaText(host.Identify(kDisk), 46, 8), "SBF10100");
}

TEST_F(SimController, EraseIspCodeErasesTheFlashFirmwareButKeepsTheInfoCode) {
    host.Unlock(kDisk);
    std::vector<uint8_t> info(512, 0x3C);
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x29, 1, 1), info).Good());
    ASSERT_TRUE(Read(host, kDisk, VendorRead(0x46, 1), 512).Good());
    EXPECT_EQ(Read(host, kDisk, VendorRead(0x29, 1), 512).data, info);
    // Without new firmware programmed, the next start runs the boot code.
    host.World().SetDrivePresent(1, false);
    host.World().SetDrivePresent(1, true);
    WaitReady();
    EXPECT_EQ(AtaText(host.Identify(kDisk), 46, 8), "SBR10500");
}

TEST_F(SimController, EraseIsBusyOnTheClockThenReportsItsResult) {
    // The erase is the burner code's.
    qtest::ScopedTempFolder folder;
    Host burner(LoadWorld("[Profile Default]\nRunningCode = Burner\n"));
    burner.Unlock(kDisk);
    ASSERT_TRUE(Write(burner, kDisk, {0xA1, 0x0A, 0x06, 0x26, 0x01, 0x01, 0x20, 0x09, 0xA0, 0x31},
                      std::vector<uint8_t>(512)).Good());
    // The status poll answers busy at once (a command would be held until
    // the erase ends: TimingTest).
    EXPECT_EQ(burner.CardState(kDisk)[13], 0xD0);
    qp::SleepMs(2999);
    EXPECT_EQ(burner.CardState(kDisk)[13], 0xD0);
    qp::SleepMs(1);
    auto done = burner.CardState(kDisk);
    EXPECT_EQ(done[13], 0x50);
    EXPECT_EQ(done[7], 0x00);   // result byte: good
}

TEST_F(SimController, SmartDataAndStatus) {
    Reply data = host.Send(kDisk, {0xA1, 0x08, 0x0E, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0}, DataDirection::In, 512);
    ASSERT_TRUE(data.Good());
    int temperature = -1;
    for (std::size_t at = 2; at + 12 <= 512; at += 12)
        if (data.data[at] == 0xC2) temperature = int(Le16(data.data, at + 5));
    EXPECT_EQ(temperature, 40);
    ASSERT_TRUE(host.Send(kDisk, {0xA1, 0x06, 0x00, 0xDA, 0x00, 0x00, 0x4F, 0xC2, 0xA0, 0xB0}).Good());
    auto regs = host.CardState(kDisk);
    EXPECT_EQ(regs[9], 0x4F);
    EXPECT_EQ(regs[11], 0xC2);
}

}  // namespace
}  // namespace simtest

namespace simtest {
namespace {

// SET MAX ADDRESS is taken only right after READ NATIVE MAX ADDRESS and only
// up to the native maximum; IDENTIFY then shows the new size.
TEST_F(SimController, SetMaxAddressNeedsTheNativeMaximumJustBefore) {
    auto setMax = [&](uint32_t lba) {
        return host.Send(kDisk, {0xA1, 0x06, 0x00, 0x00, 0x01, uint8_t(lba), uint8_t(lba >> 8), uint8_t(lba >> 16),
                                 uint8_t(0xE0 | (lba >> 24)), 0xF9});
    };
    auto native = [&] { return host.Send(kDisk, {0xA1, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0xF8}); };
    EXPECT_EQ(setMax(1000).SenseAtaStatus(), 0x51) << "no READ NATIVE MAX ADDRESS before";
    ASSERT_TRUE(native().Good());
    EXPECT_EQ(setMax(234441648).SenseAtaStatus(), 0x51) << "past the native maximum";
    ASSERT_TRUE(native().Good());
    ASSERT_TRUE(setMax(199999).Good());
    const auto identify = host.Identify(kDisk);
    EXPECT_EQ(Le32(identify, 120), 200000u);
}

// A scan needs its parameter block first, and a bank past the geometry is refused.
TEST_F(SimController, SdllScanNeedsItsParametersAndAnExistingBank) {
    host.Unlock(kDisk);
    std::vector<uint8_t> page(512);
    EXPECT_FALSE(Write(host, kDisk, VendorWrite(0xAB, 1, 0, 0xFF, 0), page).Good());
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0xAA, 2), std::vector<uint8_t>(1024)).Good());
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0xAB, 1, 0, 0xFF, 1), page).Good());
    EXPECT_FALSE(Write(host, kDisk, VendorWrite(0xAB, 1, 0, 0xFF, 2), page).Good()) << "2 banks per channel";
    Reply result = Read(host, kDisk, VendorRead(0x12, 1), 512);
    ASSERT_TRUE(result.Good());
    EXPECT_EQ(Le16(result.data, 0), 100u);
    EXPECT_EQ(Le16(result.data, 22), 220u);
}

}  // namespace
}  // namespace simtest
