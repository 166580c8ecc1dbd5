// Flash programming and verify against a simulated drive on its burner code,
// in tester and bridge mode, over images from the test-side BIN generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "device/SsdDevice.h"
#include "platform/Format.h"
#include "tests/firmware/BootCodeWorld.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/support/SleepRecorder.h"

namespace {

namespace bf = qtest::binfile;

constexpr const char* kMpPath = "fw/15002C0100MP0101.bin";
constexpr const char* kRdtPath = "fw/15002T0100RD0101.bin";
// The first 0x4000 bytes of the normal code, 32 sectors, travel in their own 31/80 command, apart
// from the body.
constexpr uint32_t kHeadBytes = 0x4000;
// The largest body piece of one 31/82 command: 0x10000 / 512 = 128 sectors.
constexpr uint32_t kPieceBytes = 0x10000;

// Reads four bytes, high byte first. The caller must make sure that at + 3 lies inside the vector.
uint32_t Be32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

// The body length is given in sectors and excludes the 0x4000-byte head. Different seeds are used
// where a test needs images with different contents.
bf::ImageSpec Spec(uint32_t bodySectors, uint32_t seed, bool rdt = false) {
    bf::ImageSpec spec;
    spec.normalBodyLength = bodySectors * 512;
    spec.seed = seed;
    spec.rdt = rdt;
    return spec;
}

class FlashTest : public fwtest::BootCodeWorldTest {
protected:
    void SetUp() override {
        BootCodeWorldTest::SetUp();
        // Names both BIN files by relative path, matching kMpPath and kRdtPath. A test that writes
        // its image under one of them has it picked up through these settings.
        WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n[Device Info]\r\nISP_MPBINCode=.\\fw\\"
                               "15002C0100MP0101.bin\r\nISP_RDTBINCode=.\\fw\\15002T0100RD0101.bin\r\n");
    }
    // Writes the stored form of the image and returns the plain one, which is what the data sent
    // to the drive is compared with. A second call with the same path replaces the file, and the
    // end-to-end test relies on that.
    std::vector<uint8_t> Put(const bf::ImageSpec& spec, const char* path = kMpPath) {
        std::vector<uint8_t> image = bf::BuildImage(spec);
        bf::WriteFileBytes(Folder() / path, bf::StoredFile(image));
        return image;
    }
    // The normal code's body of `image` from byte `at`, `bytes` long.
    static std::vector<uint8_t> Body(const std::vector<uint8_t>& image, std::size_t at, std::size_t bytes) {
        // The normal code starts after the 512-byte header and the bytes whose length stands
        // big-endian at offset 7. Its head is skipped too, so at counts from the first body byte.
        const std::size_t from = 512 + Be32(image, 7) + kHeadBytes + at;
        return {image.begin() + from, image.begin() + from + bytes};
    }
    static std::vector<uint8_t> Head(const std::vector<uint8_t>& image) {
        const std::size_t from = 512 + Be32(image, 7);
        return {image.begin() + from, image.begin() + from + kHeadBytes};
    }
    // Returns copies in the order of sending, so tests can compare the position in the list with
    // the piece index.
    std::vector<fwtest::ControllerCommand> Of(uint8_t command, uint8_t op) const {
        std::vector<fwtest::ControllerCommand> out;
        for (auto& c : Commands())
            if (c.Is(command, op)) out.push_back(c);
        return out;
    }
};

// ---- the pieces of a normal code, both modes

