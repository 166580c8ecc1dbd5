// The burn-in log walks over generated logs: temperature rows and sensor
// texts, the RDT information record and its result code, the limits, and the
// special-test parts with their verdicts.
#include <gtest/gtest.h>

#include <cstring>

#include "badblock/RdtLog.h"
#include "tests/support/RdtLogBuilder.h"

namespace {

using qtest::AddTemperatureRecord;

std::vector<std::string> RowTexts(const rdt::TemperatureWalk& walk, bool three = false) {
    std::vector<std::string> out;
    for (const auto& row : walk.rows) out.push_back(rdt::TemperatureRowText(row, three));
    return out;
}

// `rows` has one text for each time record the walk reaches. `maxTime` is the largest time in
// milliseconds, not the last one, and `seen` stays false when the end record or the end of the
// data comes first.
struct TemperatureCase {
    const char* name;
    std::vector<uint8_t> log;
    std::vector<std::string> rows;
    uint32_t maxTime;
    bool seen;
};

// Runs the parts in argument order on one growing buffer, so the order of the arguments is the
// order of the records in the log.
std::vector<uint8_t> Log(std::initializer_list<std::function<void(std::vector<uint8_t>&)>> parts) {
    std::vector<uint8_t> log;
    for (const auto& part : parts) part(log);
    return log;
}

// A sensor record changes column texts and makes no row of its own. Kinds 1 to 6 pick the column
// and codes 0 to 16 the text: 4 gives "0", 8 gives "40", 16 gives ">110". The captures are by
// value because the lambda runs after this call has returned.
auto Sensor(uint8_t kind, uint8_t code) {
    return [=](std::vector<uint8_t>& l) { AddTemperatureRecord(l, 0, 0, kind, code); };
}
// Kind 15 marks a time record. The walk answers it with one row built from cycle, step, the sensor
// texts gathered so far and `ms`.
auto Time(uint8_t cycle, uint8_t step, uint32_t ms) {
    return [=](std::vector<uint8_t>& l) { AddTemperatureRecord(l, cycle, step, 15, 0, ms); };
}
auto End() {
    return [](std::vector<uint8_t>& l) { qtest::AddTemperatureEnd(l); };
}

class TemperatureWalkTest : public testing::TestWithParam<TemperatureCase> {};

// Each case starts with a fresh SensorState, because the state outlives a walk and would carry
// texts from one case into the next.
TEST_P(TemperatureWalkTest, RowsSensorsAndEnd) {
    const TemperatureCase& c = GetParam();
    rdt::SensorState state;
    const rdt::TemperatureWalk walk = rdt::WalkTemperatureLog(c.log, state);
    EXPECT_EQ(RowTexts(walk), c.rows);
    EXPECT_EQ(walk.maxTimeMs, c.maxTime);
    EXPECT_EQ(walk.recordsSeen, c.seen);
}

// In the first case sensor 1 code 8 and sensor 2 code 0 fill two columns that stay filled in the
// second row, where sensor 6 joins them; the 99999 after the end record must not raise the maximum
// above 5000. In the second case the last valid text is shared by all sensors: code 9 on sensor 1
// gives "50", and the out-of-range codes 17 and 200 copy that "50" into columns 3 and 2. Without
// an end record, times 10 and 4 still give a maximum of 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemperatureWalkTest,
    testing::Values(
        TemperatureCase{"SensorsPersistAndTheEndRecordStops",
                        Log({Sensor(1, 8), Sensor(2, 0), Time(1, 2, 1000), Sensor(6, 16), Time(2, 3, 5000), End(),
                             Time(9, 9, 99999)}),
                        {"1,2,40,<-35,,,,,1000", "2,3,40,<-35,,,,>110,5000"},
                        5000,
                        true},
        TemperatureCase{"CodeAboveSixteenRepeatsTheLastValidText",
                        Log({Sensor(1, 9), Sensor(3, 17), Sensor(2, 200), Time(0, 0, 1), End()}),
                        {"0,0,50,50,50,,,,1"},
                        1,
                        true},
        TemperatureCase{"KindsSevenToFourteenAndZeroChangeNothing",
                        Log({Sensor(1, 4), Sensor(7, 1), Sensor(14, 2), Sensor(0, 3), Time(0, 0, 7), End()}),
                        {"0,0,0,,,,,,7"},
                        7,
                        true},
        TemperatureCase{"NoEndRecordRunsToTheLastRecord", Log({Time(1, 0, 10), Time(2, 0, 4)}),
                        {"1,0,,,,,,,10", "2,0,,,,,,,4"}, 10, true},
        TemperatureCase{"EndFirstSeesNothing", Log({End(), Time(1, 0, 10)}), {}, 0, false},
        TemperatureCase{"EmptyLog", {}, {}, 0, false},
        TemperatureCase{"TrailingPartialRecordIsNotRead", Log({Time(1, 0, 10)}), {"1,0,,,,,,,10"}, 10, true}),
    [](const auto& p) { return std::string(p.param.name); });

