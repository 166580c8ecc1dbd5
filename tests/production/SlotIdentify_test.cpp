// The slot texts of Scan and of the engineering view, from Identify, SMART,
// system-information and InfoBlock images laid out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "ui/production/SlotIdentify.h"

using namespace production;

namespace {

// An ATA text field: two characters per word, the second one first.
void PutAta(uint8_t* block, std::size_t offset, std::size_t width, const std::string& text)
{
    std::string padded = text;
    // Resizing pads a short text with blanks and cuts a long one to the field, so the loop can
    // read padded[i + 1] up to the end. The width has to be even, as each pass swaps one pair.
    padded.resize(width, ' ');
    for (std::size_t i = 0; i < width; i += 2) {
        block[offset + i] = static_cast<uint8_t>(padded[i + 1]);
        block[offset + i + 1] = static_cast<uint8_t>(padded[i]);
    }
}

std::array<uint8_t, 512> Identify(const std::string& model, const std::string& serial, const std::string& revision)
{
    std::array<uint8_t, 512> b{};
    // Byte offsets are twice the ATA word numbers: the model starts at word 27 (byte 54), the
    // serial at word 10 (byte 20) and the firmware revision at word 23 (byte 46).
    PutAta(b.data(), 54, 40, model);
    PutAta(b.data(), 20, 20, serial);
    PutAta(b.data(), 46, 8, revision);
    return b;
}

TEST(SlotIdentifyText, ModelSerialAndRevisionBySlotCount)
{
    const std::string model20 = "MV00 SATA SSD 120GB";        // 19: ends in "*" on 8 slots
    const std::string model31 = "MV00 SATA SSD 120GB ENTERPRISE1";
    struct Case {
        std::string model, revision;
        int slots;
        std::string text;
    };
    // On 8 slots the model is broken every ten characters, so the 19-character one ends in a piece
    // of ten blanks and the 31-character one leaves "1" as a fourth piece. On 16 and 24 slots it
    // stops after 19 characters. The 12-character serial splits into ten and two. Where the
    // revision is not shown, the "*" before it stays.
    const Case cases[] = {
        {model20, "SBF10100", 8, "114 GB*MV00 SATA *SSD 120GB *          *QA12345678*XY*SBF10100"},
        {model31, "SBF10100", 8, "114 GB*MV00 SATA *SSD 120GB *ENTERPRISE*1*QA12345678*XY*SBF10100"},
        {model31, "SBF10100", 16, "114 GB*MV00 SATA *SSD 120GB*QA12345678*XY*"},
        {model20, "SBF10100", 24, "114 GB*MV00 SATA *SSD 120GB*QA12345678*XY*"},
        // A drive that names no model (blanks or zeros): the size alone.
        {model31, "SBRM03.0", 8, "114 GB*MV00 SATA *SSD 120GB *ENTERPRISE*1*QA12345678*XY*"},
        {"", "SBF10100", 8, "114 GB"},
    };
    for (const Case& c : cases) {
        const auto id = Identify(c.model, "QA12345678XY", c.revision);
        EXPECT_EQ(IdentifyText(id.data(), c.slots, "114 GB"), c.text) << c.model << " " << c.slots;
    }
    auto zeros = Identify("", "QA12345678XY", "SBF10100");
    // An empty model was padded with blanks by PutAta, so the zero-filled field has to be made
    // separately, over all 40 bytes from offset 54.
    std::memset(zeros.data() + 54, 0, 40);
    EXPECT_EQ(IdentifyText(zeros.data(), 8, "114 GB"), "114 GB");
}

TEST(SlotIdentifyText, SizeForms)
{
    RunningCodeState boot;
    boot.boot = true;
    RunningCodeState normal;
    normal.flash = true;
    // The copy keeps flash set, so the burn-in case below shows that burnIn changes the text even
    // with flash on.
    RunningCodeState burnIn = normal;
    burnIn.burnIn = true;
    RunningCodeState burner;
    burner.burner = true;
    // Whole gigabytes are cut, not rounded: 114473 / 1024 = 111.8 gives 111. The value 1024 itself
    // still counts as megabytes. The bracketed number appears for normal with true, but not with
    // false or in burn-in, which agrees with the two SizeTextNeedsSystemInfo checks at the end.
    EXPECT_EQ(IdentifySizeText(boot, true, 114473, 120, 8), "114473 MB");
    EXPECT_EQ(IdentifySizeText(normal, true, 114473, 120, 8), "114473 MB*111(120) GB");
    EXPECT_EQ(IdentifySizeText(normal, true, 114473, 120, 24), "111(120) GB");
    EXPECT_EQ(IdentifySizeText(normal, true, 1024, 1, 8), "1024(1) MB");
    EXPECT_EQ(IdentifySizeText(normal, false, 114473, 120, 8), "111 GB");
    EXPECT_EQ(IdentifySizeText(burnIn, true, 114473, 120, 8), "111 GB");
    EXPECT_EQ(IdentifySizeText(burner, true, 900, 120, 8), "900 MB");
    EXPECT_FALSE(SizeTextNeedsSystemInfo(burnIn, true));
    EXPECT_TRUE(SizeTextNeedsSystemInfo(normal, true));
}

TEST(SlotIdentifyText, RecordsTakeOnlyTheCurrentScansTextAndShowItOnce)
{
    SlotIdentifyRecords records;
    // ClearAll returns the mark of the new scan. CopyBack compares it, so a result from an
    // identify begun before the second ClearAll is refused and leaves no text to take.
    const uint64_t old = records.ClearAll();
    records.SetDevice(2, 3, true);
    SlotIdentifyRecord done = records.Get(2);
    // 600 characters are more than a record shows; the text taken below is cut to 511.
    done.displayText = std::string(600, 'x');
    const uint64_t current = records.ClearAll();
    EXPECT_FALSE(records.CopyBack(2, old, done));
    EXPECT_FALSE(records.TakeReadyText(2));
    ASSERT_TRUE(records.CopyBack(2, current, done));
    const auto text = records.TakeReadyText(2);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 511u);
    EXPECT_FALSE(records.TakeReadyText(2));
}