struct LayoutCase {
    const char* name;
    uint32_t bodySectors;
    // Full pieces of 128 sectors, then what is left: 300 sectors give 128 + 128 + 44, with indices
    // 0, 1 and 2. A body of 0 sectors gives an empty list.
    std::vector<std::pair<int, int>> pieces;  // {index, sectors} sent and read back
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class FlashLayoutTest : public FlashTest, public ::testing::WithParamInterface<std::tuple<LayoutCase, bool>> {};

// Follows one programming run through its commands: the head, the body pieces, the read-back and a
// single program command 31/41. The drive must end up running from flash.
TEST_P(FlashLayoutTest, SendsReadsBackAndRunsTheNewFirmware) {
    const auto& [c, tester] = GetParam();
    const std::vector<uint8_t> image = Put(Spec(c.bodySectors, 5));
    auto device = Slot(tester, "RunningCode = Burner\nFlashImage = None\n");
    device->AddReportLine("START", 0);

    // The arguments are the RDT flag, the short flag and the bin type override. An empty override
    // leaves the choice to the settings.
    ASSERT_TRUE(device->IspProgramFlash(false, false, "")) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    EXPECT_EQ(Drive()->Code(), sim::RunningCode::Flash);

    const auto seeds = Of(0x31, 0x80);
    ASSERT_EQ(seeds.size(), 1u);
    EXPECT_EQ(seeds[0].count, 32);
    EXPECT_EQ(seeds[0].dataOut, Head(image));

    const auto sent = Of(0x31, 0x82);
    // Fatal, because the loop below uses the same index for both lists.
    ASSERT_EQ(sent.size(), c.pieces.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].mid, c.pieces[i].first) << i;
        EXPECT_EQ(sent[i].count, c.pieces[i].second) << i;
        EXPECT_EQ(sent[i].high, 1) << i;
        // Piece i starts at i * 0x10000 in the body, also for the shorter last one: piece 2 of the
        // 300-sector image covers 44 * 512 = 22528 bytes from 0x20000.
        EXPECT_EQ(sent[i].dataOut, Body(image, i * kPieceBytes, std::size_t(c.pieces[i].second) * 512)) << i;
    }
    // The header (flag 0, 8 sectors), then the same pieces read back.
    const auto reads = Of(0x21, 0x31);
    // One more than the pieces because of the header read, so the head-only image still has one
    // read.
    ASSERT_EQ(reads.size(), c.pieces.size() + 1);
    EXPECT_EQ(reads[0].high, 0);
    EXPECT_EQ(reads[0].count, 8);
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        EXPECT_EQ(reads[i + 1].mid, c.pieces[i].first);
        EXPECT_EQ(reads[i + 1].count, c.pieces[i].second);
        EXPECT_EQ(reads[i + 1].high, 1);
    }
    EXPECT_EQ(Count(0x31, 0x41), 1);
    const std::string report = Report(tester ? 3 : 1);
    EXPECT_NE(report.find("   .\\fw\\15002C0100MP0101.bin"), std::string::npos);
    EXPECT_NE(report.find("[ Success ] ISP Normal Firmware OK- Total take "), std::string::npos);
}

// Three layouts in two modes make six tests. The generated names join the layout and the mode.
INSTANTIATE_TEST_SUITE_P(
    Images, FlashLayoutTest,
    ::testing::Combine(::testing::Values(LayoutCase{"HeadOnly", 0, {}},
                                         LayoutCase{"TwoFullPieces", 256, {{0, 128}, {1, 128}}},
                                         LayoutCase{"TwoPiecesAndRemainder", 300, {{0, 128}, {1, 128}, {2, 44}}}),
                       ::testing::Bool()),
    [](const auto& p) { return std::string(std::get<0>(p.param).name) + fwtest::ModeName(std::get<1>(p.param)); });

// ---- failures of the drive, by mode

