// Vendor blocks against golden SAT blocks. The expected blocks are put together
// field by field from the SAT layout of ATA PASS-THROUGH(12) and (16), so a
// wrong flag bit or a swapped LBA byte in the translation shows up here.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "transport/VendorCommandBlock.h"

namespace {

using Block = std::array<uint8_t, 16>;

// SAT PROTOCOL values.
enum Protocol : uint8_t {
    // Byte1 shifts these numbers left by one, so they appear doubled in the finished block: kPioIn
    // gives 0x08 and kUdmaIn gives 0x14 before the extend bit.
    kNonData = 3, kPioIn = 4, kPioOut = 5, kUdmaIn = 10, kUdmaOut = 11, kReturnResponse = 15
};

// Every field starts at zero, so a case names just the fields that matter to it. Designated
// initializers must follow the order of declaration, so moving a member here breaks the cases that
// name it.
struct SatFields {
    uint8_t protocol = 0;
    bool extend = false;
    bool ckCond = false;
    bool tDirIn = false;
    bool bytBlok = false;
    uint8_t tLength = 0;  // 2: transfer length in the sector count
    // Features and count are 16 bits wide for the 48-bit form; Sat12 keeps just their low bytes.
    uint16_t features = 0;
    uint16_t count = 0;
    uint64_t lba = 0;
    uint8_t device = 0;
    uint8_t command = 0;
};

// The protocol sits above the extend bit: PIO in without extend is 4 << 1 = 0x08, and UDMA in with
// extend is 10 << 1 | 1 = 0x15.
uint8_t Byte1(const SatFields& f) { return uint8_t(f.protocol << 1 | (f.extend ? 1 : 0)); }
// A read is 0x08 | 0x04 | 2 = 0x0E, a write drops the direction bit and gives 0x06, and a tester
// query adds the check condition bit for 0x2E. A command without data leaves the whole byte at 0.
uint8_t Byte2(const SatFields& f) {
    return uint8_t((f.ckCond ? 0x20 : 0) | (f.tDirIn ? 0x08 : 0) | (f.bytBlok ? 0x04 : 0) |
                   f.tLength);
}

// ATA PASS-THROUGH(12): 3 features, 4 count, 5..7 LBA 7:0, 15:8, 23:16,
// 8 device, 9 command.
Block Sat12(const SatFields& f) {
    // Bytes 10 to 15 stay zero, and the comparison covers all 16 bytes. The translation must
    // therefore clear what the vendor block held there, such as the device A0 in byte 10 and the
    // sector count in byte 11.
    Block b{};
    b[0] = 0xA1;
    b[1] = Byte1(f);
    b[2] = Byte2(f);
    b[3] = uint8_t(f.features);
    b[4] = uint8_t(f.count);
    b[5] = uint8_t(f.lba);
    b[6] = uint8_t(f.lba >> 8);
    b[7] = uint8_t(f.lba >> 16);
    b[8] = f.device;
    b[9] = f.command;
    return b;
}

// ATA PASS-THROUGH(16): 3/4 features 15:8 / 7:0, 5/6 count 15:8 / 7:0,
// 7 LBA 31:24, 8 LBA 7:0, 9 LBA 39:32, 10 LBA 15:8, 11 LBA 47:40,
// 12 LBA 23:16, 13 device, 14 command.
Block Sat16(const SatFields& f) {
    // The array starts at zero, so the last byte, 15, which no field sets, is expected to be 0.
    Block b{};
    b[0] = 0x85;
    b[1] = Byte1(f);
    b[2] = Byte2(f);
    b[3] = uint8_t(f.features >> 8);
    b[4] = uint8_t(f.features);
    b[5] = uint8_t(f.count >> 8);
    b[6] = uint8_t(f.count);
    // The LBA bytes are interleaved: each high byte comes before its low partner. For
    // 0x00123456789A, bytes 7 to 12 become 34 9A 12 78 00 56.
    b[7] = uint8_t(f.lba >> 24);
    b[8] = uint8_t(f.lba);
    b[9] = uint8_t(f.lba >> 32);
    b[10] = uint8_t(f.lba >> 8);
    b[11] = uint8_t(f.lba >> 40);
    b[12] = uint8_t(f.lba >> 16);
    b[13] = f.device;
    b[14] = f.command;
    return b;
}

// Short lists are padded with zeros, so a case can stop after its last byte of interest. The list
// may hold at most 16 bytes, because the copy does not check the size of the block.
Block Vendor(std::initializer_list<uint8_t> bytes) {
    Block b{};
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return b;
}

// The block is taken by value and translated in place, so the caller's block stays as it was and
// can serve as the expected value. The result of Translate is dropped here;
// KindsWithoutASatProtocolAreRefused checks it.
Block Translated(Block block, bool ataPassThrough) {
    vcb::Translate(block.data(), ataPassThrough);
    return block;
}

// The label, the block handed to Translate and the block it must turn into. For a refused block
// the last two are the same.
struct Case {
    const char* what;
    Block vendor;
    Block expected;
};

// GoogleTest finds this function by argument-dependent lookup and prints the label for a parameter
// instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// It needs no state of its own; the three suites below feed their cases to the one test body.
class TranslateTest : public ::testing::TestWithParam<Case> {};

// The cases run on the bridge path, with the pass-through flag off. In form 71h, byte 4 is the
// command, 5 the features, 7 to 9 the LBA with the low byte first, and 10 the device. In form 48h,
// byte 3 is the command, 4 and 5 the count and 6 to 11 the LBA, both low byte first: count bytes
// 00 01 mean 0x0100. That form carries no device byte, and the expected block has 0x40 there.
TEST_P(TranslateTest, MatchesSatLayout) {
    const Case& c = GetParam();
    EXPECT_EQ(Translated(c.vendor, false), c.expected) << c.what;
}

// Form 71h: the ATA-command form, kind byte 3.
INSTANTIATE_TEST_SUITE_P(
    AtaCommandForm, TranslateTest,
    ::testing::Values(
        Case{"identify device, PIO in",
             Vendor({0x08, 0xF2, 0x71, 0x01, 0xEC, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}),
             Sat12({.protocol = kPioIn, .tDirIn = true, .bytBlok = true, .tLength = 2,
                    .count = 1, .command = 0xEC})},
        Case{"flush cache, non-data",
             Vendor({0x08, 0xF2, 0x71, 0x00, 0xE7, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x00}),
             Sat12({.protocol = kNonData, .device = 0xA0, .command = 0xE7})},
        Case{"non-data with transfer sectors: count from byte 11",
             Vendor({0x08, 0xF2, 0x71, 0x00, 0x31, 0x26, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x04}),
             Sat12({.protocol = kNonData, .tDirIn = true, .bytBlok = true, .tLength = 2,
                    .features = 0x26, .count = 4, .device = 0xA0, .command = 0x31})},
        Case{"vendor read with LBA",
             Vendor({0x08, 0xF2, 0x71, 0x01, 0x21, 0x13, 0x01, 0x11, 0x22, 0x33, 0xA0, 0x01}),
             Sat12({.protocol = kPioIn, .tDirIn = true, .bytBlok = true, .tLength = 2,
                    .features = 0x13, .count = 1, .lba = 0x332211, .device = 0xA0,
                    .command = 0x21})},
        Case{"vendor write, PIO out",
             Vendor({0x08, 0xF2, 0x71, 0x03, 0x31, 0xCC, 0x01, 0x00, 0x00, 0x00, 0xA0, 0x01}),
             Sat12({.protocol = kPioOut, .bytBlok = true, .tLength = 2, .features = 0xCC,
                    .count = 1, .device = 0xA0, .command = 0x31})},
        Case{"long vendor write, kind 09h, same as PIO out",
             Vendor({0x08, 0xF2, 0x71, 0x09, 0x31, 0x0A, 0x80, 0x00, 0x00, 0x00, 0xA0, 0x80}),
             Sat12({.protocol = kPioOut, .bytBlok = true, .tLength = 2, .features = 0x0A,
                    .count = 0x80, .device = 0xA0, .command = 0x31})},
        Case{"read DMA, UDMA in",
             Vendor({0x08, 0xF2, 0x71, 0x88, 0xC8, 0x00, 0x80, 0x67, 0x45, 0x23, 0xE1, 0x80}),
             Sat12({.protocol = kUdmaIn, .tDirIn = true, .bytBlok = true, .tLength = 2,
                    .count = 0x80, .lba = 0x234567, .device = 0xE1, .command = 0xC8})},
        Case{"write DMA, UDMA out",
             Vendor({0x08, 0xF2, 0x71, 0x89, 0xCA, 0x00, 0x08, 0x01, 0x00, 0x00, 0xE0, 0x08}),
             Sat12({.protocol = kUdmaOut, .bytBlok = true, .tLength = 2, .count = 8, .lba = 1,
                    .device = 0xE0, .command = 0xCA})},
        Case{"unknown kind: refused, block unchanged (protocol 0 would reset the drive)",
             Vendor({0x08, 0xF2, 0x71, 0x05, 0xB0, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0x00}),
             Vendor({0x08, 0xF2, 0x71, 0x05, 0xB0, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0x00})}));

// Form 50h: tester query, as a return-response block on the bridge path.
INSTANTIATE_TEST_SUITE_P(
    TesterQueryForm, TranslateTest,
    ::testing::Values(
        Case{"card detect (query 0)",
             Vendor({0x08, 0xF2, 0x50, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0x01}),
             Sat12({.protocol = kReturnResponse, .ckCond = true, .tDirIn = true, .bytBlok = true,
                    .tLength = 2, .count = 1})},
        Case{"DEVSLP enable in the standard form: SET FEATURES 10h, count 09h",
             Vendor({0x08, 0xF2, 0x50, 0x05, 0x01}),
             Sat12({.protocol = kReturnResponse, .ckCond = true, .tDirIn = true, .bytBlok = true,
                    .tLength = 2, .features = 0x10, .count = 0x09, .command = 0xEF})},
        Case{"DEVSLP disable: SET FEATURES 90h, never 02h (write cache)",
             Vendor({0x08, 0xF2, 0x50, 0x06, 0x02}),
             Sat12({.protocol = kReturnResponse, .ckCond = true, .tDirIn = true, .bytBlok = true,
                    .tLength = 2, .features = 0x90, .count = 0x09, .command = 0xEF})}));

// Form 48h: 48-bit transfers.
INSTANTIATE_TEST_SUITE_P(
    Ata48BitForm, TranslateTest,
    ::testing::Values(
        Case{"read DMA ext",
             Vendor({0x08, 0xF2, 0x48, 0x25, 0x08, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00}),
             Sat16({.protocol = kUdmaIn, .extend = true, .tDirIn = true, .bytBlok = true,
                    .tLength = 2, .count = 8, .lba = 0x1000, .device = 0x40, .command = 0x25})},
        Case{"read sectors ext, all six LBA bytes",
             Vendor({0x08, 0xF2, 0x48, 0x24, 0x08, 0x00, 0x9A, 0x78, 0x56, 0x34, 0x12, 0x00}),
             Sat16({.protocol = kPioIn, .extend = true, .tDirIn = true, .bytBlok = true,
                    .tLength = 2, .count = 8, .lba = 0x00123456789A, .device = 0x40, .command = 0x24})},
        Case{"write sectors ext, 16-bit count",
             Vendor({0x08, 0xF2, 0x48, 0x34, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}),
             Sat16({.protocol = kPioOut, .extend = true, .bytBlok = true, .tLength = 2,
                    .count = 0x0100, .lba = 0x060504030201, .device = 0x40, .command = 0x34})},
        Case{"write DMA ext",
             Vendor({0x08, 0xF2, 0x48, 0x35, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0x80}),
             Sat16({.protocol = kUdmaOut, .extend = true, .bytBlok = true, .tLength = 2,
                    .count = 0xFFFF, .lba = 0x800000000000, .device = 0x40, .command = 0x35})},
        Case{"command 00h, non-data",
             Vendor({0x08, 0xF2, 0x48, 0x00}),
             Sat16({.protocol = kNonData, .extend = true, .device = 0x40})},
        Case{"other command: refused, block unchanged",
             Vendor({0x08, 0xF2, 0x48, 0x42, 0x01}),
             Vendor({0x08, 0xF2, 0x48, 0x42, 0x01})}));

// The Part's own examples, byte for byte.
TEST(TranslateCdb, LiteralExamples) {
    // The expected bytes are written out by hand here, so a mistake in Sat12 or Sat16 cannot hide
    // behind itself. Byte 1 is PIO in, 4 << 1 = 0x08, and the command EC moves from byte 4 to byte
    // 9.
    EXPECT_EQ(Translated(Vendor({0x08, 0xF2, 0x71, 0x01, 0xEC, 0, 0x01, 0, 0, 0, 0, 0x01}), false),
              Vendor({0xA1, 0x08, 0x0E, 0x00, 0x01, 0, 0, 0, 0, 0xEC}));
    // Non-data is 3 << 1 = 0x06. With no sectors to transfer, the flag byte stays 0, and the
    // device A0 moves from byte 10 to byte 8.
    EXPECT_EQ(Translated(Vendor({0x08, 0xF2, 0x71, 0x00, 0xE7, 0, 0, 0, 0, 0, 0xA0, 0}), false),
              Vendor({0xA1, 0x06, 0x00, 0, 0, 0, 0, 0, 0xA0, 0xE7}));
    // The LBA 0x1000 arrives as 00 10 in bytes 6 and 7; its 10 is bits 15:8 and lands in byte 10
    // of the SAT block.
    EXPECT_EQ(Translated(Vendor({0x08, 0xF2, 0x48, 0x25, 0x08, 0, 0, 0x10, 0, 0, 0, 0}), false),
              Vendor({0x85, 0x15, 0x0E, 0, 0, 0, 0x08, 0, 0, 0, 0x10, 0, 0, 0x40, 0x25, 0}));
}

// A refusal shows in the return value alone, since the block itself does not change. Callers can
// tell it from a successful translation only by looking at that value.
TEST(TranslateCdb, KindsWithoutASatProtocolAreRefused) {
    Block unknownKind = Vendor({0x08, 0xF2, 0x71, 0x05, 0xB0});
    Block unknown48 = Vendor({0x08, 0xF2, 0x48, 0x42, 0x01});
    Block known = Vendor({0x08, 0xF2, 0x71, 0x00, 0xE7, 0, 0, 0, 0, 0, 0xA0, 0});
    EXPECT_FALSE(vcb::Translate(unknownKind.data(), false));
    EXPECT_FALSE(vcb::Translate(unknown48.data(), false));
    // The same array is used again after its refusal, which works because a refused block keeps
    // its bytes. With the flag set, the 48h form is not translated, so an unknown command is no
    // reason to refuse it.
    EXPECT_TRUE(vcb::Translate(unknown48.data(), true)) << "goes to ATA pass-through as built";
    EXPECT_TRUE(vcb::Translate(known.data(), false));
}

TEST(TranslateCdb, BlocksThatStayAsTheyAre) {
    // The 08 F3 block shows that both leading bytes must match before the form byte counts. The A1
    // block shows that a finished SAT block is not translated a second time.
    const Block unchanged[] = {
        Vendor({0x12, 0x00, 0x00, 0x00, 0x24}),           // INQUIRY
        Vendor({0x08, 0xF2, 0xA0}),                       // tester page
        Vendor({0x08, 0xF2, 0x90, 0x80, 0x00, 0x01}),     // tester reset
        Vendor({0x08, 0xF2, 0x84, 1, 2, 3, 4, 0, 1}),     // card power
        Vendor({0x08, 0xF3, 0x71, 0x01, 0xEC}),           // not a vendor block
        Vendor({0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0, 0xEC}),  // already SAT
    };
    // Both paths are tried, because the flag must not matter for these blocks.
    for (const Block& block : unchanged) {
        EXPECT_EQ(Translated(block, false), block);
        EXPECT_EQ(Translated(block, true), block);
    }
}

// The flag affects two forms only: 48h and 50h pass through as built, while 71h is turned into a
// SAT block on either path.
TEST(TranslateCdb, AtaPassThroughDriveKeeps48And50FormsButTranslates71) {
    const Block query = Vendor({0x08, 0xF2, 0x50, 0x60, 0x01});
    const Block read48 = Vendor({0x08, 0xF2, 0x48, 0x25, 0x08, 0, 0, 0x10});
    EXPECT_EQ(Translated(query, true), query);
    EXPECT_EQ(Translated(read48, true), read48);
    const Block identify = Vendor({0x08, 0xF2, 0x71, 0x01, 0xEC, 0, 0x01, 0, 0, 0, 0, 0x01});
    // Comparing the two paths is enough here, as the bridge result for this same block is checked
    // against literal bytes in LiteralExamples.
    EXPECT_EQ(Translated(identify, true), Translated(identify, false));
}

}  // namespace
