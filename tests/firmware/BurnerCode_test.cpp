// Burner-code loading against a simulated drive on its boot code, in tester
// and bridge mode, over images from the test-side BIN generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>

#include "device/SsdDevice.h"
#include "platform/Format.h"
#include "tests/firmware/BootCodeWorld.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/SleepRecorder.h"

namespace {

namespace bf = qtest::binfile;
using Lengths = std::array<uint32_t, 7>;

// Writes generated firmware images to disk, has a drive on its boot code load them, and checks the
// commands, the code the drive ends up running, and the reported failure. An image must be in
// place before the load call, which finds it through param.ini or a path argument. Sections 0 to 5
// go to RAM in pieces and are then checked by CRC; section 6, the info code, is programmed and
// verified by separate commands. The load from a given file is tested apart because it reports
// failures differently.
constexpr const char* kMpPath = "fw/15002C0100MP0101.bin";
constexpr const char* kRdtPath = "fw/15002T0100RD0101.bin";
// Offset of section 0 in the plain image. The sections follow back to back, so with a section 0 of
// 0x400 bytes section 1 starts at 0x4600.
constexpr uint32_t kSectionData = 0x4200;

// CRC-32 as the controller computes it: 04C11DB7h, most significant bit
// first, start FFFFFFFFh, no final inversion.
uint32_t ControllerCrc(const uint8_t* bytes, std::size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        // The byte enters at the top because bits are taken from the most significant end. A first
        // byte of FFh turns the start value into 00FFFFFFh, and eight shifts without a polynomial
        // step give FFFFFF00h.
        crc ^= uint32_t(bytes[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Tests vary the lengths and the RDT flag; the seed is fixed so that a rebuilt image has the same
// contents. Sections 0 to 5 keep the builder's default addresses, which the expected ranges below
// rely on.
bf::ImageSpec Spec(const Lengths& lengths, bool rdt = false) {
    bf::ImageSpec spec;
    spec.sectionLength = lengths;
    spec.sectionAddress[6] = 0x20180000;
    spec.rdt = rdt;
    spec.seed = 11;
    return spec;
}

class BurnerTest : public fwtest::BootCodeWorldTest {
protected:
    void SetUp() override {
        BootCodeWorldTest::SetUp();
        // IspProgramPram gets no path from the tests, so these two keys must name the same files
        // as kMpPath and kRdtPath.
        WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n[Device Info]\r\nISP_MPBINCode=.\\fw\\"
                               "15002C0100MP0101.bin\r\nISP_RDTBINCode=.\\fw\\15002T0100RD0101.bin\r\n");
    }
    // Returns the plain image, not the stored form written to disk, so that a caller can compute a
    // section's CRC from its bytes.
    std::vector<uint8_t> PutImage(const Lengths& lengths, const char* path = kMpPath, bool rdt = false) {
        std::vector<uint8_t> image = bf::BuildImage(Spec(lengths, rdt));
        bf::WriteFileBytes(Folder() / path, bf::StoredFile(image));
        return image;
    }
};

// ---- the load over a table of images, in both modes

struct LoadCase {
    // Becomes part of the test name, so it must be unique and hold just letters and digits.
    const char* name;
    // Bytes per section, indexed 0 to 6; 0 means the section is absent.
    Lengths lengths;
    const char* fault;       // fault line of the drive ("" none)
    const char* code;        // "" passes
    const char* message;     // expected message; "%CRC1" stands for section 1's spoiled CRC
};

// GoogleTest finds this by argument lookup; without it a failing case would be printed as raw
// bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class BurnerLoadTest : public BurnerTest, public ::testing::WithParamInterface<std::tuple<LoadCase, bool>> {};

TEST_P(BurnerLoadTest, LoadsAndChecksEachSection) {
    const auto& [c, tester] = GetParam();
    const std::vector<uint8_t> image = PutImage(c.lengths);
    std::string extra = "RunningCode = Boot\n";
    if (*c.fault) extra += std::string("Fault1 = ") + c.fault + "\n";
    auto device = Slot(tester, extra);
    device->AddReportLine("START", 0);

    const bool passed = device->IspProgramPram(false, "");
    const std::string report = Report(tester ? 3 : 1);

    // Every present section of 0..5: its pieces, one CRC check each.
    int pieces = 0, checks = 0;
    for (int i = 0; i < 6; ++i) {
        if (c.lengths[i] == 0) continue;
        const uint32_t sectors = c.lengths[i] / 512;
        // A piece is at most 128 sectors, or 64 KB. 0x10200 bytes are 129 sectors, hence one full
        // piece and one of a single sector. Section 6 is left out because it does not travel by
        // the 31h/40h command counted here.
        pieces += int(sectors / 128 + (sectors % 128 ? 1 : 0));
        ++checks;
    }
    if (!*c.code) {
        EXPECT_TRUE(passed) << device->m_ErrorCode << " " << device->m_ErrorMessage;
        EXPECT_EQ(Drive()->Code(), sim::RunningCode::Burner);
        EXPECT_EQ(Count(0x31, 0x80), 1);
        EXPECT_EQ(Count(0x31, 0x40), pieces);
        EXPECT_EQ(Count(0x21, 0x30), checks);
        EXPECT_NE(report.find("   Load Code done."), std::string::npos);
        EXPECT_NE(report.find("[ Success ] ISP Program PRAM OK- Total take "), std::string::npos);
        return;
    }
    EXPECT_FALSE(passed);
    EXPECT_EQ(device->m_ErrorCode, c.code);
    std::string message = c.message;
    if (message == "%CRC1") {
        // The fault inverts the first byte of section 1 in the drive's RAM, and the message quotes
        // the CRC found there. The same damage is applied to a copy of the section, from 0x4600 up
        // to 0x14800, to predict that value.
        std::vector<uint8_t> spoiled(image.begin() + kSectionData + c.lengths[0],
                                     image.begin() + kSectionData + c.lengths[0] + c.lengths[1]);
        spoiled[0] ^= 0xFF;
        message = qp::Format("CRC for Section_1 failed (0x%x) !!", ControllerCrc(spoiled.data(), spoiled.size()));
    }
    EXPECT_EQ(device->m_ErrorMessage, message);
    EXPECT_NE(report.find(message), std::string::npos) << "the failure block";
    // A failed load never starts the burner; the info code fails after it started.
    if (std::string(c.code) != "I_CA6") {
        EXPECT_EQ(Drive()->Code(), sim::RunningCode::Boot);
    }
    if (std::string(c.code) == "M_Cxx") {
        // The bad length of section 6 is noticed after the RAM loads: 0x10200 and 0x400 bytes have
        // gone out as 2 + 1 pieces, but the CRC phase has not begun.
        EXPECT_EQ(Count(0x31, 0x40), pieces) << "sections 0..5 were loaded";
        EXPECT_EQ(Count(0x21, 0x30), 0) << "no CRC check";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, BurnerLoadTest,
    ::testing::Combine(
        ::testing::Values(
            LoadCase{"OnePieceAndOnePiecePlusASector", {0x10000, 0x10200, 0, 0, 0, 0, 0x400}, "", "", ""},
            LoadCase{"ZeroLengthSections", {0, 0x400, 0, 0x200, 0, 0x600, 0}, "", "", ""},
            LoadCase{"ICodeOfWholePieces", {0x400, 0, 0, 0, 0, 0, 0x20000}, "", "", ""},
            LoadCase{"ICodeUnderOnePiece", {0x400, 0, 0, 0, 0, 0, 0x200}, "", "", ""},
            LoadCase{"SectionSixLengthNotWholeSectors", {0x10200, 0x400, 0, 0, 0, 0, 0x401}, "", "M_Cxx",
                     "Byte_Length must multiple of 512 bytes._Section_6 !!!"},
            LoadCase{"SpoiledRam", {0x400, 0x10200, 0, 0, 0, 0, 0x400}, "PramSpoil section=1", "I_C0Ba", "%CRC1"},
            LoadCase{"ICodeStoredWrong", {0x400, 0, 0, 0, 0, 0, 0x400}, "ICodeWrong piece=0", "I_CA6",
                     "Issue ISPVerifyPRAM_ICode, lasted Failed !!"}),
        ::testing::Bool()),
    [](const auto& p) {
        // Gives names such as SpoiledRamTester and SpoiledRamBridge, which keeps the two modes of
        // a case apart.
        return std::string(std::get<0>(p.param).name) + fwtest::ModeName(std::get<1>(p.param));
    });

// A failed restart: 51h after the jump. The tester's ready wait sees it
// twice ("I_C24"); on the bridge 51h counts as ready and the drive is found
// still on its boot code.
TEST_F(BurnerTest, RestartThatFailsLeavesTheBootCode) {
    for (bool tester : {true, false}) {
        SCOPED_TRACE(fwtest::ModeName(tester));
        PutImage({0x400, 0, 0, 0, 0, 0, 0});
        auto device = Slot(tester, "RunningCode = Boot\nFault1 = JumpStatus51\n");
        EXPECT_FALSE(device->IspProgramPram(false, ""));
        if (tester) {
            EXPECT_EQ(device->m_ErrorCode, "I_C24");
            EXPECT_EQ(device->m_ErrorMessage, "After ISP Jump, Device status(51) failed !!");
        } else {
            EXPECT_EQ(device->m_ErrorCode, "I_B66");
        }
        EXPECT_EQ(Drive()->Code(), sim::RunningCode::Boot);
    }
}

TEST_F(BurnerTest, PiecesAndChecksNameTheirRanges) {
    PutImage({0x10000, 0x10200, 0, 0, 0, 0, 0});
    auto device = Slot(true, "RunningCode = Boot\n");
    ASSERT_TRUE(device->IspProgramPram(false, "")) << device->m_ErrorMessage;
    // Section 1 is loaded as two pieces, the second at 0x20040000 + 0x10000, but its CRC check
    // spans all 0x10200 bytes in one range. All pieces precede the first check.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x20000000, 0x10000}, {0x20040000, 0x10000}, {0x20050000, 0x200},   // pieces
        {0x20000000, 0x10000}, {0x20040000, 0x10200}};                       // CRC checks
    EXPECT_EQ(Announced(), expected);
    // Each CRC check: AP key, block, AP key, CRC read.
    const auto cmds = Commands();
    for (std::size_t i = 0; i < cmds.size(); ++i) {
        if (!cmds[i].Is(0x21, 0x30)) continue;
        // Guards the look back by three entries, since the unsigned index would wrap below zero.
        ASSERT_GE(i, 3u);
        EXPECT_EQ(cmds[i - 1].command, 0xE0);
        EXPECT_TRUE(cmds[i - 2].Is(0x31, 0x24));
        EXPECT_EQ(cmds[i - 3].command, 0xE0);
    }
}

// The info code is also cut into 64 KB pieces: 0x10400 bytes make a full piece 0 and a piece 1 of
// 0x400 bytes. The last flag belongs to the final piece alone, so a single short piece carries
// index 0 with the flag set.
TEST_F(BurnerTest, ICodePiecesCarryIndexAndLastFlag) {
    struct ICodeCase {
        uint32_t length;
        std::vector<std::pair<int, int>> programmed;   // {index, last flag}
        std::vector<int> verified;
    };
    for (const ICodeCase& c : {ICodeCase{0x20000, {{0, 0}, {1, 1}}, {0, 1}},
                               ICodeCase{0x200, {{0, 1}}, {0}},
                               ICodeCase{0x10400, {{0, 0}, {1, 1}}, {0, 1}}}) {
        SCOPED_TRACE(c.length);
        // Drops the previous case's commands, which would otherwise be collected again below.
        backend->Clear();
        PutImage({0x400, 0, 0, 0, 0, 0, c.length});
        auto device = Slot(false, "RunningCode = Boot\n");
        ASSERT_TRUE(device->IspProgramPram(false, "")) << device->m_ErrorMessage;
        std::vector<std::pair<int, int>> programmed;
        std::vector<int> verified;
        for (const auto& cmd : Commands()) {
            // The piece index travels in LBA high and the last flag in LBA mid.
            if (cmd.Is(0x31, 0xBD)) programmed.emplace_back(cmd.high, cmd.mid);
            if (cmd.Is(0x31, 0xBE)) verified.push_back(cmd.high);
        }
        EXPECT_EQ(programmed, c.programmed);
        EXPECT_EQ(verified, c.verified);
    }
}

TEST_F(BurnerTest, MpImageAskedForAsRdtFailsTheHeaderCheck) {
    // The file sits where the RDT image is expected but is built without the RDT mark, so the
    // header check must catch it, not the file lookup.
    PutImage({0x400, 0, 0, 0, 0, 0, 0}, kRdtPath, false);
    auto device = Slot(true, "RunningCode = Boot\n");
    EXPECT_FALSE(device->IspProgramPram(true, ""));
    EXPECT_EQ(device->m_ErrorCode, "S_C06");
    EXPECT_EQ(device->m_ErrorMessage, "BINHeaderCheck: NOT RDT FW.(Byte-97~99) !!!");
    EXPECT_EQ(Count(0x31, 0x80), 0);
}

TEST_F(BurnerTest, RdtImageLoadsForTheRdtFirmware) {
    PutImage({0x400, 0, 0, 0, 0, 0, 0x200}, kRdtPath, true);
    auto device = Slot(true, "RunningCode = Boot\n");
    EXPECT_TRUE(device->IspProgramPram(true, "")) << device->m_ErrorMessage;
    EXPECT_EQ(Drive()->Code(), sim::RunningCode::Burner);
}

// A table that points past the PRAM code is refused before any command.
TEST_F(BurnerTest, SectionOutsideThePramCodeFailsBeforeAnyCommand) {
    std::vector<uint8_t> image = bf::BuildImage(Spec({0x400, 0x400, 0, 0, 0, 0, 0}));
    // The section table starts at byte 512 with 8 bytes per entry, so this is byte 533.
    image[512 + 8 * 2 + 5] = 0x01;   // section 2: 256 bytes the image does not hold
    // The header checksum must match the edited table, or the load could stop on it before
    // reaching the range check. The code length is read big-endian from bytes 7 to 10, and the low
    // 16 bits of the byte sum go to bytes 11 and 12: a sum of 0x12345 is stored as 23h, 45h.
    uint32_t sum = 0;
    const uint32_t pram = uint32_t(image[7]) << 24 | uint32_t(image[8]) << 16 | uint32_t(image[9]) << 8 | image[10];
    for (uint32_t i = 0; i < pram; ++i) sum += image[512 + i];
    image[11] = uint8_t(sum >> 8);
    image[12] = uint8_t(sum);
    bf::WriteFileBytes(Folder() / kMpPath, bf::StoredFile(image));
    auto device = Slot(true, "RunningCode = Boot\n");
    EXPECT_FALSE(device->IspProgramPram(false, ""));
    EXPECT_EQ(device->m_ErrorCode, "M_Cxx");
    EXPECT_EQ(device->m_ErrorMessage, "Section_2 lies outside the PRAM code of the image !!!");
    EXPECT_TRUE(Commands().empty());
}

// A drive already on its flash code counts as success with nothing loaded; this slot gets no
// RunningCode key.
TEST_F(BurnerTest, CheckCodeAndIspPramLoadsOnlyOnBootCode) {
    PutImage({0x400, 0, 0, 0, 0, 0, 0});
    auto flash = Slot(true, "");
    EXPECT_TRUE(flash->CheckCodeAndIspPram());
    EXPECT_EQ(Count(0x31, 0x80), 0);
    EXPECT_EQ(Drive()->Code(), sim::RunningCode::Flash);

    auto boot = Slot(true, "RunningCode = Boot\n");
    EXPECT_TRUE(boot->CheckCodeAndIspPram()) << boot->m_ErrorMessage;
    EXPECT_EQ(Drive()->Code(), sim::RunningCode::Burner);
}

TEST_F(BurnerTest, WithBinTypeTakesTheCallersEntry) {
    // The entries differ in the size of section 0, so the announced length tells which one was
    // loaded. 0x400 appears twice below, once for the piece and once for its CRC check.
    std::vector<bf::ImageEntrySpec> entries = {{"AAAA", bf::BuildImage(Spec({0x600, 0, 0, 0, 0, 0, 0}))},
                                               {"BBBB", bf::BuildImage(Spec({0x400, 0, 0, 0, 0, 0, 0}))}};
    bf::WriteFileBytes(Folder() / kMpPath, bf::StoredFile(bf::BuildContainer({}, entries)));
    auto device = Slot(true, "RunningCode = Boot\n");
    ASSERT_TRUE(device->IspProgramPramWithBinType("BBBB")) << device->m_ErrorMessage;
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0x20000000, 0x400}, {0x20000000, 0x400}};
    EXPECT_EQ(Announced(), expected);
}

// ---- the load from a given file

TEST_F(BurnerTest, FromFileShowsEarlyFailuresInABox) {
    auto device = Slot(true, "RunningCode = Boot\n");
    device->AddReportLine("START", 0);
    qtest::ScriptedAnswerer boxes;
    EXPECT_FALSE(device->IspProgramPramFromFile(".\\fw\\missing.bin", false));
    EXPECT_EQ(device->m_ErrorCode, "S_C01");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text, "Create MP BIN File handle Failed: INVALID_HANDLE_VALUE.");
    EXPECT_EQ(Report(3).find("[ Fail ]"), std::string::npos);