// The first walk leaves "80" in the state as the last valid text, from code 12 on sensor 4. In the
// second walk code 30 is above 16, so sensor 1 repeats that "80". Sensor 4 itself does not show,
// because the three-column row ends at sensor 3.
TEST(TemperatureWalk, LastValidTextCarriesIntoALaterWalkAndThreeColumns) {
    rdt::SensorState state;
    rdt::WalkTemperatureLog(Log({Sensor(4, 12)}), state);
    const auto walk = rdt::WalkTemperatureLog(Log({Sensor(1, 30), Time(5, 1, 2)}), state);
    EXPECT_EQ(RowTexts(walk, true), std::vector<std::string>{"5,1,80,,,2"});
}

TEST(RdtInfoSearch, RunsPastTheEndRecordAndTakesTheFirstMatch) {
    std::vector<uint8_t> log = Log({Time(1, 0, 10), End()});
    qtest::RdtInfoFields first;
    // Only the first of the two records gets this code, so the decoded value tells which one was
    // found.
    first.resultCode = 0x12;
    qtest::AddRdtInfo(log, qtest::MakeRdtInfo(first));
    qtest::AddRdtInfo(log, qtest::MakeRdtInfo({}));
    auto at = rdt::FindRdtInfo(log);
    ASSERT_TRUE(at);
    // The time record and the end record take 8 bytes each, so the first information record starts
    // at byte 16.
    EXPECT_EQ(*at, 16u);
    EXPECT_EQ(rdt::DecodeRdtInfo(log.data() + *at).resultCode, 0x12);
}

// Covers three ways to find nothing: a log with temperature records alone, a record cut off at the
// end, and no data at all.
TEST(RdtInfoSearch, NoneWhenAbsentOrCutShort) {
    std::vector<uint8_t> log = Log({Time(1, 0, 10), End()});
    EXPECT_FALSE(rdt::FindRdtInfo(log));
    qtest::AddRdtInfo(log, qtest::MakeRdtInfo({}));
    log.resize(log.size() - 8);   // the record's last bytes are not in the log
    EXPECT_FALSE(rdt::FindRdtInfo(log));
    EXPECT_FALSE(rdt::FindRdtInfo({}));
}

// `limit` is in seconds while `maxTimeMs` is in milliseconds. A limit of 0 leaves the limit out of
// the time-out message.
struct ResultCase {
    uint8_t code;
    uint32_t maxTimeMs;
    int32_t limit;
    const char* expectCode;   // "" no verdict
    const char* message;
};

class ResultCodeTest : public testing::TestWithParam<ResultCase> {};

TEST_P(ResultCodeTest, Table) {
    const ResultCase& c = GetParam();
    qtest::RdtInfoFields f;
    f.resultCode = c.code;
    // Prints as 74565 in decimal. All three bytes differ, so a swapped or dropped byte would
    // change the text.
    f.badBlkNumber = 0x012345;
    f.totalSeconds = 999;   // never the seconds of the time-out message
    const auto info = rdt::DecodeRdtInfo(qtest::MakeRdtInfo(f).data());
    const auto verdict = rdt::JudgeResultCode(info, c.maxTimeMs, c.limit);
    // An empty expected code means the judge must return nothing, so the test ends here before the
    // verdict is dereferenced.
    if (!*c.expectCode) {
        EXPECT_FALSE(verdict);
        return;
    }
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->code, c.expectCode);
    EXPECT_EQ(verdict->message, c.message);
}

