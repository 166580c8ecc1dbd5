// The plane transform of a kept bad-block table and the forced bad blocks,
// against a simulated drive of 4 CEs (numbers 0, 1, 8, 9 on two channels),
// one die, 1,024 blocks per CE.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "badblock/BbtRecords.h"
#include "badblock/PlaneTransform.h"
#include "tests/badblock/BbtStepsFixture.h"
#include "tests/support/BbtFixtures.h"

namespace {

// A kept table laid out for `planes` planes of the drive's CEs.
qtest::BbtGeometry KeptGeometry(uint32_t planes, uint32_t rows) {
    qtest::BbtGeometry g;
    g.channels = 2;
    g.diesPerCe = 1;
    // The drive's own CE numbers, with a gap between the channels. The tests address CEs by their
    // position in this list, so CE 2 means number 8.
    g.ceIndex = {0, 1, 8, 9};
    g.rowsPerDie = rows;
    g.ceGroupSize = 4;
    g.cePerRow = 4;
    g.diePerRow = 1;
    g.planeNum = uint8_t(planes);
    g.rowsPerUnit = uint16_t(rows);
    // Must come last, because the sector count is worked out from the fields set above.
    g.mapSectors = qtest::BbtMapSectorsFor(g);
    return g;
}

class PlaneTransformTest : public bbttest::BbtStepsTest {
protected:
    std::unique_ptr<CSsdDevice> DriveOf(uint32_t planes, const std::string& extra = "") {
        auto device = GeometrySlot("BlocksPerCe = 1024\nPlanes = " + std::to_string(planes) + "\n" + extra);
        // Loads the drive's table into the device and its record into param, which the transform
        // and the forced blocks both take as input.
        EXPECT_TRUE(device->ReadBbt(param, nullptr)) << device->m_ErrorMessage;
        // Forgets the traffic so far, so that VendorWrites shows what the step under test sent and
        // nothing from the preparation.
        backend->Clear();
        return device;
    }
    // Keeps `map` of geometry `g` as the copy a transform starts from.
    void Keep(CSsdDevice& device, const qtest::BbtGeometry& g, const std::vector<uint8_t>& map) {
        const std::vector<uint8_t> kept = qtest::MakeBbtParameter(g);
        // The record, the map, its size and the valid flag belong together: the map can only be
        // read with the geometry of its own record, here the kept one and not the drive's.
        std::memcpy(device.m_SavedBbtParam, kept.data(), 64);
        device.m_BbtMapCopy.reset(new uint8_t[map.size()]);
        std::memcpy(device.m_BbtMapCopy.get(), map.data(), map.size());
        device.m_BbtMapCopySize = map.size();
        device.m_BbtCopyValid = 1;
    }
    // The drive's table read back: (CE, block) -> byte of every non-zero byte.
    std::map<std::pair<int, uint32_t>, uint8_t> DriveBadBlocks(CSsdDevice& device) {
        // A separate buffer keeps param as the test left it. The device's map is not spared: this
        // read loads it anew.
        uint8_t back[64];
        EXPECT_TRUE(device.ReadBbt(back, nullptr));
        std::map<std::pair<int, uint32_t>, uint8_t> bad;
        for (int ce = 0; ce < 4; ++ce)
            for (uint32_t b = 0; b < 1024; ++b)
                if (uint8_t v = device.GetBbtBlockByte(b, ce, 0, back)) bad[{ce, b}] = v;
        return bad;
    }
    uint8_t param[64] = {};
};

TEST_F(PlaneTransformTest, TwoToFourPlanesMovesEveryBlockAndWritesTheTable) {
    auto device = DriveOf(4);
    // Two planes of 600 rows describe 1,200 blocks per CE, more than the drive's 1,024, so the
    // kept table has entries with nowhere to go.
    const qtest::BbtGeometry g = KeptGeometry(2, 600);  // rows 512..599 are past the new record
    std::vector<uint8_t> kept(g.MapBytes(), 0);
    auto keep = [&](uint32_t ce, uint32_t block, uint8_t byte) {
        // With two planes a block's row is block / 2 and its plane block % 2: block 7 is row 3,
        // plane 1. With four planes the same block is row 1, plane 3, so its byte has to move
        // while its number stays.
        kept[qtest::BbtPosition(g, ce, 0, block / 2, block % 2)->index] = byte;
    };
    keep(0, 0, 0x80);   // map index 0 is a position like any other
    keep(0, 5, 0x80);
    keep(2, 7, 0x32);
    keep(3, 1023, 0x44);
    keep(1, 1100, 0x80);  // no such block on the drive: dropped
    // Makes sure that the first kept block really lies at index 0, since the case proves nothing
    // otherwise.
    ASSERT_EQ(qtest::BbtPosition(g, 0, 0, 0, 0)->index, 0u);
    Keep(*device, g, kept);
    uint8_t mpInfo[64] = {};
    std::memcpy(mpInfo, "MVRT", 4);
    // The version text starts at byte 50, so its third character, the plane digit, is byte 52,
    // which the transform rewrites.
    std::memcpy(mpInfo + 50, "RD2A", 4);
    bool wasTransformed = false;
    ASSERT_TRUE(device->TransformBbtPlanes("RD2A", "MPB4", mpInfo, param, &wasTransformed)) << device->m_ErrorMessage;
    EXPECT_TRUE(wasTransformed);
    EXPECT_EQ(mpInfo[52], '4');
    EXPECT_EQ(device->m_ErrorMessage, "Plane Transformed OK!");
    EXPECT_NE(Report(1).find("   Plane Transform 2 to 4 \r\n"), std::string::npos);
    EXPECT_NE(Report(1).find("   Plane Transformed OK! \r\n"), std::string::npos);
    const std::map<std::pair<int, uint32_t>, uint8_t> expected = {
        {{0, 0}, 0x80}, {{0, 5}, 0x80}, {{2, 7}, 0x32}, {{3, 1023}, 0x44}};
    // Copied before DriveBadBlocks runs, because its read replaces the device's map. Without the
    // copy the last check would compare that map with itself.
    const std::vector<uint8_t> transformed(device->m_BbtMap.get(), device->m_BbtMap.get() + device->m_BbtMapSize);
    EXPECT_EQ(DriveBadBlocks(*device), expected);
    EXPECT_EQ(std::vector<uint8_t>(device->m_BbtMap.get(), device->m_BbtMap.get() + device->m_BbtMapSize), transformed);
}

TEST_F(PlaneTransformTest, EqualOrInvalidDigitsChangeNothing) {
    // In turn: a digit equal to the new one, 0 and 5 outside the range, a letter, and a text too
    // short to have a third character.
    for (const char* version : {"RD4A", "RD0A", "RD5A", "RDxA", "RD"}) {
        SCOPED_TRACE(version);
        auto device = DriveOf(4);
        const qtest::BbtGeometry g = KeptGeometry(2, 512);
        // A table full of bad blocks makes a wrongly run transform impossible to miss in the map.
        Keep(*device, g, std::vector<uint8_t>(g.MapBytes(), 0x80));
        uint8_t mpInfo[64] = {};
        mpInfo[52] = 'z';
        const std::vector<uint8_t> before(device->m_BbtMap.get(), device->m_BbtMap.get() + device->m_BbtMapSize);
        // Starts as true, so the false expected below must have been written by the call.
        bool transformed = true;
        // A message left from an earlier step does not make it a transform.
        device->m_ErrorMessage = "Plane Transformed OK!";
        // Returning true means that nothing failed, not that something was transformed; the flag
        // tells the two apart.
        EXPECT_TRUE(device->TransformBbtPlanes(version, "MPB4", mpInfo, param, &transformed));
        EXPECT_FALSE(transformed);
        EXPECT_EQ(mpInfo[52], 'z');
        EXPECT_TRUE(VendorWrites(0x81).empty());
        EXPECT_EQ(std::vector<uint8_t>(device->m_BbtMap.get(), device->m_BbtMap.get() + device->m_BbtMapSize), before);
        EXPECT_EQ(Report(1).find("Plane Transform"), std::string::npos);
    }
}

TEST_F(PlaneTransformTest, AFailedWriteIsNoTransform) {
    // The fault rejects the command that writes the table. The transform itself can run, but
    // success may not be reported before the drive has taken the table.
    auto device = DriveOf(4, "Fault1 = AtaStatus51 cmd=31/81\n");
    const qtest::BbtGeometry g = KeptGeometry(2, 512);
    Keep(*device, g, std::vector<uint8_t>(g.MapBytes(), 0));
    uint8_t mpInfo[64] = {};
    EXPECT_FALSE(device->TransformBbtPlanes("RD2A", "MPB4", mpInfo, param));
    EXPECT_EQ(device->m_ErrorCode, "F_T32");
    EXPECT_EQ(Report(1).find("Plane Transformed OK!"), std::string::npos);
}

TEST_F(PlaneTransformTest, RefreshKeepsTheDrivesTable) {
    auto device = DriveOf(2, "Fault1 = BadBlocks blocks=1:9\n");
    ASSERT_TRUE(device->RefreshSystemInfoAndCopyBbt()) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_BbtCopyValid, 1);
    EXPECT_EQ(std::memcmp(device->m_SavedBbtParam, param, 64), 0);
    // Has to hold before the compare below, which uses this size for both buffers.
    ASSERT_EQ(device->m_BbtMapCopySize, device->m_BbtMapSize);
    EXPECT_EQ(std::memcmp(device->m_BbtMapCopy.get(), device->m_BbtMap.get(), device->m_BbtMapSize), 0);
}