struct FailCase {
    const char* name;
    bool tester;
    // Appended to the slot profile after the RunningCode line, so an entry can hold a drive
    // setting as well as a fault.
    const char* extra;    // profile keys and fault lines
    const char* code;     // "" passes
    const char* message;
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class FlashFailureTest : public FlashTest, public ::testing::WithParamInterface<FailCase> {};

// The image has 300 body sectors throughout, so pieces 0 and 1 belong to the loop and piece 2 is
// the remainder. The fault positions in the table depend on this.
TEST_P(FlashFailureTest, EndsWithTheStepsCode) {
    const FailCase& c = GetParam();
    Put(Spec(300, 7));
    auto device = Slot(c.tester, std::string("RunningCode = Burner\n") + c.extra);
    device->AddReportLine("START", 0);
    const bool passed = device->IspProgramFlash(false, false, "");
    // An empty code marks a case that must pass in spite of its fault, so the checks for a failure
    // are skipped.
    if (!*c.code) {
        EXPECT_TRUE(passed) << device->m_ErrorCode << " " << device->m_ErrorMessage;
        return;
    }
    EXPECT_FALSE(passed);
    EXPECT_EQ(device->m_ErrorCode, c.code);
    EXPECT_EQ(device->m_ErrorMessage, c.message);
    EXPECT_NE(Report(c.tester ? 3 : 1).find(c.message), std::string::npos) << "the failure block";
}

// The after value counts the commands let through first. For 31/82, after=1 hits piece 1 and
// after=2 the remainder. For 21/31 the header read comes first, so after=1 hits piece 0. The
// spoiled body CRC is an error on the tester but goes unnoticed behind a bridge, and 31000 ms lies
// just over the 30-second limit.
INSTANTIATE_TEST_SUITE_P(
    Drive, FlashFailureTest,
    ::testing::Values(
        FailCase{"FlippedPiece1", true, "Fault1 = FlashReadFlip piece=1\n", "I_F29", "Compare Flash Code_loop:1 Failed !"},
        FailCase{"FlippedRemainder", false, "Fault1 = FlashReadFlip piece=2\n", "I_F29",
                 "Compare Flash Code_remainder Failed !"},
        FailCase{"BodyCrcSpoiledTester", true, "Fault1 = BodyCrcSpoil piece=1\n", "I_F0C",
                 "CRC fail after Send_Binfile (LBA Hi=0x0) !!"},
        FailCase{"BodyCrcSpoiledBridgeIsNotChecked", false, "Fault1 = BodyCrcSpoil piece=1\n", "", ""},
        FailCase{"PieceRefused", true, "Fault1 = AtaStatus51 cmd=31/82 after=1 times=1\n", "I_F0C",
                 "issue Vender_Send_Binfile_loop:1 Failed !!"},
        FailCase{"RemainderRefused", false, "Fault1 = AtaStatus51 cmd=31/82 after=2 times=1\n", "I_F0C",
                 "issue Vender_Send_Binfile_remainder Failed !!"},
        FailCase{"ProgramRefused", true, "Fault1 = AtaStatus51 cmd=31/41 times=1\n", "I_F28",
                 "Issue ISPProgramFlash Command failed !!"},
        FailCase{"ProgramOver30Seconds", true, "ProgramFlashMs = 31000\n", "I_F87",
                 "After issue ISPProgramFlash, polling Device status(d0) TimeOut(30sec) !!"},
        FailCase{"HeaderReadRefused", false, "Fault1 = AtaStatus51 cmd=21/31 times=1\n", "I_F29",
                 "issue ISPVerifyFlash_Header failed !!!"},
        FailCase{"PieceReadRefused", true, "Fault1 = AtaStatus51 cmd=21/31 after=1 times=1\n", "I_F29",
                 "issue ISPVerifyFlash_loop:0 Failed !!"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(FlashTest, ShortFlagSkipsTheRunningCodeCheck) {
    Put(Spec(10, 3));
    auto device = Slot(true, "RunningCode = Burner\n");
    device->AddReportLine("START", 0);
    // Clears what was sent while the device was set up, so the counts at the end belong to this
    // call alone.
    backend->Clear();
    ASSERT_TRUE(device->IspProgramFlash(false, true, "")) << device->m_ErrorMessage;
    const std::string report = Report(3);
    const auto skip = report.find("   Short, skip check running code!!");
    const auto done = report.find("[ Success ] ISP Normal Firmware OK- Total take ");
    ASSERT_NE(skip, std::string::npos);
    ASSERT_NE(done, std::string::npos);
    // The skip line has to be written before the success line.
    EXPECT_LT(skip, done);
    // No running-code check: the drive is never asked for its code's name.
    EXPECT_EQ(Count(0x31, 0x0F), 1);
    EXPECT_EQ(CountSent("50/60"), 0);
}

TEST_F(FlashTest, OverridePicksItsContainerEntry) {
    const std::vector<uint8_t> mine = bf::BuildImage(Spec(20, 21));
    const std::vector<uint8_t> other = bf::BuildImage(Spec(20, 22));
    // The wanted image is the second entry. Taking the first one would send the other seed's data
    // and fail the comparison of the heads.
    bf::WriteFileBytes(Folder() / kMpPath,
                       bf::StoredFile(bf::BuildContainer({}, {{"B17A", other}, {"C3.4", mine}})));
    auto device = Slot(true, "RunningCode = Burner\n");
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->IspProgramFlash(false, false, "C3.4")) << device->m_ErrorMessage;
    ASSERT_EQ(Of(0x31, 0x80).size(), 1u);
    EXPECT_EQ(Of(0x31, 0x80)[0].dataOut, Head(mine));
    EXPECT_NE(Report(3).find("   New Bin Type = C3.4"), std::string::npos);
}

TEST_F(FlashTest, ImagesRefusedBeforeAnyCommand) {
    struct Case {
        const char* name;
        bool rdt;
        uint32_t bodyBytes;
        const char* message;
    };
    // The first image is built without the RDT mark but stored under the RDT path. The second has
    // 16384 + 1000 = 17384 bytes, which is not a multiple of 512. The third is a whole number of
    // sectors, so its size must be the reason for the refusal.
    const Case cases[] = {
        {"RdtFlagWithMpImage", true, 512, nullptr},
        {"PartialLastSector", false, 1000, "Normal code of 17384 bytes is not a whole number of 512-byte sectors !!!"},
        {"OverTheImageBuffer", false, 2 * 1024 * 1024, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bf::ImageSpec spec = Spec(0, 9);
        spec.normalBodyLength = c.bodyBytes;
        Put(spec, c.rdt ? kRdtPath : kMpPath);
        auto device = Slot(true, "RunningCode = Burner\n");
        device->AddReportLine("START", 0);
        backend->Clear();
        EXPECT_FALSE(device->IspProgramFlash(c.rdt, false, ""));
        EXPECT_EQ(device->m_ErrorCode, "S_F06");
        // A null message means that just the code S_F06 is checked for this case.
        if (c.message) {
            EXPECT_EQ(device->m_ErrorMessage, c.message);
        }
        // The image must be refused before the drive gets any controller command, so its flash
        // stays untouched.
        EXPECT_TRUE(Commands().empty());
    }
}

// ---- from boot code to the firmware running from flash, and the QC verify

class FlashEndToEndTest : public FlashTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FlashEndToEndTest, ProgramsVerifiesAndSeesAnotherImage) {
    const bool tester = GetParam();
    const std::vector<uint8_t> first = Put(Spec(300, 31));
    auto device = Slot(tester, "RunningCode = Boot\nFlashImage = None\n");
    device->AddReportLine("START", 0);
    // The order matters: the drive starts on boot code, and the burner code loaded here is what
    // carries out the flash programming in the next call.
    ASSERT_TRUE(device->IspProgramPram(false, "")) << device->m_ErrorMessage;
    ASSERT_TRUE(device->IspProgramFlash(false, false, "")) << device->m_ErrorMessage;
    EXPECT_EQ(Drive()->Code(), sim::RunningCode::Flash);

    // QC: the read-back alone, on the firmware that runs from flash; the
    // drive goes on running it.
    backend->Clear();
    ASSERT_TRUE(device->VerifyFlashFirmware()) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    EXPECT_EQ(Count(0x31, 0x41), 0) << "nothing programmed";
    EXPECT_EQ(Count(0x31, 0x0F), 0) << "no jump";
    ASSERT_FALSE(Of(0x21, 0x31).empty());
    // The separate verify reads a header of 32 sectors, the whole 0x4000-byte head, where the
    // read-back after programming asks for 8.
    EXPECT_EQ(Of(0x21, 0x31)[0].count, 32);
    EXPECT_EQ(Drive()->Code(), sim::RunningCode::Flash);
    EXPECT_NE(Report(tester ? 3 : 1).find("[ Success ] Verify Firmware code on Flash OK- Total take "),
              std::string::npos);

    // Another firmware into flash (through the burner code); the verify
    // against the first image fails.
    Put(Spec(300, 32));
    // The drive now runs from flash, so it has to go back to boot code before the burner code can
    // be loaded again.
    ASSERT_TRUE(device->ForceToBootCode()) << device->m_ErrorMessage;
    ASSERT_TRUE(device->IspProgramPram(false, "")) << device->m_ErrorMessage;
    ASSERT_TRUE(device->IspProgramFlash(false, true, "")) << device->m_ErrorMessage;
    // Restores the first image on disk while the flash holds the one with seed 32, so the verify
    // compares two different images.
    Put(Spec(300, 31));
    EXPECT_FALSE(device->VerifyFlashFirmware());
    EXPECT_EQ(device->m_ErrorCode, "I_F29");
    // The tester already finds the difference in the header, while the bridge run reports it at
    // body piece 0.
    EXPECT_EQ(device->m_ErrorMessage,
              tester ? "ISPVerifyFlash_compare Header Failed (0x00)!!" : "Compare Flash Code_loop:0 Failed !");
}

INSTANTIATE_TEST_SUITE_P(Modes, FlashEndToEndTest, ::testing::Bool(),
                         [](const auto& p) { return fwtest::ModeName(p.param); });

}  // namespace

namespace {

// After the jump: three unlock attempts, 100 ms after each failure (the third
// included), then the step's own message.
TEST_F(FlashTest, UnlockAttemptsAfterTheJump) {
    // A head without a body keeps the run short, since no body pieces are sent or read back.
    Put(Spec(0, 13));
    // A passing run tells how many unlocks come before the jump.
    int before = 0;
    {
        // The inner block ends this device's life before the second slot is made.
        auto device = Slot(true, "RunningCode = Burner\n");
        device->AddReportLine("START", 0);
        backend->Clear();
        ASSERT_TRUE(device->IspProgramFlash(false, true, "")) << device->m_ErrorMessage;
        for (const auto& c : Commands()) {
            if (c.Is(0x31, 0x0F)) break;
            // Adds 1 for an E0 command and 0 for others. The count stops at the first 31/0F, the
            // jump.
            before += c.command == 0xE0;
        }
    }
    // Lets exactly the counted unlocks through and then refuses the later ones, as there is no
    // times limit. The first failing unlock is therefore the one right after the jump.
    auto device = Slot(true, "RunningCode = Burner\nFault1 = AtaStatus51 cmd=E0 after=" + std::to_string(before) + "\n");
    device->AddReportLine("START", 0);
    backend->Clear();
    // Created after the device is ready, so the waits of the setup are not in the list.
    qtest::SleepRecorder sleeps;
    EXPECT_FALSE(device->IspProgramFlash(false, true, ""));
    EXPECT_EQ(device->m_ErrorCode, "I_F02");  // the tester reports the key not enabled
    EXPECT_EQ(device->m_ErrorMessage, "ISP-Flash, after ISPJump, AP-Key Failed !!");
    const auto all = sleeps.Sleeps();
    // Three waits of 100 ms stand for three failed attempts. A wait left out after the last
    // failure would give 2.
    EXPECT_EQ(std::count(all.begin(), all.end(), 100u), 3);
    // The report line for the short flag comes after the unlock, so it must be missing when the
    // unlock fails.
    EXPECT_EQ(Report(3).find("Short, skip check running code!!"), std::string::npos);
}

}  // namespace