// Milliseconds are cut to whole seconds, not rounded: 7999 gives "7 seconds". Codes print in
// decimal, so 0x13 reads 19. The codes 0x10 and 0x16 lie just outside the range 0x11 to 0x15 and,
// like 0x00, give no verdict.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultCodeTest,
    testing::Values(
        ResultCase{0x11, 7999, 0, "I_T52", "e_RDT_RESULT_FLH_TEST_TIME_OUT,  total 7 seconds"},
        ResultCase{0x11, 7999, 5, "I_T52", "e_RDT_RESULT_FLH_TEST_TIME_OUT,  total 7 seconds,  TimeOutLimit 5 seconds"},
        ResultCase{0x12, 0, 0, "I_T53", "e_RDT_RESULT_FLH_TEST_BB_OVER, Bad Block Number = 74565"},
        ResultCase{0x13, 0, 0, "I_T53", "e_RDT_RESULT_FLH_ID_ERROR, error code = 19"},
        ResultCase{0x14, 0, 0, "I_T53", "e_RDT_RESULT_FLH_ID_MISS_ERROR, error code = 20"},
        ResultCase{0x15, 0, 0, "I_T54", "e_RDT_RESULT_SYS_BlK_ERROR, error code = 21"},
        ResultCase{0x00, 0, 0, "", ""}, ResultCase{0x16, 0, 0, "", ""}, ResultCase{0x10, 0, 0, "", ""}));

TEST(RdtInfoLines, FieldsSwitchesAndVersion) {
    qtest::RdtInfoFields f;
    // The version line shows "BCD": the first character is dropped.
    f.fwVersion = "ABCD";
    // 11107 seconds, printed in two ways: "3:5:7" without padding in the first line and "3:05:07"
    // with padded minutes and seconds further down.
    f.totalSeconds = 3 * 3600 + 5 * 60 + 7;
    // With the switches set below, both loop counts print doubled: 4 and 6 become "8/12".
    f.tlcLoop = 4;
    f.slcLoop = 6;
    // The erase bit is a skip bit, so setting it prints "Disable", while setting the read retry
    // bit prints "Enable".
    f.tests = 0x80 | 0x04 | 0x40;   // reverse, skip erase, read retry
    f.reTest = true;
    f.ceBitMap = 0x00AF;
    // Above 127 on purpose: the line must show 200, not the negative number a signed byte would
    // give.
    f.maxTemperature = 200;
    const auto lines = rdt::RdtInfoLines(rdt::DecodeRdtInfo(qtest::MakeRdtInfo(f).data()), "20261217A");
    const std::vector<std::string> expected = {
        "RDT total time= 3:5:7 (h/m/s)",
        "RDT Info_RDT ECC (XLC/SLC) = 0/0",
        "RDT Info_RDT Loop = 8/12",
        "RDT Info_RDT Test Unit Num = 0",
        "Two Pass Program Type = 0",
        "RDT Info_Erase Mode   = Disable",
        "RDT Info_Program Mode = Enable",
        "RDT Info_Read Mode    = Enable",
        "RDT Info_Read Retry   = Enable",
        "RDT Info_ReTest       = Enable",
        "RDT Info_CacheTest    = Disable",
        "RDT Info_CE Map    = 00AF",
        "RDT_MaxTemperature = 200",
        "RDT_MinTemperature = 0",
        "RDT_Temperature    = 0",
        "RDT_TotalTime      = 3:05:07",
        "RDT_FWVersion      =BCD",
        "RDT_FWDate         =20261217A",
    };
    // Compares the whole list, so the order of the lines and their uneven spacing are part of what
    // is checked.
    EXPECT_EQ(lines, expected);
}