    // 0x201 is one byte more than a sector. The same answerer stays in place, so this failure
    // brings its count to 2.
    PutImage({0x400, 0, 0, 0, 0, 0, 0x201});
    EXPECT_FALSE(device->IspProgramPramFromFile(".\\fw\\15002C0100MP0101.bin", false));
    EXPECT_EQ(device->m_ErrorCode, "M_Cxx");
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Messages()[1].text, "Byte_Length must multiple of 512 bytes._Section_6 !!!");
    EXPECT_EQ(Report(3).find("[ Fail ]"), std::string::npos);
}

// Once loading is under way, a failure shows in the code and the return value, but in neither a
// box nor the report.
TEST_F(BurnerTest, FromFileLeavesLaterFailuresWithoutBoxOrReport) {
    PutImage({0x400, 0x10200, 0, 0, 0, 0, 0});
    auto device = Slot(true, "RunningCode = Boot\nFault1 = PramSpoil section=1\n");
    device->AddReportLine("START", 0);
    qtest::ScriptedAnswerer boxes;
    EXPECT_FALSE(device->IspProgramPramFromFile(".\\fw\\15002C0100MP0101.bin", false));
    EXPECT_EQ(device->m_ErrorCode, "I_C0Ba");
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(Report(3).find("[ Fail ]"), std::string::npos);
}

