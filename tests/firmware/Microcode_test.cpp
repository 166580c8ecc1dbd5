// The firmware upgrade by DOWNLOAD MICROCODE against a simulated drive that
// runs its flash firmware, in tester and bridge mode.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "device/SsdDevice.h"
#include "tests/firmware/BootCodeWorld.h"
#include "tests/support/BinFileBuilder.h"

namespace {

namespace bf = qtest::binfile;

// The same file that ISP_MPBINCode names in param.ini, here relative to the test folder.
constexpr const char* kMpPath = "fw/15002C0100MP0101.bin";

// Reads four bytes, highest first, without a bounds check: at + 3 must lie inside the vector.
uint32_t Be32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

// An image of exactly `total` bytes.
std::vector<uint8_t> ImageOfLength(std::size_t total, uint32_t seed) {
    bf::ImageSpec spec;
    spec.seed = seed;
    const std::vector<uint8_t> probe = bf::BuildImage(spec);
    // The probe built with the default body length supplies the length field at byte 7; the body
    // then gets what is left of the total. For 40960 that is 24064 minus the field. A total
    // smaller than the fixed parts would wrap around in this unsigned subtraction.
    spec.normalBodyLength = static_cast<uint32_t>(total - 512 - Be32(probe, 7) - 0x4000);
    std::vector<uint8_t> image = bf::BuildImage(spec);
    EXPECT_EQ(image.size(), total);
    return image;
}

// The parameter is true for tester mode and false for bridge mode, so each test body runs once in
// either mode.
class MicrocodeTest : public fwtest::BootCodeWorldTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        BootCodeWorldTest::SetUp();
        WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n[Device Info]\r\nISP_MPBINCode=.\\fw\\"
                               "15002C0100MP0101.bin\r\n");
    }
    // {offset, sectors} of every DOWNLOAD MICROCODE and its data.
    struct Segment {
        uint32_t offset, sectors;
        std::vector<uint8_t> data;
    };
    std::vector<Segment> Segments() const {
        // The offset is rebuilt from two register bytes and counts 512-byte sectors: 1920 arrives
        // as mid 0x80 and high 0x07. The sector count comes from the length of the data sent, not
        // from a count register.
        std::vector<Segment> out;
        for (const auto& c : Commands())
            if (c.command == 0x92) out.push_back({uint32_t(c.mid) | uint32_t(c.high) << 8, uint32_t(c.dataOut.size() / 512), c.dataOut});
        return out;
    }
};

TEST_P(MicrocodeTest, OneMebibyteGoesAsSixteenPiecesAndInstallsAtPowerOn) {
    const bool tester = GetParam();
    // 1048576 is exactly 16 times 65536, so there is no remainder piece.
    std::vector<uint8_t> image = ImageOfLength(1048576, 41);
    bf::WriteFileBytes(Folder() / kMpPath, bf::StoredFile(image));
    bf::WriteSumDigits(image);  // as the file holds it
    auto device = Slot(tester, "RunningCode = Flash\n");
    device->AddReportLine("START", 0);

    ASSERT_TRUE(device->DownLoadMicroCode()) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    const auto segments = Segments();
    ASSERT_EQ(segments.size(), 16u);
    for (uint32_t i = 0; i < 16; ++i) {
        // Offsets count sectors while the image is indexed in bytes: piece 3 has offset 384 and
        // starts at image byte 196608.
        EXPECT_EQ(segments[i].offset, i * 128);
        EXPECT_EQ(segments[i].sectors, 128u);
        EXPECT_TRUE(std::equal(segments[i].data.begin(), segments[i].data.end(), image.begin() + i * 65536));
    }
    // The power cycle: tester mode only.
    EXPECT_EQ(CountSent("84/00"), tester ? 1 : 0);
    EXPECT_EQ(CountSent("84/01"), tester ? 1 : 0);
    EXPECT_NE(Report(tester ? 3 : 1).find("[ Success ] DownLoadMicroCode OK- Total take "), std::string::npos);
    // Without the power cycle the drive has not restarted on the new image, so bridge mode has
    // nothing further to check.
    if (!tester) return;

    // The drive installed the image as its flash firmware: the QC verify passes.
    EXPECT_EQ(Drive()->Code(), sim::RunningCode::Flash);
    EXPECT_TRUE(device->VerifyFlashFirmware()) << device->m_ErrorCode << " " << device->m_ErrorMessage;
}

