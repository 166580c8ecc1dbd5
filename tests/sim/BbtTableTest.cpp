// The drive's bad-block table: laid out from the profile, seeded from the
// BadBlocks lines, read with 21h/7Fh, written with 31h/81h, and the source of
// the bad-block counts. Expected bytes are written out here from the table's
// documented layout.
#include <gtest/gtest.h>

#include "SimHost.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

const std::string kDisk = "/dev/sdb";

// Works out the table's checksum independently of the simulator: CRC-16 with polynomial 0x1021,
// starting at 0xFFFF, highest bit first, inverted at the end. The length is given apart from the
// data so that only part of a buffer can be summed; it must not exceed the buffer's size.
uint16_t Crc(const std::vector<uint8_t>& data, std::size_t length) {
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        // Each byte enters at the top of the register, because the loop below shifts bits out at
        // bit 15.
        crc ^= uint16_t(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return uint16_t(~crc);
}

class SimBbt : public qtest::TempFolderTest {
protected:
    // The keys are added to the [Disk 1] section, so they may hold further settings and fault
    // lines for the same drive. The drive is unlocked before it is handed out, ready for the
    // vendor commands.
    std::unique_ptr<Host> Drive(const std::string& diskKeys) {
        std::string error;
        // The table is the burner code's: the drive runs it.
        auto world = LoadWorld("[Disk 1]\nKind=Bridge\nRunningCode=Burner\n" + diskKeys, &error);
        // Not an ASSERT, which would need a function that returns nothing.
        EXPECT_TRUE(world) << error;
        auto host = std::make_unique<Host>(world);
        host->Unlock(kDisk);
        return host;
    }
    // Selector 0 reads the map, 1 the parameter sector and 2 the burn-in record. The offset counts
    // sectors and is split into a low and a high byte.
    Reply ReadBbt(Host& h, uint8_t selector, uint8_t sectors, uint16_t offset = 0) {
        return Read(h, kDisk, VendorRead(0x7F, sectors, selector, uint8_t(offset), uint8_t(offset >> 8)),
                    sectors * 512u);
    }
    // Writing has no selector: map and record share one run of sectors, and the record is reached
    // by its sector number behind the map. The data must be whole sectors, because the count is
    // its size divided by 512.
    Reply WriteBbt(Host& h, uint16_t sector, const std::vector<uint8_t>& data) {
        return Write(h, kDisk, VendorWrite(0x81, uint8_t(data.size() / 512), 0, uint8_t(sector), uint8_t(sector >> 8)),
                     data);
    }
};

TEST_F(SimBbt, DefaultDriveTableMatchesItsGeometryAndSeededBlocks) {
    // Default: 4 CEs on two channels (CE numbers 0, 1, 8, 9), 1 die, 1 plane,
    // 4,096 blocks per CE, 16 KiB pages.
    auto h = Drive("Fault1=BadBlocks blocks=0:12,3:7\n"
                   "Fault2=BadBlocks blocks=1:100 category=later cause=erase\n"
                   "Fault3=BadBlocks blocks=2:5 category=rdt cause=raid\n");
    Reply param = ReadBbt(*h, 1, 1);
    ASSERT_TRUE(param.Good());
    std::vector<uint8_t> want(512, 0);
    // Four letters, then 32 places for CE numbers, the unused ones filled with '?'. From byte 36
    // on: 4,096 rows as a little-endian number, the column and die figures, and at byte 46 the
    // map's size: 4,096 rows x 4 columns = 16,384 bytes = 32 sectors.
    const uint8_t head[50] = {'D', 'B', 'T', 'P', 0, 1, 8, 9, '?', '?', '?', '?', '?', '?', '?', '?',
                              '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?',
                              '?', '?', '?', '?', '?', '?', 0x00, 0x10, 0, 0, 4, 0, 1, 4, 1, 1, 32, 0, 0x00, 0x10};
    std::copy(head, head + 50, want.begin());
    EXPECT_EQ(param.data, want);

    Reply map = ReadBbt(*h, 0, 32);
    ASSERT_TRUE(map.Good());
    // Column of CE number b on two channels: (b AND 7) x 2 + (b >> 3).
    std::vector<uint8_t> expected(32 * 512, 0);
    // An entry lies at row x 4 + column, with the block number as the row. A block without a
    // category gets 0x80 and counts as early.
    expected[12 * 4 + 0] = 0x80;   // CE 0 (column 0), block 12
    expected[7 * 4 + 3] = 0x80;    // CE 3 = number 9 (column 3), block 7
    expected[100 * 4 + 2] = 0x34;  // CE 1 = number 1 (column 2)
    // The rdt block has a code of its own, yet the counts below put it with the later ones: CE 2
    // has one later block and no early one.
    expected[5 * 4 + 1] = 0x48;    // CE 2 = number 8 (column 1)
    EXPECT_EQ(map.data, expected);

    Reply mp = ReadBbt(*h, 2, 1);
    ASSERT_TRUE(mp.Good());
    EXPECT_EQ(std::string(mp.data.begin(), mp.data.begin() + 4), "MVRT");
    // Bit 20 of the 32-bit word that starts at the odd offset 15.
    EXPECT_EQ(Le32(mp.data, 15) >> 20 & 1, 1u);                 // RDT_BuildDBT
    // One bit for each CE by its place, 0 to 3, and not by its CE number; 8 and 9 would set other
    // bits.
    EXPECT_EQ(Le16(mp.data, 19), 0x000Fu);                      // CEBitMap
    EXPECT_EQ(Le16(mp.data, 21), Crc(map.data, 4096 * 4 * 1));  // DBTCheckSum

    // The per-CE counts answer from the same map: all, later, early.
    Reply all = Read(*h, kDisk, VendorRead(0x76, 1), 512);
    Reply later = Read(*h, kDisk, VendorRead(0x78, 1), 512);
    Reply early = Read(*h, kDisk, VendorRead(0x7A, 1), 512);
    const uint32_t wantAll[4] = {1, 1, 1, 1}, wantLater[4] = {0, 1, 1, 0}, wantEarly[4] = {1, 0, 0, 1};
    for (int ce = 0; ce < 4; ++ce) {
        // The answers hold one 16-bit count for each CE, hence the step of two bytes.
        EXPECT_EQ(Le16(all.data, ce * 2), wantAll[ce]) << ce;
        EXPECT_EQ(Le16(later.data, ce * 2), wantLater[ce]) << ce;
        EXPECT_EQ(Le16(early.data, ce * 2), wantEarly[ce]) << ce;
    }
}

TEST_F(SimBbt, WrittenMapAndRecordReadBackAndDriveTheCounts) {
    // Block 12 is seeded but missing from the map written below. The early count of CE 0 is then 1
    // and not 2, which shows that the counts follow the written map.
    auto h = Drive("Fault1=BadBlocks blocks=0:12\n");
    std::vector<uint8_t> map(32 * 512, 0);
    map[0] = 0x80;        // CE 0 block 0
    // Column 1 belongs to CE 2, whose CE number is 8.
    map[4 * 9 + 1] = 0x31;  // CE 2 block 9
    map[4 * 10 + 1] = 0x84; // CE 2 block 10
    // Four writes of eight sectors, at 0, 8, 16 and 24, cover the 32 sectors of the map.
    for (uint16_t chunk = 0; chunk < 32; chunk += 8)  // chunks of one 4 KiB page
        ASSERT_TRUE(WriteBbt(*h, chunk, std::vector<uint8_t>(map.begin() + chunk * 512,
                                                             map.begin() + (chunk + 8) * 512)).Good());
    std::vector<uint8_t> record(512, 0);
    const char* mark = "MVRT";
    std::copy(mark, mark + 4, record.begin());
    record[27] = 0x02;
    // 16 KiB pages: the record goes behind the map at sector 32.
    ASSERT_TRUE(WriteBbt(*h, 32, record).Good());

    EXPECT_EQ(ReadBbt(*h, 0, 32).data, map);
    // The sector written at 32 comes back through selector 2, so both ways lead to the same
    // record.
    EXPECT_EQ(ReadBbt(*h, 2, 1).data, record);
    Reply early = Read(*h, kDisk, VendorRead(0x7A, 1), 512);
    EXPECT_EQ(Le16(early.data, 0), 1u);
    // Byte 4 is the third 16-bit count, that of CE 2. Of its two entries 0x84 counts as early and
    // 0x31 as later.
    EXPECT_EQ(Le16(early.data, 4), 1u);
    Reply later = Read(*h, kDisk, VendorRead(0x78, 1), 512);
    EXPECT_EQ(Le16(later.data, 4), 1u);
    Reply most = Read(*h, kDisk, VendorRead(0xA8, 1, 0, 1), 512);
    // The highest count of a single CE, not the sum: CE 2 has two bad blocks and CE 0 has one.
    EXPECT_EQ(Le16(most.data, 0), 2u);
}

TEST_F(SimBbt, RefusesWhatTheTableDoesNotHold) {
    auto h = Drive("");
    // The default map fills sectors 0 to 31 and the record sector is 32. The transfer length
    // matches the sector count in each command, so a refusal is due to the address, the selector
    // or the count itself.
    struct Case {
        const char* what;
        std::vector<uint8_t> cdb;
        bool write;
        uint32_t bytes;
    } cases[] = {
        {"read past the map", VendorRead(0x7F, 2, 0, 31), false, 1024},
        {"read selector 3", VendorRead(0x7F, 1, 3), false, 512},
        {"read no sectors", VendorRead(0x7F, 0), false, 0},
        {"write between map and record", VendorWrite(0x81, 1, 0, 33), true, 512},
        {"write over the map end", VendorWrite(0x81, 2, 0, 31), true, 1024},
        {"write two record sectors", VendorWrite(0x81, 2, 0, 32), true, 1024},
        {"write with a selector", VendorWrite(0x81, 1, 1, 0), true, 512},
    };
    for (const Case& c : cases) {
        // The writes carry 0xEE, so a refused one that reached the map after all would show in the
        // all-zero comparison at the end.
        Reply r = c.write ? Write(*h, kDisk, c.cdb, std::vector<uint8_t>(c.bytes, 0xEE))
                          : Read(*h, kDisk, c.cdb, c.bytes);
        EXPECT_FALSE(r.Good()) << c.what;
        // Reading no sectors only has to fail; how it fails is left open.
        if (c.bytes != 0) {
            EXPECT_EQ(r.SenseAtaStatus(), 0x51) << c.what;  // the drive aborted it
        }
    }
    // Nothing was changed by the refused writes.
    EXPECT_EQ(ReadBbt(*h, 0, 32).data, std::vector<uint8_t>(32 * 512, 0));
}

TEST_F(SimBbt, TableStateKnobs) {
    struct Case {
        const char* keys;
        const char* paramMark;
        const char* mpMark;
        int buildFlag;       // -1: not looked at
        bool checksumRight;
    } cases[] = {
        {"BbtState=NoDBTP\n", "DBT", "MVRT", 1, true},
        {"BbtState=NoMVRT\n", "DBTP", "", -1, false},
        {"BurnedIn=0\n", "DBTP", "", -1, false},
        {"BbtState=WrongChecksum\n", "DBTP", "MVRT", 1, false},
        {"BbtState=NoBuildDBT\n", "DBTP", "MVRT", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        auto h = Drive(std::string(c.keys) + "Fault1=BadBlocks blocks=1:1\n");
        Reply param = ReadBbt(*h, 1, 1);
        // Going through a C string ends the mark at its first zero byte. A missing mark of zeros
        // thus compares as "", and "DBT" stands for a mark whose fourth byte is zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(param.data.data()), 4).c_str(), std::string(c.paramMark));
        Reply mp = ReadBbt(*h, 2, 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(mp.data.data()), 4).c_str(), std::string(c.mpMark));
        if (c.buildFlag >= 0) {
            EXPECT_EQ(int(Le32(mp.data, 15) >> 20 & 1), c.buildFlag);
        }
        // The stored checksum is held against one taken from the map as it reads now. Without a
        // record there is no right checksum, so those two cases expect a mismatch.
        EXPECT_EQ(Le16(mp.data, 21) == Crc(ReadBbt(*h, 0, 32).data, 4096 * 4), c.checksumRight);
    }
}

TEST_F(SimBbt, FoldedDiesSparseCesAndSystemInformation) {
    // Two channels of two CEs, 4 dies in 2 die slots (folded once), 2 planes,
    // 4,096 blocks per CE: 512 rows.
    auto h = Drive("DiesPerCe=4\nPlanes=2\nBbtDieSlots=2\nForeignBbt=1\nBurnInDate=231130-07\nPageKB=8\n"
                   "BlocksPerPlane=2048\n"
                   "Fault1=BadBlocks blocks=9:3075\n");
    Reply param = ReadBbt(*h, 1, 1);
    ASSERT_TRUE(param.Good());
    EXPECT_EQ(param.data[4 + 0], 0);
    EXPECT_EQ(param.data[4 + 2], '?');
    EXPECT_EQ(param.data[4 + 8], 8);
    EXPECT_EQ(param.data[4 + 9], 9);
    // 4,096 blocks per CE over 4 dies are 1,024 per die, and over 2 planes 512 rows.
    EXPECT_EQ(Le32(param.data, 36), 512u);
    EXPECT_EQ(param.data[40], 8);  // CeGroupSize: 4 columns x 2 folds
    EXPECT_EQ(param.data[41], 1);  // DieFoldEnable
    EXPECT_EQ(param.data[42], 2);  // FoldDivisor
    EXPECT_EQ(param.data[43], 8);  // CePerRow
    EXPECT_EQ(param.data[44], 2);  // DiePerRow
    EXPECT_EQ(param.data[45], 2);  // PlaneNum
    const uint32_t sectors = Le16(param.data, 46);
    // Rows x planes x columns x die slots is 16,384 bytes, so 32 sectors.
    EXPECT_EQ(sectors, 512u * 2 * 8 * 2 / 512);
    EXPECT_EQ(Le16(param.data, 48), 512u);

    // CE 9, block 3,075: die 3 (slot 1, fold 1), row 513 - 512 = 1, plane 1;
    // column (9 AND 7) x 2 + 1 + 4 = 7.
    Reply map = ReadBbt(*h, 0, uint8_t(std::min<uint32_t>(sectors, 128)));
    ASSERT_TRUE(map.Good());
    // The die slot runs fastest, then column, plane and row: ((1 x 2 + 1) x 8 + 7) x 2 + 1 = 63.
    const std::size_t at = ((1 * 2 + 1) * 8 + 7) * 2 + 1;
    EXPECT_EQ(map.data[at], 0x80);
    // The one seeded block must mark one entry only, with no second copy in the other fold.
    EXPECT_EQ(std::count(map.data.begin(), map.data.end(), 0x80), 1);

    Reply info = Read(*h, kDisk, VendorRead(0x13, 1), 512);
    EXPECT_EQ(info.data[328], 0x03);
    EXPECT_EQ(info.data[329], 0x03);
    EXPECT_EQ(std::string(info.data.begin() + 352, info.data.begin() + 361), "231130-07");
    EXPECT_EQ(info.data[362], 1);

    // 8 KiB pages: the record sector is the map rounded up to 16 sectors.
    EXPECT_TRUE(WriteBbt(*h, uint16_t((sectors + 15) / 16 * 16), std::vector<uint8_t>(512, 1)).Good());
}

TEST_F(SimBbt, BurnInRecordFieldsBinCodeAndMissingMakerTable) {
    auto h = Drive("RunInfoFlags=0x0006\nEvenLoopRule=0xB\nRunInfoCeMap=0x0101\nRdtMode=0x05\nRdtVersion=V1A3\n"
              "FirmwareBinCode=8314\nThirdPartyBbt=0\n");
    Reply mp = ReadBbt(*h, 2, 1);
    ASSERT_TRUE(mp.Good());
    EXPECT_EQ(Le16(mp.data, 12), 0x0006u);
    // The rule takes only the low four bits of this byte, so the others are masked off.
    EXPECT_EQ(mp.data[14] & 0x0F, 0x0B);
    EXPECT_EQ(Le16(mp.data, 19), 0x0101u);
    EXPECT_EQ(mp.data[27], 0x05);
    EXPECT_EQ(std::string(mp.data.begin() + 50, mp.data.begin() + 54), "V1A3");

    Reply info = Read(*h, kDisk, VendorRead(0x13, 1), 512);
    EXPECT_EQ(std::string(info.data.begin() + 348, info.data.begin() + 352), "3841");  // word-swapped "8314"

    // Without the maker's table, CE 0's area cannot be read until one is written.
    EXPECT_EQ(Read(*h, kDisk, VendorRead(0x47, 2, 0), 1024).SenseAtaStatus(), 0x51);
    std::vector<uint8_t> table(1024, 0x40);
    // The area holds two sectors, and the read that was aborted before must now give back just
    // these bytes.
    ASSERT_TRUE(Write(*h, kDisk, VendorWrite(0x48, 2, 0), table).Good());
    EXPECT_EQ(Read(*h, kDisk, VendorRead(0x47, 2, 0), 1024).data, table);

    // A second drive with no keys shows the defaults of the same fields.
    auto plain = Drive("");
    Reply mpDefault = ReadBbt(*plain, 2, 1);
    EXPECT_EQ(Le16(mpDefault.data, 19), 0x000Fu);  // the present CEs
    EXPECT_EQ(std::string(mpDefault.data.begin() + 50, mpDefault.data.begin() + 54), "V12x");
    Reply infoDefault = Read(*plain, kDisk, VendorRead(0x13, 1), 512);
    EXPECT_EQ(std::string(infoDefault.data.begin() + 348, infoDefault.data.begin() + 352), "3821");
    Reply factory = Read(*plain, kDisk, VendorRead(0x47, 2, 0), 1024);
    EXPECT_EQ(std::string(factory.data.begin(), factory.data.begin() + 4), "MVBT");
}

TEST_F(SimBbt, AHugeGeometryKeepsItsMapWithinSixteenBitSectors) {
    auto h = Drive("BlocksPerCe=4000000000\nPlanes=4\nDiesPerCe=8\n");
    Reply param = ReadBbt(*h, 1, 1);
    ASSERT_TRUE(param.Good());
    const uint32_t sectors = Le16(param.data, 46);
    EXPECT_GT(sectors, 65000u);
    // Multiplied in 64 bits, as the point is that the sides agree without wrapping.
    EXPECT_EQ(uint64_t(Le32(param.data, 36)) * param.data[43] * param.data[44] * param.data[45], uint64_t(sectors) * 512)
        << "rows x columns x die slots x planes fill the map";
    // The last sector needs the high byte of the offset too. Asking for two sectors from there
    // runs one past the end and is aborted.
    EXPECT_TRUE(ReadBbt(*h, 0, 1, uint16_t(sectors - 1)).Good());
    EXPECT_EQ(ReadBbt(*h, 0, 2, uint16_t(sectors - 1)).SenseAtaStatus(), 0x51);
    // The checksum covers 65,536 bytes here, although the map is more than 33 million bytes long.
    // No bad blocks are seeded, so a buffer of zeros gives the expected value.
    EXPECT_EQ(Le16(ReadBbt(*h, 2, 1).data, 21), Crc(std::vector<uint8_t>(4096 * 4 * 4, 0), 4096 * 4 * 4));
}

TEST_F(SimBbt, FailingChunkAndBadKeys) {
    // after=1 lets the first read through and times=1 fails just one, so the second half fails
    // once and then succeeds when it is read again.
    auto h = Drive("Fault1=AtaStatus51 cmd=21/7F after=1 times=1\n");
    EXPECT_TRUE(ReadBbt(*h, 0, 16).Good());
    EXPECT_EQ(ReadBbt(*h, 0, 16, 16).SenseAtaStatus(), 0x51);
    EXPECT_TRUE(ReadBbt(*h, 0, 16, 16).Good());

    // Each bad value must stop the world from loading and say why. Some are merely too long for
    // their field: 0x1B does not fit the four bits of the loop rule, and V1234 has five characters
    // where the record shows four.
    for (const char* keys : {"BbtState=Broken\n", "BurnedIn=2\n", "BurnInDate=1234567890\n", "BbtDieSlots=300\n",
                             "EvenLoopRule=0x1B\n", "RdtVersion=V1234\n", "ThirdPartyBbt=2\n", "RunInfoCeMap=x\n",
                             "Fault1=BadBlocks blocks=0:1 category=soon\n", "Fault1=BadBlocks blocks=0:1 cause=heat\n"}) {
        std::string error;
        EXPECT_FALSE(LoadWorld(std::string("[Disk 1]\nKind=Bridge\n") + keys, &error)) << keys;
        EXPECT_FALSE(error.empty()) << keys;
    }
}

}  // namespace
}  // namespace simtest