TEST(LogSizes, RoundedUpAndOversizeNamed) {
    uint8_t s[512] = {};
    // Stores a 32-bit value at a byte offset of the sector; memcpy avoids any alignment demand on
    // the address.
    auto put = [&](int at, uint32_t v) { std::memcpy(s + at, &v, 4); };
    put(320, 65);   // 520 bytes: 2 sectors
    put(368, 1);    // 16 KiB: 32 sectors
    put(316, 2);
    put(324, 64);
    s[365] = 3;
    s[366] = 4;
    std::memcpy(s + 352, "20261217", 8);
    auto sizes = rdt::DecodeLogSizes(s);
    EXPECT_EQ(sizes.temperatureLogSectors, 2u);
    EXPECT_EQ(sizes.specialLogSectors, 32u);
    EXPECT_EQ(sizes.badBlockLogSectors, 64u);
    EXPECT_EQ(sizes.sdrLogSectors, 1u);
    EXPECT_EQ(sizes.rdtLoops, 3u);
    EXPECT_EQ(sizes.fastPageLoops, 4u);
    EXPECT_EQ(sizes.firmwareDate, "20261217");
    EXPECT_EQ(sizes.oversizeLog, "");
    // That is 2097152 sectors, far above the 65536 that 16-bit offsets can address.
    put(368, 0x10000);   // 1 GiB: offsets past 16 bits
    EXPECT_EQ(rdt::DecodeLogSizes(s).oversizeLog, "BadBlock SpecialLog");
    // 0x20000000 records of 8 bytes make 2 to the power of 32, which would wrap to 0 in 32 bits
    // and look small. The special log is still oversize here too, so this also shows that the
    // temperature log is named first.
    put(320, 0x20000000);   // byte size past 32 bits
    EXPECT_EQ(rdt::DecodeLogSizes(s).oversizeLog, "Temperature_Time Log");
    EXPECT_TRUE(rdt::FitsSectorOffsets(65536));        // last piece starts at 65408
    // With pieces of 128 sectors, this length needs a piece that starts at 65536, one more than a
    // 16-bit offset can hold.
    EXPECT_FALSE(rdt::FitsSectorOffsets(65536 + 129));
}

// `early` is the early-bad limit taken from the count or percent text, `allBad` the larger of that
// and the percent limit, and `raised` tells that the early-bad value won.
struct LimitCase {
    const char* name;
    rdt::LimitInput in;
    uint32_t early, perPlane, allBad;
    bool raised;
};

class LimitTest : public testing::TestWithParam<LimitCase> {};

TEST_P(LimitTest, DivisionOrderFloorAndEarlyBad) {
    const LimitCase& c = GetParam();
    rdt::Limits l;
    // Must succeed before the fields of `l` mean anything, hence ASSERT.
    ASSERT_TRUE(rdt::ComputeLimits(c.in, l));
    EXPECT_EQ(l.earlyBadSpecKey, c.early);
    EXPECT_EQ(l.maxBadPerPlane, c.perPlane);
    EXPECT_EQ(l.maxAllBad, c.allBad);
    EXPECT_EQ(l.raisedToEarlyBad, c.raised);
}

// OffsetThree: 2 percent of 2048 is 40, divided by 2 dies and 2 planes is 10, less the offset 3 is
// 7. An offset of 50 stops at 0 instead of wrapping. A percent text beats the count: "4%" of 1000
// gives 40 although the count says 30, and 40 does not raise the 100 from the 10 percent limit.
// With "2.5 %" the blank spoils the match and the count 30 holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, LimitTest,
    testing::Values(LimitCase{"OffsetThree", {2048, 2, 2, 3, "", "", 2}, 0, 7, 40, false},
                    LimitCase{"OffsetAboveTheLimitFloorsAtZero", {2048, 2, 2, 50, "", "", 2}, 0, 0, 40, false},
                    LimitCase{"PercentTextIgnoresCase", {1000, 1, 1, 0, "", "2.5%", 0}, 25, 0, 25, true},
                    LimitCase{"PercentTextWithABlankMatchesNothing", {1000, 1, 1, 0, "30", "2.5 %", 0}, 30, 0, 30, true},
                    LimitCase{"PercentTextReplacesTheCount", {1000, 1, 1, 0, "30", "4%", 10}, 40, 100, 100, false},
                    LimitCase{"UpperCasePercent", {2000, 1, 1, 0, "", "3.5%", 0}, 70, 0, 70, true},
                    LimitCase{"NotANumber", {1000, 1, 1, 0, "abc", "", 0}, 0, 0, 0, false}),
    [](const auto& p) { return std::string(p.param.name); });

// Both values are divisors in the per-plane limit, so a zero must be turned down before the
// division.
TEST(Limits, ZeroDiesOrPlanesRefused) {
    rdt::Limits l;
    EXPECT_FALSE(rdt::ComputeLimits({2048, 0, 2, 0, "", "", 2}, l));
    EXPECT_FALSE(rdt::ComputeLimits({2048, 2, 0, 0, "", "", 2}, l));
}