TEST_P(MicrocodeTest, PartialImageEndsWithZeroPaddedRemainder) {
    const bool tester = GetParam();
    // 70000 bytes are one full piece of 65536 plus 4464. That remainder needs 9 sectors, or 4608
    // bytes, so the last 144 bytes must be zero.
    const std::vector<uint8_t> image = ImageOfLength(70000, 42);
    bf::WriteFileBytes(Folder() / kMpPath, bf::StoredFile(image));
    auto device = Slot(tester, "RunningCode = Flash\n");
    device->AddReportLine("START", 0);

    ASSERT_TRUE(device->DownLoadMicroCode()) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    const auto segments = Segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].offset, 0u);
    EXPECT_EQ(segments[0].sectors, 128u);
    EXPECT_EQ(segments[1].offset, 128u);
    EXPECT_EQ(segments[1].sectors, 9u);
    const std::vector<uint8_t>& last = segments[1].data;
    EXPECT_TRUE(std::equal(image.begin() + 65536, image.end(), last.begin()));
    EXPECT_TRUE(std::all_of(last.begin() + (70000 - 65536), last.end(), [](uint8_t b) { return b == 0; }));
}

TEST_P(MicrocodeTest, TheLaterOfTwoEntriesIsSent) {
    const bool tester = GetParam();
    // Both images have the same length and go under the same label, and only the seed differs. The
    // choice between them can therefore rest only on their place in the container.
    const std::vector<uint8_t> earlier = ImageOfLength(40960, 43);
    const std::vector<uint8_t> later = ImageOfLength(40960, 44);
    bf::WriteFileBytes(Folder() / kMpPath,
                       bf::StoredFile(bf::BuildContainer({}, {{"B17A", earlier}, {"B17A", later}})));
    auto device = Slot(tester, "RunningCode = Flash\n");
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->DownLoadMicroCode()) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    const auto segments = Segments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].data, later);
}

TEST_P(MicrocodeTest, FailuresOfTheDownload) {
    const bool tester = GetParam();
    struct Case {
        const char* name;
        std::size_t length;
        const char* fault;
        const char* code;
        const char* message;
    };
    // With after=1 the first piece passes and the second is refused. In the long image that is a
    // full piece, reported with its zero-based number 1; in the 70000-byte image it is the
    // remainder, whose message has no number.
    const Case cases[] = {
        {"SecondPieceRefused", 1048576, "Fault1 = AtaStatus51 cmd=92 after=1 times=1\n", "I_F42",
         "DownLoadMicroCode Failed, loop-1 !!"},
        {"RemainderRefused", 70000, "Fault1 = AtaStatus51 cmd=92 after=1 times=1\n", "I_F42",
         "DownLoadMicroCode Failed !!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bf::WriteFileBytes(Folder() / kMpPath, bf::StoredFile(ImageOfLength(c.length, 45)));
        // A new drive for each case, so that a fault already used up does not affect the next one.
        auto device = Slot(tester, std::string("RunningCode = Flash\n") + c.fault);
        device->AddReportLine("START", 0);
        EXPECT_FALSE(device->DownLoadMicroCode());
        EXPECT_EQ(device->m_ErrorCode, c.code);
        EXPECT_EQ(device->m_ErrorMessage, c.message);
        EXPECT_EQ(CountSent("84/00"), 0) << "no power cycle after a failure";
    }
    // A container without the bin type fails in the header check.
    bf::WriteFileBytes(Folder() / kMpPath,
                       bf::StoredFile(bf::BuildContainer({}, {{"C3.4", ImageOfLength(40960, 46)}})));
    auto device = Slot(tester, "RunningCode = Flash\n");
    device->AddReportLine("START", 0);
    // Forgets the commands sent while the drive was opened, so that the check for no segments
    // covers this attempt alone.
    backend->Clear();
    EXPECT_FALSE(device->DownLoadMicroCode());
    EXPECT_EQ(device->m_ErrorCode, "S_F06");
    EXPECT_TRUE(Segments().empty());
}

// Names the two runs by mode, so a failing test shows which one it was.
INSTANTIATE_TEST_SUITE_P(Modes, MicrocodeTest, ::testing::Bool(),
                         [](const auto& p) { return fwtest::ModeName(p.param); });

}  // namespace
