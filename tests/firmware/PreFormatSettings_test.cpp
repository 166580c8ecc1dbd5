// The two blocks PreFormat sends, built from settings fixtures without a
// drive: the MP payload (InfoBlock image and SMART attribute slots, expected
// definitions written out from the attribute table) and the burn-in settings
// record (every rule that refuses or reshapes a value).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/device/DeviceFixture.h"

namespace {

using Slot = std::array<uint8_t, 16>;

// A definition as the attribute table gives it: ID, bytes 1, 2, 8, 9.
Slot Def(uint8_t id, uint8_t b1, uint8_t b2, uint8_t b8, uint8_t b9) {
    // Bytes not named in the parameters stay zero, which the whole-slot comparisons rely on.
    Slot s{};
    s[0] = id, s[1] = b1, s[2] = b2, s[8] = b8, s[9] = b9;
    return s;
}
// What a slot holds when its ID is unknown, when a switch removed it or when the list is shorter
// than 32.
const Slot kEmpty{};
const Slot k01 = Def(0x01, 0x32, 0x0B, 0x00, 0x01);
const Slot k05 = Def(0x05, 0x32, 0x13, 0x02, 0x03);
const Slot k09 = Def(0x09, 0x00, 0x12, 0x00, 0x06);
const Slot kB7 = Def(0xB7, 0x00, 0x00, 0x0B, 0x02);
// Apart from the ID, F5 and F6 differ only in byte 8, so that byte shows which definition a slot
// holds after the swap.
const Slot kF5 = Def(0xF5, 0x00, 0x00, 0x13, 0x04);
const Slot kF6 = Def(0xF6, 0x00, 0x00, 0x43, 0x04);
const Slot kF2 = Def(0xF2, 0x00, 0x12, 0x23, 0x04);
Slot C2() {
    // C2 also has values in bytes 5 and 7, which Def has no parameters for.
    Slot s = Def(0xC2, 0x00, 0x23, 0x00, 0x08);
    s[5] = s[7] = 0x03;
    return s;
}

// Tests write the settings files, call the builder on the device and read the result from
// m_DataBuffer: the InfoBlock image in the first 512 bytes, then 32 attribute slots of 16 bytes.
// No drive is involved. The record tests further down build on this fixture.
class PreFormatSettingsTest : public devtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        device = StationDevice();
        device->AddReportLine("START", 0);
        // A factor of 7 makes neighbouring bytes differ and repeats only after 256 bytes, so a
        // copy from a shifted offset is noticed.
        for (std::size_t i = 0; i < 512; ++i) device->m_InfoBlockImage[i] = uint8_t(i * 7 + 1);
    }
    void Tool(const std::string& generalInfo) {
        // The given keys are appended below TestStation and so fall under [General Info]; each
        // must bring its own line end.
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nTestStation=MP\r\n" + generalInfo);
    }
    Slot SlotAt(std::size_t i) const {
        Slot s;
        // Slot 14 starts at 512 + 224 = 736 and slot 31 ends at byte 1023. The index must stay
        // below 32.
        std::memcpy(s.data(), device->m_DataBuffer.get() + 512 + 16 * i, 16);
        return s;
    }
    std::vector<Slot> Slots() const {
        std::vector<Slot> all;
        for (std::size_t i = 0; i < 32; ++i) all.push_back(SlotAt(i));
        return all;
    }
    std::unique_ptr<CSsdDevice> device;
};