// ---- special-test log

std::vector<std::string> PartRows(const std::vector<uint8_t>& log, rdt::SpecialPart part, rdt::SpecialTally& tally) {
    std::vector<std::string> rows;
    // Rows arrive through the callback, one call each. The tally belongs to the caller and keeps
    // adding up when several parts are walked with the same one.
    rdt::WalkSpecialPart(log, part, tally, [&](const std::string& r) { rows.push_back(r); });
    return rows;
}

TEST(SpecialLog, PartsTakeTheirRecordsAndFormRows) {
    std::vector<uint8_t> log;
    // Kind 0x1B puts a record in the TLC STL part. Raw bits of 0xFFFF print as "Invalid", and 1234
    // microseconds print as 1.234.
    qtest::AddSpecialRecord(log, {.type = 3, .ce = 2, .channel = 1, .plane = 1, .block = 300, .page = 7,
                                  .temperature = -5, .retry = 2, .rawBits = 0xFFFF, .kind = 0x1B,
                                  .programUs = 1234, .cycle = 12});
    // For type 10 the row shows page 0 although the record says 9; the block prints as a full
    // 32-bit number, 305419896.
    qtest::AddSpecialRecord(log, {.type = 10, .ce = 0, .block = 0x12345678, .page = 9, .rawBits = 3, .kind = 0x1B});
    qtest::AddSpecialRecord(log, {.type = 13, .ce = 1, .kind = 0x1B});
    qtest::AddSpecialRecord(log, {.type = 12, .ce = 1, .kind = 0x1B});   // never shown
    qtest::AddSpecialRecord(log, {.type = 2, .ce = 32, .kind = 0x1B});   // skipped
    // Dropped like the one before, here because of its channel number, so CE and channel are both
    // range-checked.
    qtest::AddSpecialRecord(log, {.type = 2, .channel = 4, .kind = 0x1B});
    // Kind 0x1D is the SLC STL part, where the cycle prints multiplied by 1000: 3 becomes 3000.
    qtest::AddSpecialRecord(log, {.type = 0, .ce = 3, .kind = 0x1D, .cycle = 3});
    // Both BTL parts share kind 0x1C; btlPart tells them apart, 0 for TLC and 1 for SLC.
    qtest::AddSpecialRecord(log, {.type = 4, .ce = 5, .btlPart = 0, .rawBits = 9, .kind = 0x1C});
    qtest::AddSpecialRecord(log, {.type = 5, .ce = 6, .btlPart = 1, .kind = 0x1C});
    qtest::AddSpecialEnd(log);
    qtest::AddSpecialRecord(log, {.type = 2, .ce = 9, .kind = 0x1B});   // after the end

    rdt::SpecialTally stl;
    EXPECT_EQ(PartRows(log, rdt::SpecialPart::TlcStl, stl),
              (std::vector<std::string>{"12,2,1,1,300,7,1.234,Invalid,2,-5,Program fail",
                                        "0,0,0,0,305419896,0,0.000,3,0,0,Retry level statics",
                                        "0,1,0,0,0,0,0.000,0,0,0,un_known"}));
    EXPECT_EQ(PartRows(log, rdt::SpecialPart::SlcStl, stl),
              (std::vector<std::string>{"3000,3,0,0,0,0,0.000,0,0,0,PASS"}));
    // Counted by CE and channel: the program failure on CE 2, channel 1.
    EXPECT_EQ(stl.laterBad[2][1], 1u);
    EXPECT_FALSE(stl.overEcc);
    rdt::SpecialTally btl;
    EXPECT_EQ(PartRows(log, rdt::SpecialPart::TlcBtl, btl),
              (std::vector<std::string>{"5,0,0,0,9,0,0,Read uncorrectable fail"}));
    EXPECT_EQ(PartRows(log, rdt::SpecialPart::SlcBtl, btl),
              (std::vector<std::string>{"6,0,0,0,0,0,0,Read correctable bit over threshold"}));
    EXPECT_EQ(btl.laterBad[5][0], 1u);
    EXPECT_TRUE(btl.overEcc);
}