TEST(DeviceInfoText, SmartEntriesNamedByTheEntryPage)
{
    std::array<uint8_t, 512> smart{}, entries{};
    // Attribute i starts at byte 2 + 12 * i, and its raw value lies from byte 5 of it, low byte
    // first.
    auto attribute = [&](int i, uint32_t raw) {
        for (int b = 0; b < 4; ++b)
            smart[2 + 12 * i + 5 + b] = static_cast<uint8_t>(raw >> (8 * b));
        smart[2 + 12 * i + 9] = 0x12;   // above the low 32 bits: not shown
    };
    auto entry = [&](int i, uint16_t key) {
        // An entry has 16 bytes; the key that selects the name is stored low byte first in bytes 8
        // and 9.
        entries[16 * i] = 1;
        entries[16 * i + 8] = static_cast<uint8_t>(key);
        entries[16 * i + 9] = static_cast<uint8_t>(key >> 8);
    };
    // 0x105 is 261, yet the expected text says 5: for this key only the low byte is printed.
    attribute(0, 0x00000105);
    entry(0, 0x702);
    attribute(3, 1234);
    entry(3, 0x100);
    // Index 29 is the last of the 30 attributes in an ATA SMART page, so this catches a loop that
    // ends one too early.
    attribute(29, 77);
    entry(29, 0x302);
    attribute(5, 99);   // no entry: skipped
    EXPECT_EQ(SmartEntriesText(smart.data(), entries.data()),
              "*Protect Mode = 5*SmartNumber of ECC Error = 1234*SmartTotal Later Bad Blcok Count = 77");
}

TEST(DeviceInfoText, InfoBlockSystemInformationAndIdParts)
{
    std::array<uint8_t, 512> ib{};
    ib[107] = 2;
    ib[108] = 5;
    ib[414] = 9;
    // One byte holds two counts: the low half, 3, is the even one and the high half, 7, the odd
    // one.
    ib[415] = 0x73;
    // w: write clock bit 3 with 0 -> 3 shown as 0; PM1 bit 24; sequence bits 27..28 = 2.
    const uint32_t w = (1u << 3) | (1u << 24) | (2u << 27);
    std::memcpy(ib.data() + 416, &w, 4);
    // 0x155 is 341 and fills bits 18 to 26, with both its end bits set, so a mask or shift that is
    // off by one changes the number.
    const uint32_t cache = 0x155u << 18;
    std::memcpy(ib.data() + 136, &cache, 4);
    ib[428] = 0xA0;   // bits 5..7 = 5
    ib[470] = 0x02;
    EXPECT_EQ(InfoBlockText(ib.data()), "*Flash IF=2*Clock=5 wClk=0*RDT even=3*RDT odd=7*RDT Outer=9*PM1 EN=1"
                                        "*Cache Size=341*Write Sequence=2*MarkBadLimit=5*IC Version=CE");
    // The same bit 3 with 5 in the low bits: 5 + 3 = 8 is shown, while the 0 above stayed 0.
    const uint32_t w5 = (1u << 3) | 5u;
    std::memcpy(ib.data() + 416, &w5, 4);
    ib[470] = 0x04;
    const std::string text = InfoBlockText(ib.data());
    EXPECT_NE(text.find("wClk=8"), std::string::npos) << text;
    EXPECT_NE(text.find("*IC Version=CD"), std::string::npos) << text;

    std::array<uint8_t, 1024> si{};
    const char fw[] = {'1', '0', '3', '2'};   // bytes 348..351 read 349, 348, 351, 350
    std::memcpy(si.data() + 348, fw, 4);
    std::memcpy(si.data() + 352, "240315-01", 9);
    EXPECT_EQ(SystemInfoText(si.data()), "*FW ver: 0123*Date: 240315-01");
    // The ID text is cut after seven bytes, and the blank behind the seventh stays.
    EXPECT_EQ(IdVersionText("SBF10100", "2C A4 64 32 AA 04 00 00"), "*Id Ver:SBF10100*2C A4 64 32 AA 04 00 ");
    // The braced values go in by position, so a change in the order of the members would change
    // what these three cases test.
    EXPECT_EQ(CodeModeText({false, false, true, true}), "ROM - RDT");
    EXPECT_EQ(CodeModeText({false, true, false, false}), "mCode");
    EXPECT_EQ(CodeModeText({true, false, false, false}), "Boot");
}

}  // namespace