TEST_F(PlaneTransformTest, ForcedBadBlocksMarkEveryCeAndWriteTheTable) {
    WriteFile("paramFDB.ini", "[Options]\r\nMP_ForceBB= 0x10 \r\n");
    auto device = DriveOf(1);
    uint8_t mpInfo[64] = {};
    ASSERT_TRUE(device->ApplyMpForceBadBlocks(mpInfo, param, 0x80)) << device->m_ErrorMessage;
    // The message field carries the success text too, so a filled message alone is no sign of
    // failure.
    EXPECT_EQ(device->m_ErrorMessage, "MP ForceBB!");
    EXPECT_FALSE(VendorWrites(0x81).empty());
    // One listed block becomes one entry on each of the four CEs, with the byte passed to the
    // call.
    const std::map<std::pair<int, uint32_t>, uint8_t> expected = {
        {{0, 0x10}, 0x80}, {{1, 0x10}, 0x80}, {{2, 0x10}, 0x80}, {{3, 0x10}, 0x80}};
    EXPECT_EQ(DriveBadBlocks(*device), expected);
}

TEST_F(PlaneTransformTest, ForcedBadBlocksRefusals) {
    struct Case {
        const char* name;
        const char* list;
        const char* fault;
        // Whether a write is sent, not whether it works: the last case tries to write and still
        // fails.
        bool writes;
    };
    // One block out of range refuses the complete list: 0x10 is fine, but 0x5000 is 20,480 on a
    // drive of 1,024 blocks, so nothing is written. Block 0 must pass, since its map position of 0
    // is a valid one and not a sign of failure.
    for (const Case& c : std::vector<Case>{{"empty list", "", "", false},
                                           {"a block no die holds", "0x10, 0x5000", "", false},
                                           {"block 0 has a position", "0x0", "", true},
                                           {"the write fails", "0x10", "Fault1 = AtaStatus51 cmd=31/81\n", true}}) {
        SCOPED_TRACE(c.name);
        WriteFile("paramFDB.ini", std::string("[Options]\r\nMP_ForceBB=") + c.list + "\r\n");
        auto device = DriveOf(1, c.fault);
        uint8_t mpInfo[64] = {};
        const bool ok = device->ApplyMpForceBadBlocks(mpInfo, param, 0x80);
        EXPECT_EQ(ok, c.writes && std::string(c.fault).empty());
        EXPECT_EQ(!VendorWrites(0x81).empty(), c.writes);  // attempted
    }
}