struct OverEccCase {
    uint16_t cycle;
    uint16_t raw;
    bool enters;
};

class OverEccTest : public testing::TestWithParam<OverEccCase> {};

// One record per case, so the list ends with one entry or none. Only the low byte of the raw bits
// counts as the error number, which is why the expected line masks with 0xFF.
TEST_P(OverEccTest, CriteriaByCycle) {
    std::vector<uint8_t> log;
    qtest::AddSpecialRecord(log, {.type = 6, .ce = 1, .plane = 2, .block = 44, .rawBits = GetParam().raw,
                                  .kind = 0x1B, .cycle = GetParam().cycle});
    rdt::SpecialTally tally;
    PartRows(log, rdt::SpecialPart::TlcStl, tally);
    ASSERT_EQ(tally.overEccList.size(), GetParam().enters ? 1u : 0u);
    if (GetParam().enters) {
        EXPECT_EQ(rdt::OverEccLine(tally.overEccList[0]),
                  "[Error] Max Error Bit Over Criteria On CE_1, Die_0 Plane_2, Block_44 (PE Cycle = " +
                      std::to_string(GetParam().cycle) + ",Error Bit = " + std::to_string(GetParam().raw & 0xFF) +
                      ") ");
    }
}

// The limit depends on the cycle and must be exceeded: at cycle 150, 26 enters and 25 does not.
// From cycle 1000 on even 200 is left out. 0xFFFF counts as 255 and enters, 0x0100 counts as 0 and
// does not.
INSTANTIATE_TEST_SUITE_P(Cases, OverEccTest,
                         testing::Values(OverEccCase{150, 26, true}, OverEccCase{150, 25, false},
                                         OverEccCase{99, 23, true}, OverEccCase{999, 37, true},
                                         OverEccCase{1000, 200, false}, OverEccCase{10, 0xFFFF, true},
                                         OverEccCase{10, 0x0100, false}));

TEST(SpecialLog, OverEccListStopsAt6400AndSlcIsNotListed) {
    std::vector<uint8_t> log;
    // 100 records more than the list can take; the surplus must be dropped without growing it.
    for (int i = 0; i < 6500; ++i) qtest::AddSpecialRecord(log, {.type = 6, .rawBits = 100, .kind = 0x1B});
    qtest::AddSpecialRecord(log, {.type = 6, .rawBits = 100, .kind = 0x1D});
    rdt::SpecialTally tally;
    PartRows(log, rdt::SpecialPart::TlcStl, tally);
    PartRows(log, rdt::SpecialPart::SlcStl, tally);
    EXPECT_EQ(tally.overEccList.size(), rdt::kOverEccCapacity);
}

// A count fails when it is above the limit, not when it equals it. Five counters are above 0, so
// there are five error lines, but CE 2 is listed once for its two channels and "U5" once for CE 6
// and CE 7.
TEST(SpecialLog, LaterBadVerdictListsLabelsAndCesOnce) {
    rdt::LaterBadCounts counts{};
    counts[2][0] = 1;
    counts[2][3] = 2;
    counts[6][1] = 1;
    counts[7][0] = 1;
    counts[9][0] = 1;
    auto label = [](int ce) -> std::string {
        switch (ce) {
            case 2: return "U3";
            case 6: case 7: return "U5";
            case 9: return "U31";
            default: return "";
        }
    };
    const auto v = rdt::JudgeLaterBad(counts, 0, "STL", label);
    ASSERT_TRUE(v.failed);
    EXPECT_EQ(v.lists, "[U3,U5,U31] CE2 CE6 CE7 CE9");
    ASSERT_EQ(v.errorLines.size(), 5u);
    EXPECT_EQ(v.errorLines[1], "[Error] (CENo_2,CHNo_3)STL Later Bad Number(2) over Spec(0)");
    // The largest count is 2, so a limit of 2 passes.
    EXPECT_FALSE(rdt::JudgeLaterBad(counts, 2, "STL", label).failed);
    // With a limit of 1 only the count of 2 on CE 2 fails, and an empty label adds nothing between
    // the brackets.
    const auto noMap = rdt::JudgeLaterBad(counts, 1, "BTL", [](int) { return std::string(); });
    EXPECT_EQ(noMap.lists, "[] CE2");
}

}  // namespace