TEST_F(BurnerTest, FromFileInfoCodeFailureSetsTheMessageOnly) {
    PutImage({0x400, 0, 0, 0, 0, 0, 0x20000});
    auto device = Slot(true, "RunningCode = Boot\nFault1 = ICodeWrong piece=1\n");
    // A marker that shows whether the failure touches the code. IspProgramPram sets I_CA6 for a
    // wrong info code, whereas this path changes just the message, so a caller cannot rely on the
    // code here.
    device->m_ErrorCode = "before";
    qtest::ScriptedAnswerer boxes;
    EXPECT_FALSE(device->IspProgramPramFromFile(".\\fw\\15002C0100MP0101.bin", false));
    EXPECT_EQ(device->m_ErrorCode, "before");
    EXPECT_EQ(device->m_ErrorMessage, "Issue ISVerifyPRAM_ICode, Loop_1 Failed !!");
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(BurnerTest, FromFileJumpsAfterFiveSecondsAndWritesNoTimingLine) {
    PutImage({0x400, 0, 0, 0, 0, 0, 0x200});
    auto device = Slot(true, "RunningCode = Boot\n");
    device->AddReportLine("START", 0);
    qtest::SleepRecorder sleeps;
    qtest::ScriptedAnswerer boxes;
    ASSERT_TRUE(device->IspProgramPramFromFile(".\\fw\\15002C0100MP0101.bin", false)) << device->m_ErrorMessage;
    EXPECT_EQ(Drive()->Code(), sim::RunningCode::Burner);
    const auto s = sleeps.Sleeps();
    EXPECT_NE(std::find(s.begin(), s.end(), 5000u), s.end());
    // The 1500 ms wait must be absent, so that the 5000 ms one replaces it instead of adding to
    // it.
    EXPECT_EQ(std::find(s.begin(), s.end(), 1500u), s.end());
    const std::string report = Report(3);
    EXPECT_NE(report.find("   .\\fw\\15002C0100MP0101.bin"), std::string::npos);
    EXPECT_EQ(report.find("Load Code done."), std::string::npos);
    EXPECT_EQ(report.find("ISP Program PRAM OK"), std::string::npos);
    EXPECT_EQ(boxes.Count(), 0u);
}

// By flash ID: the drive's flash ID picks the container's entry; without
// it the bin type stays empty and no entry matches.
TEST_F(BurnerTest, FromFileByFlashIdTakesTheEntryOfTheDrivesFlash) {
    bf::FlashRecordSpec other;
    other.mpBinType = "AAAA";
    other.flashId = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72, 0x08};
    // This record must carry the flash ID that the simulated drive reports. It stands second, so
    // taking the first record regardless would load the 0x600 entry and fail the range check
    // below.
    bf::FlashRecordSpec mine;
    mine.mpBinType = "BBBB";
    mine.flashId = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04, 0x00};
    std::vector<bf::ImageEntrySpec> entries = {{"AAAA", bf::BuildImage(Spec({0x600, 0, 0, 0, 0, 0, 0}))},
                                               {"BBBB", bf::BuildImage(Spec({0x400, 0, 0, 0, 0, 0, 0}))}};
    bf::WriteFileBytes(Folder() / kMpPath, bf::StoredFile(bf::BuildContainer({other, mine}, entries)));
    qtest::ScriptedAnswerer boxes;

    auto device = Slot(true, "RunningCode = Boot\n");
    ASSERT_TRUE(device->IspProgramPramFromFile(".\\fw\\15002C0100MP0101.bin", true)) << device->m_ErrorMessage;
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0x20000000, 0x400}, {0x20000000, 0x400}};
    EXPECT_EQ(Announced(), expected);

    // Refusing 21h/14h keeps the flash ID from being read. The answerer is shared with the load
    // above, so a total of 1 also shows that the successful run opened no box.
    auto unread = Slot(true, "RunningCode = Boot\nFault1 = AtaStatus51 cmd=21/14\n");
    EXPECT_FALSE(unread->IspProgramPramFromFile(".\\fw\\15002C0100MP0101.bin", true));
    EXPECT_EQ(unread->m_ErrorCode, "S_C06");
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(BurnerTest, FromFileFailedJumpKeepsTheCodesLetter) {
    PutImage({0x400, 0, 0, 0, 0, 0, 0});
    auto device = Slot(true, "RunningCode = Boot\nFault1 = AtaStatus51 cmd=31/0F\n");
    qtest::ScriptedAnswerer boxes;
    EXPECT_FALSE(device->IspProgramPramFromFile(".\\fw\\15002C0100MP0101.bin", false));
    // The x stays in the code here, unlike in the DRAM test, which puts its step's letter in that
    // place.
    EXPECT_EQ(device->m_ErrorCode, "I_x05");
    EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
