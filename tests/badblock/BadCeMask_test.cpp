// The bad-CE mask from the slot's block-information file, over generated
// slot files: the threshold, the channel of a CE, skipped CEs, which record
// counts, and the files that give no mask.
#include <gtest/gtest.h>

#include "platform/SystemInfo.h"
#include "tests/device/DeviceFixture.h"
#include "tests/support/SlotFileBuilder.h"

namespace {

class BadCeMaskTest : public devtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        qp::SetProgramFolderForTesting(Folder().string());
        device = StationDevice(3);
        // 4,096 blocks per CE, one die, four planes: threshold 512.
        device->m_BlocksPerCE = 4096;
        device->m_DiePerFlash = 1;
        device->m_PlaneNumber = 4;
    }
    void TearDown() override {
        qp::SetProgramFolderForTesting("");
        DeviceTest::TearDown();
    }
    void Write(const qtest::SlotFileBuilder& slot) { slot.WriteTo(Folder() / "Configuration" / "Temp" / "#3.bin"); }
    // The mask, or 0xEEEE when the call gives false (the mask is then untouched).
    uint16_t Mask() {
        uint16_t mask = 0xEEEE;
        if (!device->GetBadCeMaskFromRdtTable(&mask)) {
            EXPECT_EQ(mask, 0xEEEE);
        }
        return mask;
    }
    std::unique_ptr<CSsdDevice> device;
};

TEST_F(BadCeMaskTest, ThresholdIsHalfAPlaneOverEarlyPlusLater) {
    const struct {
        uint32_t early, later;
        uint16_t mask;
    } cases[] = {{300, 213, 0x0004}, {300, 212, 0xEEEE}, {0, 513, 0x0004}, {513, 0, 0x0004}, {512, 0, 0xEEEE}};
    for (const auto& c : cases) {
        qtest::SlotFileBuilder slot;
        slot.AddRdtRecord().SetEarlyBad(2, 0, 3, c.early).SetLaterBad(2, 0, 3, c.later);
        Write(slot);
        EXPECT_EQ(Mask(), c.mask) << c.early << " + " << c.later;
    }
}

TEST_F(BadCeMaskTest, CeNineIsJudgedOnChannelOne) {
    qtest::SlotFileBuilder slot;
    slot.AddRdtRecord().SetLaterBad(9, 0, 0, 1000);
    Write(slot);
    EXPECT_EQ(Mask(), 0xEEEE) << "channel 0 counts of CE 9 are not looked at";

    qtest::SlotFileBuilder other;
    other.AddRdtRecord().SetLaterBad(9, 1, 2, 1000).SetLaterBad(1, 0, 0, 600);
    Write(other);
    EXPECT_EQ(Mask(), 0x0202);
}

TEST_F(BadCeMaskTest, CeMapBitSkipsTheCe) {
    qtest::SlotFileBuilder slot;
    slot.AddRdtRecord().SetLaterBad(5, 0, 0, 1000).SetLaterBad(6, 0, 0, 1000).SetCeBitMap(0x0020);
    Write(slot);
    EXPECT_EQ(Mask(), 0x0040);
}

TEST_F(BadCeMaskTest, WhichRecordCounts) {
    // A scan record before the burn-in record.
    qtest::SlotFileBuilder scanFirst;
    scanFirst.AddScanRecord().SetLaterBad(0, 0, 0, 1000);
    scanFirst.AddRdtRecord().SetLaterBad(1, 0, 0, 1000);
    Write(scanFirst);
    EXPECT_EQ(Mask(), 0x0002);

    // Two burn-in records: the last one is this drive's.
    qtest::SlotFileBuilder two;
    two.AddRdtRecord().SetLaterBad(0, 0, 0, 1000);
    two.AddRdtRecord().SetLaterBad(3, 0, 0, 1000);
    Write(two);
    EXPECT_EQ(Mask(), 0x0008);

    // A partial record at the end is not read.
    qtest::SlotFileBuilder partial;
    partial.AddRdtRecord().SetLaterBad(0, 0, 0, 1000);
    partial.AddRdtRecord().SetLaterBad(3, 0, 0, 1000);
    partial.Truncate(4);
    Write(partial);
    EXPECT_EQ(Mask(), 0x0001);

    // Only scan records.
    qtest::SlotFileBuilder scans;
    scans.AddScanRecord().SetLaterBad(0, 0, 0, 1000);
    Write(scans);
    EXPECT_EQ(Mask(), 0xEEEE);
}

TEST_F(BadCeMaskTest, NoFileOrNoGeometryGivesFalse) {
    EXPECT_EQ(Mask(), 0xEEEE);
    qtest::SlotFileBuilder slot;
    slot.AddRdtRecord().SetLaterBad(0, 0, 0, 1000);
    Write(slot);
    device->m_DiePerFlash = 0;
    EXPECT_EQ(Mask(), 0xEEEE);
}

TEST_F(BadCeMaskTest, BuildKeepsTheUnsetMaskWithoutAFile) {
    device->m_SerialNumber = "AB12";
    ASSERT_TRUE(device->BuildInfoBlock(false, false, nullptr, false)) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_InfoBlockImage[401 + 44], 0x10);
    EXPECT_EQ(device->m_InfoBlockImage[401 + 45], 0x00);
}

}  // namespace