TEST_F(PreFormatSettingsTest, SmartSlotsFromTheIdListAndTheSwitches) {
    struct Case {
        const char* name;
        const char* idList;
        const char* options;   // param.ini [Options]
        std::vector<std::pair<std::size_t, Slot>> expect;   // slots that must hold these; all others empty
    };
    // Fills slots 0 to 29. B7 and C2 sort after 01 and so land in slots 30 and 31.
    const std::string thirty01 = [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "01 ";
        return s;
    }();
    const std::string b7c2Tail = thirty01 + "B7 C2";
    // IDs are sorted before they are placed, so 09 06 01 becomes 01 06 09; 06 has no definition
    // and leaves slot 1 empty. Enabling B7 fills the first empty slot even if B7 is already there.
    // With both switches, B7 is first cleared from slot 2 and then put in slot 1; the opposite
    // order would leave none. The F5/F6 swap trades only the ID bytes, and the rest of each
    // definition stays in place.
    const Case cases[] = {
        {"SortedWithPrefixAndComma", "C2, 01 0x05", "", {{0, k01}, {1, k05}, {2, C2()}}},
        {"UnknownIdKeepsItsSlotEmpty", "09 06 01", "", {{0, k01}, {2, k09}}},
        {"DuplicatesStay", "05 05", "", {{0, k05}, {1, k05}}},
        {"EnableB7WithB7Present", "01 06 B7", "EnableSmartB7=1\r\n", {{0, k01}, {1, kB7}, {2, kB7}}},
        {"DisableThenEnableB7", "01 06 B7", "DisableSmartB7=1\r\nEnableSmartB7=1\r\n", {{0, k01}, {1, kB7}}},
        {"EnableB7OnlyAtExactlyOne", "01 06 B7", "EnableSmartB7=2\r\n", {{0, k01}, {2, kB7}}},
        {"DisableC2", "01 C2 F2", "DisableSmartC2=1\r\n", {{0, k01}, {2, kF2}}},
        {"SwapF5F6TradesTheIds", "F6 F5", "SwapF5F6=1\r\n",
         {{0, [] { Slot s = kF5; s[0] = 0xF6; return s; }()}, {1, [] { Slot s = kF6; s[0] = 0xF5; return s; }()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tool(std::string("SmartIDArray=") + c.idList + "\r\n");
        WriteFile("param.ini", std::string("[Options]\r\n") + c.options);
        ASSERT_TRUE(device->BuildPreFormatPayload()) << device->m_ErrorMessage;
        // All 32 slots are compared, so leftovers from the case before, built in the same device,
        // would show up.
        std::vector<Slot> want(32, kEmpty);
        for (const auto& [at, slot] : c.expect) want[at] = slot;
        EXPECT_EQ(Slots(), want);
        EXPECT_EQ(std::memcmp(device->m_DataBuffer.get(), device->m_InfoBlockImage.get(), 512), 0);
    }
    // Slots 30 and 31 are beyond every switch.
    Tool("SmartIDArray=" + b7c2Tail + "\r\n");
    WriteFile("param.ini", "[Options]\r\nDisableSmartB7=1\r\nDisableSmartC2=1\r\nEnableSmartB7=1\r\n");
    ASSERT_TRUE(device->BuildPreFormatPayload());
    // Slot 29 confirms that the thirty 01 entries fill everything below, so enabling B7 finds no
    // empty slot either.
    EXPECT_EQ(SlotAt(29), k01);
    EXPECT_EQ(SlotAt(30), kB7);
    EXPECT_EQ(SlotAt(31), C2());
}

TEST_F(PreFormatSettingsTest, DefaultArrayAndItsLimits) {
    const uint8_t defaultIds[] = {0x01, 0x05, 0x09, 0x0C, 0xA0, 0xA1, 0xA3, 0xA4, 0xA5, 0xA6,
                                  0xA7, 0xAC, 0xAD, 0xC0, 0xC2, 0xC4, 0xC6, 0xC7, 0xF1, 0xF2};
    // A missing key, a plain 0 and a 0 between blanks must all select the default list.
    for (const char* list : {"", "SmartIDArray=0\r\n", "SmartIDArray= 0 \r\n"}) {
        SCOPED_TRACE(list);
        Tool(list);
        WriteFile("param.ini", "[Options]\r\nSwapF5F6=1\r\n");   // the default list names no F5/F6 slot
        ASSERT_TRUE(device->BuildPreFormatPayload());
        // The default list fills 20 slots, and the ID byte of the other 12 must be zero.
        for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(SlotAt(i)[0], i < 20 ? defaultIds[i] : 0) << i;
        EXPECT_EQ(SlotAt(14), C2());
        EXPECT_EQ(SlotAt(19), kF2);
    }
    // The line is written only for a list taken from the settings. This check has to come before
    // the next build, which does write it.
    EXPECT_EQ(Report().find("Smart ID Array:"), std::string::npos);

    // 33 IDs, given largest first: the 32 smallest are used.
    Tool("SmartIDArray=FF FE FC F8 F7 F6 F5 F4 F3 F2 F1 F0 EB EA E9 E8 E7 E5 E4 E3 E2 E1 E0 CA C7 C6 C5 C4 C3 C2 C0 BB "
         "B7\r\n");
    WriteFile("param.ini", "");
    ASSERT_TRUE(device->BuildPreFormatPayload());
    // Sorting comes before the cut to 32: FF, the largest, is dropped and FE ends up last. Cutting
    // the list as given would have lost B7 instead.
    EXPECT_EQ(SlotAt(0), kB7);
    EXPECT_EQ(SlotAt(31)[0], 0xFE);
    // The report shows the list in the order given, not the sorted one.
    EXPECT_NE(Report().find("   Smart ID Array: FF FE FC"), std::string::npos);
}

TEST_F(PreFormatSettingsTest, OverridesAndTheOutsideFile) {
    Tool("");
    // Byte_N counts from the start of the attribute block, so Byte_0 is buffer byte 512 and
    // Byte_511 is byte 1023. Values are hex, and blanks around them do not matter.
    WriteFile("param.ini", "[Smart_Array]\r\nByte_0=7\r\nByte_511= fe \r\nByte_3=zz\r\n");
    ASSERT_TRUE(device->BuildPreFormatPayload());
    EXPECT_EQ(device->m_DataBuffer[512], 0x07);
    EXPECT_EQ(device->m_DataBuffer[1023], 0xFE);
    EXPECT_EQ(device->m_DataBuffer[515], 0x00) << "no hex digit: the byte keeps what it holds";

    std::string file(512, '\0');
    // Byte 0 of the file is 0xA0, which differs from the override value 7, so the comparison shows
    // which of the two was applied last.
    for (std::size_t i = 0; i < 512; ++i) file[i] = char(0xA0 ^ i);
    WriteFile("smart.bin", file);
    WriteFile("param.ini", "[Smart_Array]\r\nByte_0=7\r\nSmart_FileName=.\\smart.bin\r\n");
    ASSERT_TRUE(device->BuildPreFormatPayload());
    EXPECT_EQ(std::memcmp(device->m_DataBuffer.get() + 512, file.data(), 512), 0) << "the file wins over the overrides";
    EXPECT_NE(Report().find("Modify Smart Array: from OutSide File .\\smart.bin"), std::string::npos);

    struct Case {
        // Only null or not null counts here: the file written below always has 511 bytes, one
        // short of the required size.
        const char* content;   // null: no file
        const char* code;
        const char* message;
    };
    const Case refusals[] = {
        {"short", "S_xMB", "Smart Array File Size != 512 (511) !!!"},
        {nullptr, "S_xMA", "Load Outside Smart Array File: .\\missing.bin failed!!!"},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.code);
        if (c.content) WriteFile("short.bin", std::string(511, 'x'));
        WriteFile("param.ini", std::string("[Smart_Array]\r\nSmart_FileName=") +
                                   (c.content ? ".\\short.bin" : ".\\missing.bin") + "\r\n");
        EXPECT_FALSE(device->BuildPreFormatPayload());
        EXPECT_EQ(device->m_ErrorCode, c.code);
        EXPECT_EQ(device->m_ErrorMessage, c.message);
        // Both refusals must also put their message into the report, not just into the error
        // fields.
        EXPECT_NE(Report().find(std::string("Error Message : ") + c.message), std::string::npos);
    }
}

// ---- the burn-in settings record ----

class RdtRecordTest : public PreFormatSettingsTest {
protected:
    void SetUp() override {
        // The base has to run first because it creates the device whose fields are set below.
        PreFormatSettingsTest::SetUp();
        device->m_SerialNumber = "SN0001";
        device->m_TotalBlocks = 8192;
        // The two plane counts are set together here and in the tests that change them, since the
        // unit ranges and the log limit are worked out per plane.
        device->m_PlaneNumber = device->m_EccLogPlaneNumber = 1;
        device->m_CellTLC = 1;
        device->m_TestStation = 1;
    }
    void Rdt(const std::string& keys) { WriteFile("paramFDB.ini", "[RDT]\r\n" + keys); }
    bool Build(uint8_t retest = 0, uint16_t ceMap = 0) {
        // Filled with a non-zero value first, so a byte the builder leaves untouched cannot pass
        // for a zero it should have written.
        record.fill(0xEE);
        return device->BuildRdtSettingsRecord(record.data(), retest, ceMap);
    }
    // Fields are little-endian; the 32-bit reader joins two of these.
    uint32_t U16(std::size_t at) const { return uint32_t(record[at]) | uint32_t(record[at + 1]) << 8; }
    uint32_t U32(std::size_t at) const { return U16(at) | U16(at + 2) << 16; }
    std::array<uint8_t, 512> record{};
};

TEST_F(RdtRecordTest, DefaultRecordAndItsReportLines) {
    Rdt("");
    WriteFile("param.ini", "");
    // The second argument must come back unchanged as the word at 416 and in hex on the CE map
    // line of the report.
    ASSERT_TRUE(Build(1, 0x00F0)) << device->m_ErrorMessage;
    EXPECT_EQ(std::string(record.begin(), record.begin() + 3), "RDT");
    EXPECT_EQ(record[3], 1);
    EXPECT_EQ(U32(4), 2u);
    EXPECT_EQ(U32(8), 0u);
    EXPECT_EQ(U32(12), 0u);
    EXPECT_EQ(U32(16), 15u);
    EXPECT_EQ(U16(22), 0xFFFFu);
    EXPECT_EQ(record[25], 1);
    EXPECT_EQ(record[28], 1);
    EXPECT_EQ(record[29], 1);
    // The serial number is stored with each pair of characters swapped and filled with blanks to
    // 20 bytes: SN0001 becomes NS0010.
    EXPECT_EQ(std::string(record.begin() + 32, record.begin() + 52), "NS0010              ");
    // Eleven bytes move from InfoBlock offset 7 to record offset 54, whereas bytes 237 and 263
    // keep their offsets.
    EXPECT_EQ(std::memcmp(record.data() + 54, device->m_InfoBlockImage.get() + 7, 11), 0);
    EXPECT_EQ(record[66], 1);
    EXPECT_EQ(record[237], device->m_InfoBlockImage[237]);
    EXPECT_EQ(record[263], device->m_InfoBlockImage[263]);
    EXPECT_EQ(U16(416), 0x00F0u);
    EXPECT_EQ(U16(418), 100u);
    // Start and end units stay at 65535 when neither key is given.
    EXPECT_EQ(U16(426), 65535u);
    EXPECT_EQ(U16(428), 65535u);
    // The outer loop count 1 is in the high byte; the odd and even loop counts share the low byte
    // and are both 0 by default.
    EXPECT_EQ(U16(430), 0x0100u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(U32(432 + 4 * i), 0xFFFFFFFFu);
    EXPECT_EQ(U32(456), 1u << 6) << "FLH_ReadRetryTest_MV defaults to 1";
    EXPECT_EQ(record[461], 100);
    EXPECT_EQ(record[462], 100);
    EXPECT_EQ(record[489], 0x02) << "RDT_SPCycle defaults to 1";
    // These offsets must be cleared by the builder itself, since the buffer held 0xEE before the
    // call.
    for (std::size_t at : {24, 53, 69, 300, 464, 466, 468, 474, 480, 490, 511}) EXPECT_EQ(record[at], 0) << at;

    // The lines as written, leading blanks kept, in the record's order.
    const char* lines[] = {
        "        Setting RDT Loops = 0 \r\n",
        "        Setting RDT SLC Loops = 0 \r\n",
        "   RDT Flash Interface: ",
        "        Record SN on Log: SN0001 \r\n",
        "   Set CE Map: F0 \r\n",
        "   RDT DynamicCE: 0 \r\n",
        "   RDT CacheTest: 0 \r\n",
        "   RDT Max bad block ratio per plane: 100 \r\n",
        "   RDT SLC test blocks ratio: 100 \r\n",
        "   RDT Delay1: 0 \r\n",
        "   RDT Max Erase bad block ratio:   100 % (8192) \r\n",
        "   RDT Max Program bad block ratio: 100 % (8192) \r\n",
        "   RDT Max Read bad block ratio:    100 % (8192) \r\n",
        "        Setting RDT Start Units = 65535 \r\n",
        "        Setting RDT End Units = 65535 \r\n",
        "        Setting RDT OuterLoop = 1 \r\n",
        "        Setting RDT Even Loop = 0 \r\n",
        "        Setting RDT Odd Loop = 0 \r\n",
    };
    const std::string report = Report();
    std::size_t at = 0;
    for (const char* line : lines) {
        // Each search starts where the last line was found, so the lines must appear in this
        // order, though others may stand between them.
        const std::size_t found = report.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
}

TEST_F(RdtRecordTest, LoopsRangesLimitsAndRefusals) {
    struct Case {
        const char* name;
        std::string keys;
        // When a code is given, the build must fail with it and the record is not looked at.
        const char* refusal;    // expected code, or null
        // Loop counts are halved and rounded up: 20 gives 10 at offset 12, 11 gives 6 at offset 8,
        // and 5 gives 3. Without an even loop setting, 20 and 11 together are refused. With
        // RDT_EvenLoop=4 the given 31 and 9 are replaced by 1 and 0.
        std::vector<std::pair<std::size_t, uint32_t>> u32;   // 32-bit fields
        // Unit limits are divided by the plane count: 100 and 4000 on four planes become 25 and
        // 1000. A missing end stays 65535 instead of being divided. A ratio of 0 is stored as
        // 0xFFFF, while a ratio not given is 100.
        std::vector<std::pair<std::size_t, uint32_t>> u16;   // 16-bit fields
        // Byte fields keep the low 8 bits, so 258 is stored as 2 and 300 as 44. The SLC block
        // ratio of 101 ends up as 100, while 30 for the plane ratio is kept.
        std::vector<std::pair<std::size_t, uint8_t>> u8;
        uint32_t planes = 1;
        // With RDTLimit=1 the same three words at 418 to 422 take block counts instead of ratios:
        // 300 is stored as given, and both 0 and a missing key give 65535.
        const char* tool = "";  // MPToolSetting.ini [General Info]
    };
    // Some keys are read as hex and others as decimal: OnlyFirstLastBlock=1a is stored as 0x1A,
    // while ECC_threshold=40 is stored as decimal 40.
    const Case cases[] = {
        {"TwentyAndElevenLoops", "Cycle=20\r\nCycle_SLC=11\r\n", "S_x32", {}, {}, {}},
        {"EvenLoopSixLiftsTheLimit", "Cycle=20\r\nCycle_SLC=11\r\nRDT_EvenLoop=6\r\n", nullptr, {{12, 10}, {8, 6}}, {}, {}},
        {"EvenLoopFourMeansOneLoop", "Cycle=31\r\nCycle_SLC=9\r\nRDT_EvenLoop=4\r\n", nullptr, {{12, 1}, {8, 0}}, {},
         {{25, 0}}},
        {"FiveLoopsHalved", "Cycle=5\r\n", nullptr, {{12, 3}}, {}, {{25, 1}}},
        {"OneLoopClearsByte25", "Cycle=1\r\nCycle_SLC=0\r\n", nullptr, {{12, 1}}, {}, {{25, 0}}},
        {"StartAfterEnd", "RDT_TestUnit_Start=100\r\nRDT_TestUnit_End=50\r\n", "S_x29", {}, {}, {}},
        {"UnitsPerFourPlanes", "RDT_TestUnit_Start=100\r\nRDT_TestUnit_End=4000\r\n", nullptr, {}, {{426, 25}, {428, 1000}},
         {}, 4},
        {"UnitsPerTwoPlanesNoEnd", "RDT_TestUnit_Start=100\r\n", nullptr, {}, {{426, 50}, {428, 65535}}, {}, 2},
        {"RatioZeroMeansNoLimit", "RDT_MaxEraseBadBlkRatio=0\r\nRDT_MaxProgBadBlkRatio=7\r\n", nullptr, {},
         {{418, 0xFFFF}, {420, 7}, {422, 100}}, {}},
        {"CountsWithRdtLimit", "RDT_MaxEraseBadBlkCount=300\r\nRDT_MaxReadBadBlkCount=0\r\n", nullptr, {},
         {{418, 300}, {420, 65535}, {422, 0xFFFF}}, {}, 1, "RDTLimit=1\r\n"},
        {"TextKeys", "ECC_threshold= 40 \r\nSLC_ECC_threshold=12\r\nOnlyFirstLastBlock=1a\r\nRDT_Mode1_ECC_Offset=258\r\n"
                     "RDT_WrRdPattern2=a5a5\r\nstart_wait_time=0\r\n",
         nullptr, {{436 + 4, 0xA5A5}, {16, 0}}, {{22, 40}, {30, 12}, {20, 0x1A}}, {{52, 2}}},
        {"Switches", "only_do_SDR=1\r\nonly_do_Flash=1\r\nRDTGPIOmode=2\r\nRMA_Flow_Enable=1\r\nFrame_Read=300\r\n"
                     "MLC_Enable_PortID=5\r\nRDT_SLC_BLK_Ratio_MV=101\r\nRDT_Plane_MaxBadBlkRatio_MV=30\r\n",
         nullptr, {}, {}, {{28, 0}, {3, 0}, {67, 0}, {68, 1}, {65, 44}, {488, 1}, {462, 100}, {461, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rdt(c.keys);
        // Files and plane counts are set again for each case because the device is shared;
        // otherwise RDTLimit or four planes would carry over.
        Tool(c.tool);
        device->m_PlaneNumber = device->m_EccLogPlaneNumber = c.planes;
        const bool built = Build();
        if (c.refusal) {
            EXPECT_FALSE(built);
            EXPECT_EQ(device->m_ErrorCode, c.refusal);
            continue;
        }
        ASSERT_TRUE(built) << device->m_ErrorMessage;
        for (auto [at, v] : c.u32) EXPECT_EQ(U32(at), v) << at;
        for (auto [at, v] : c.u16) EXPECT_EQ(U16(at), v) << at;
        for (auto [at, v] : c.u8) EXPECT_EQ(record[at], v) << at;
    }
    EXPECT_NE(Report().find("   RDT Max Program bad block ratio: 65535 \r\n"), std::string::npos)
        << "the count is printed under the ratio's words";
}

TEST_F(RdtRecordTest, SerialNumbersInAtaOrder) {
    Rdt("");
    struct Case {
        const char* serial;
        const char* field;   // bytes 32..51, '~' for a zero byte
    };
    // An odd last character is paired with a zero byte, not a blank, so E ends up behind a zero.
    // The blanks start only after that pair. An empty serial number gives 20 blanks.
    const Case cases[] = {
        {"ABCDE", "BADC~E              "},
        {"", "                    "},
        {"ABCDEFGHIJKLMNOPQRSTUV", "BADCFEHGJILKNMPORQTS"},   // cut at 20
    };
    for (const Case& c : cases) {
        device->m_SerialNumber = c.serial;
        ASSERT_TRUE(Build());
        // Built from a range because the field may hold a zero byte, at which a C string would
        // end. The loop below makes that byte visible.
        std::string field(record.begin() + 32, record.begin() + 52);
        for (char& ch : field)
            if (ch == '\0') ch = '~';
        EXPECT_EQ(field, c.field) << c.serial;
    }
}

TEST_F(RdtRecordTest, SpecialTestsOnTlcOnly) {
    // 1000 blocks x 4 planes x 100 cycles at interval 1 make 400,000 logs, twice what is allowed.
    const std::string keys = "Special_Test_Cycle=100\r\nECCLoginterval=1\r\nStart_Select_Block=0\r\nEnd_Select_Block=999\r\n";
    device->m_PlaneNumber = device->m_EccLogPlaneNumber = 4;
    Rdt(keys);
    EXPECT_FALSE(Build());
    EXPECT_EQ(device->m_ErrorCode, "M_F55");
    EXPECT_EQ(device->m_ErrorMessage, "Log quantity too much !!");

    // The same keys now build, because the limit applies to TLC only, and the whole special test
    // area stays zero.
    device->m_CellTLC = 0;
    ASSERT_TRUE(Build());
    for (std::size_t at = 464; at < 488; ++at) EXPECT_EQ(record[at], 0) << at;

    device->m_CellTLC = 1;
    struct Case {
        const char* name;
        std::string keys;
        bool refused;
    };
    // One more block than the limit case gives 501 x 4 x 100 = 200,400 and is refused. Interval 2
    // brings 400,000 down to exactly 200,000. In the combined case 120,000 TLC and 100,000 SLC
    // logs fit on their own but not together. Random blocks count by quantity, 6000 x 4 x 10 =
    // 240,000, whatever the start block says.
    const Case cases[] = {
        // 500 blocks x 4 planes x 100 = 200,000: at the limit.
        {"AtTheLimit", "Special_Test_Cycle=100\r\nEnd_Select_Block=499\r\n", false},
        // An interval of 0 counts as 1.
        {"IntervalZeroCountsAsOne", "Special_Test_Cycle=100\r\nECCLoginterval=0\r\nEnd_Select_Block=500\r\n", true},
        {"IntervalTwoHalves", "Special_Test_Cycle=100\r\nECCLoginterval=2\r\nEnd_Select_Block=999\r\n", false},
        // TLC and SLC logs add up.
        {"BothTests", "Special_Test_Cycle=100\r\nEnd_Select_Block=299\r\nSLC_Special_Test_Cycle=50\r\n"
                      "SLC_End_Select_Block=499\r\n", true},
        {"RandomBlocks", "Special_Test_Cycle=10\r\nRandom_Block=3\r\nBlock_Quantity=6000\r\nStart_Select_Block=5\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rdt(c.keys);
        EXPECT_EQ(Build(), !c.refused) << device->m_ErrorMessage;
    }
    // A small setup that stays far below the limit, used to check where each value lands. The
    // start block 5 is given along with random blocks and must not appear: 468 holds the quantity
    // 6 and 470 is 0.
    Rdt("Special_Test_Cycle=10\r\nRandom_Block=3\r\nBlock_Quantity=6\r\nStart_Select_Block=5\r\nECCLoginterval=0\r\n"
        "Special_Test_Wait_Time=9\r\nECC_bit=33\r\nSLC_Special_Test_Cycle=300\r\nSLC_Block_Quantity=2\r\n"
        "SLC_ECCLoginterval=7\r\nSLC_Special_Test_Wait_Time=4\r\n");
    ASSERT_TRUE(Build());
    EXPECT_EQ(U16(464), 10u);
    EXPECT_EQ(U16(466), 0u) << "the interval is stored as read";
    EXPECT_EQ(U16(468), 6u);
    EXPECT_EQ(U16(470), 0u);
    EXPECT_EQ(record[474], 33);
    EXPECT_EQ(record[475], 3);
    EXPECT_EQ(record[476], 9);
    EXPECT_EQ(record[478], 4);
    // This cycle count has only one byte, so 300 is stored as 44.
    EXPECT_EQ(record[480], 300 & 0xFF);
    EXPECT_EQ(record[481], 7);
    EXPECT_EQ(U16(482), 2u);
}

TEST_F(RdtRecordTest, FlagsAndLoopWordByStation) {
    struct Case {
        int station;
        uint8_t rule4;
        uint32_t prevValid, prevTwoPass;
        const char* keys;
        uint32_t flags;      // bits 9..31 of the test flags
        // High byte: outer loops, cut to 8 bits, so 258 becomes 2. Low byte: odd loops in the high
        // nibble and even loops in the low one, so 2 and 3 give 0x23.
        uint32_t loopWord;
    };
    // At station 3 the values of the previous run have no effect. At station 7 with a valid
    // previous run, odd and even trade places, 0x23 to 0x32; without one, and with the toggle off,
    // they stay. With rule4 set, both nibbles hold the sum 2 + 3 = 5. The time limit 1048577 is
    // 0x100001: placed from bit 12 up, its lowest bit gives bit 12 and its top bit falls outside
    // the 32-bit word.
    const Case cases[] = {
        {3, 0, 1, 1, "RDT_OddLoop=2\r\nRDT_EvenLoop=3\r\n", 0, 0x0123},
        {7, 0, 1, 1, "RDT_OddLoop=2\r\nRDT_EvenLoop=3\r\n", 1u << 9 | 1u << 10 | 1u << 11, 0x0132},
        {7, 0, 0, 0, "RDT_OddLoop=2\r\nRDT_EvenLoop=3\r\nReRDT_EvenOddToggle=0\r\n", 1u << 9, 0x0123},
        {9, 0, 1, 1, "RDT_OuterLoop=258\r\nRDT_TwoPass_Flag=1\r\n", 1u << 9 | 1u << 10, 0x0200},
        {3, 1, 0, 0, "RDT_OddLoop=2\r\nRDT_EvenLoop=3\r\nRDT_Force_TwoPass=1\r\nTimeOutLimit_MV=1048577\r\n",
         1u << 11 | 1u << 12, 0x0155},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.station);
        // Added to each case: the cache test sets bit 8, and turning off the read retry test
        // clears bit 6, which is otherwise set by default.
        Rdt(std::string(c.keys) + "RDT_FLH_CacheTest=1\r\nFLH_ReadRetryTest_MV=0\r\n");
        device->m_TestStation = c.station;
        device->m_EvenLoopRule4 = c.rule4;
        // Set by hand because no earlier run exists in this test.
        device->m_PrevRunInfoValid = c.prevValid;
        device->m_PrevTwoPassProgram = c.prevTwoPass;
        ASSERT_TRUE(Build()) << device->m_ErrorMessage;
        // The whole word is compared, so any flag beyond bit 8 and the listed ones fails the case.
        EXPECT_EQ(U32(456), 1u << 8 | c.flags);
        EXPECT_EQ(U16(430), c.loopWord);
    }
}

}  // namespace