TEST(PlaneTransformLayout, ForceListAndRemapBlock) {
    // Numbers are hexadecimal with or without the prefix, so 20 is 0x20. Blanks separate as commas
    // do, and empty items are dropped.
    EXPECT_EQ(bbt::ParseForceList(" 0x10, 20 0X3f,,"), (std::vector<uint32_t>{0x10, 0x20, 0x3F}));
    EXPECT_TRUE(bbt::ParseForceList("   ").empty());
    const qtest::BbtGeometry g = KeptGeometry(2, 16);
    const std::vector<uint8_t> p = qtest::MakeBbtParameter(g);
    const bbt::BbtLayout l = bbt::DecodeLayout(p.data());
    // The result is optional because index 0 is a real position; a zero could not stand for "no
    // such block".
    EXPECT_EQ(bbt::RemapBlock(l, 2, 0, 0, 0, 1, g.MapBytes()), std::optional<uint32_t>(0));
    // 2 planes x 16 rows hold blocks 0 to 31, so 32 is the first one outside.
    EXPECT_EQ(bbt::RemapBlock(l, 2, 0, 0, 32, 1, g.MapBytes()), std::nullopt);
    const auto index = bbt::RemapBlock(l, 2, 2, 0, 5, 1, g.MapBytes());
    ASSERT_TRUE(index);
    // Block 5 with two planes is row 2, plane 1, worked out here independently by the fixture's
    // own position function.
    EXPECT_EQ(*index, qtest::BbtPosition(g, 2, 0, 2, 1)->index);
    // With 0 in place of 1 the mapping runs backwards, from map index to block, and must return
    // the 5 it started from.
    EXPECT_EQ(bbt::RemapBlock(l, 2, 2, 0, *index, 0, g.MapBytes()), std::optional<uint32_t>(5));
}

}  // namespace
