// Tester discovery over a scripted backend: each PhysicalDrive answers the
// INQUIRY and the tester-page request as a tester, a plain disk or a missing
// drive would. Pages are laid out here byte by byte from the page table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/DebugCapture.h"
#include "tests/support/RecordingBackend.h"
#include "tests/support/TempFolder.h"
#include "transport/TesterDiscovery.h"

namespace {

// Plays a machine's disk list for the tester scan. A test places units under PhysicalDrive paths,
// the installed backend opens a drive object for each path it knows, and that object answers from
// its unit while logging every SCSI request in one shared list. The scan's outcome is read from
// its return value, its error text and a table of 25 entries, where the index is the tester number
// and the value the drive number, 0 meaning none.
std::string PhysicalDrive(int n) { return "\\\\.\\PhysicalDrive" + std::to_string(n); }

// A nonzero inquiryStatus makes the INQUIRY fail, although its data is still delivered. The two
// failures are independent, so a unit can have a good page behind a bad INQUIRY.
struct FakeUnit {
    std::string product;              // INQUIRY bytes 16..
    uint8_t inquiryStatus = 0;
    std::vector<uint8_t> page;        // 528 bytes, or empty: the page read fails
};

struct Seen {
    std::string path;
    std::array<uint8_t, 16> cdb;
    uint32_t length;
    uint32_t timeout;
    qp::storage::DataDirection direction;
};

// Holds references to its unit and to the backend's request list, so it must not outlive the
// backend or the unit's map entry.
class FakeUnitDrive : public qp::storage::Drive {
public:
    FakeUnitDrive(const FakeUnit& unit, std::string path, std::vector<Seen>& seen)
        : unit_(unit), path_(std::move(path)), seen_(seen) {}

    // Logs the request before looking at it, so refused and unknown commands show up in the list
    // too. The first CDB bytes then choose the answer.
    qp::storage::ScsiResult Scsi(const qp::storage::ScsiRequest& r) override {
        Seen s{path_, {}, r.length, r.timeoutSeconds, r.direction};
        std::memcpy(s.cdb.data(), r.cdb, 16);
        seen_.push_back(s);
        qp::storage::ScsiResult result;
        if (r.cdb[0] == 0x12) {
            // Filling with spaces pads short names as INQUIRY data requires: a product of 12
            // characters leaves 4 spaces in its field of 16. Longer names are cut at 16, so they
            // cannot run past the field.
            std::vector<uint8_t> data(36, ' ');
            data[0] = 0;
            std::memcpy(data.data() + 8, "MAKER   ", 8);
            std::memcpy(data.data() + 16, unit_.product.data(),
                        std::min<std::size_t>(unit_.product.size(), 16));
            std::memcpy(r.buffer, data.data(), std::min<std::size_t>(r.length, data.size()));
            // The data has already been copied, so a scan that looked at the product and ignored
            // the status would take this unit for a tester.
            result.scsiStatus = unit_.inquiryStatus;
        } else if (r.cdb[0] == 0x08 && r.cdb[1] == 0xF2 && r.cdb[2] == 0xA0) {
            if (unit_.page.empty()) {
                result.scsiStatus = 2;  // CHECK CONDITION
            } else {
                std::memcpy(r.buffer, unit_.page.data(), std::min<std::size_t>(r.length, 528));
            }
        } else {
            result.scsiStatus = 2;
        }
        return result;
    }
    qp::storage::AtaResult Ata(const qp::storage::AtaRequest&) override {
        qp::storage::AtaResult result;
        result.osError = qp::kErrorNotSupported;
        return result;
    }
    uint32_t GetDeviceNumber(qp::storage::DeviceNumber&) override { return qp::kErrorNotSupported; }
    uint32_t GetGeometryEx(uint8_t (&)[40]) override { return qp::kErrorNotSupported; }
    uint32_t LockVolume() override { return 0; }
    uint32_t DismountVolume() override { return 0; }
    uint32_t UnlockVolume() override { return 0; }
    uint32_t DeleteDriveLayout() override { return 0; }

private:
    const FakeUnit& unit_;
    std::string path_;
    std::vector<Seen>& seen_;
};

class FakeUnitBackend : public qp::storage::Backend {
public:
    std::string Name() const override { return "fake-units"; }
    // An unplaced path fails here, before a drive object exists, and so leaves no trace in the
    // request list. The error is set on both ways out, so the caller never reads a stale value.
    std::unique_ptr<qp::storage::Drive> Open(std::string_view path, uint32_t& osError) override {
        auto it = units.find(std::string(path));
        if (it == units.end()) {
            osError = qp::kErrorFileNotFound;
            return nullptr;
        }
        osError = qp::kErrorSuccess;
        return std::make_unique<FakeUnitDrive>(it->second, std::string(path), seen);
    }
    std::map<std::string, FakeUnit> units;
    std::vector<Seen> seen;
};

// A tester page with the identity fields of the page table filled in.
std::vector<uint8_t> TesterPageBytes(char high, char low, const char* signature = "MORVEK",
                                     std::array<uint8_t, 4> ids = {0x7D, 0x0D, 0x4F, 0x14}) {
    // Everything not written below stays zero, including the byte after each character of the
    // name.
    std::vector<uint8_t> page(528, 0);
    std::memcpy(page.data() + 8, ids.data(), 4);
    const char name[] = "TESTER-BD-";  // 10 characters, then the two number digits
    // Characters stand in every second byte, from 98 to 116. The two digits continue the same
    // spacing at 98 + 2 * 10 = 118 and at 120.
    for (int i = 0; i < 10; ++i) page[98 + 2 * i] = uint8_t(name[i]);
    page[118] = uint8_t(high);
    page[120] = uint8_t(low);
    // Copies exactly six characters without a terminator, so a signature must have at least six.
    std::memcpy(page.data() + 196, signature, 6);
    return page;
}

FakeUnit Tester(char high, char low, const char* product = "SATA3-TESTER") {
    return {product, 0, TesterPageBytes(high, low)};
}

class TesterDiscoveryTest : public qtest::TempFolderTest {
protected:
    // The backend member is declared before the installed one and is therefore ready when this
    // runs. Swapping the two declarations would install an empty pointer.
    TesterDiscoveryTest() : installed(backend) {}

    void Place(int n, FakeUnit unit) { backend->units[PhysicalDrive(n)] = std::move(unit); }
    std::vector<int> Table() const {
        return {std::begin(scan.TesterDriveTable), std::end(scan.TesterDriveTable)};
    }
    // Builds the expected table from pairs of tester number and drive number. Numbers must lie in
    // 0 to 24, as they index the vector directly.
    static std::vector<int> TableWith(std::initializer_list<std::pair<int, int>> entries) {
        std::vector<int> table(25, 0);
        for (auto [number, drive] : entries) table[std::size_t(number)] = drive;
        return table;
    }

    std::shared_ptr<FakeUnitBackend> backend = std::make_shared<FakeUnitBackend>();
    qtest::ScopedBackend installed;
    CScsiPassThrough scan;
};

TEST_F(TesterDiscoveryTest, MapsTesterNumbersToDrivesAndSkipsWhatIsNoTester) {
    // The numbers between the placed units are missing drives, so the test also shows that a gap
    // does not stop the scan.
    Place(0, {"Samsung SSD 870", 0, {}});                       // the system disk
    Place(2, Tester('0', '3'));                                  // tester 3
    Place(5, Tester('1', '2', "SATA TESTER-S"));                 // tester 18, not 12
    Place(7, {"SATA3-TESTER", 0, {}});                           // its page read fails
    Place(9, {"SATA3-TESTER", 0, TesterPageBytes('0', '4', "NOTME!")});
    Place(11, {"SATA3-TESTER", 0,
               TesterPageBytes('0', '5', "VaZeRe", {0x7D, 0x0D, 0x50, 0x14})});  // wrong product id
    Place(13, {"SATA3-TESTER", 2, TesterPageBytes('0', '6')});  // INQUIRY check condition
    Place(20, {"SATA3-TESTER", 0, TesterPageBytes('0', 'a', "VaZeRe")});  // tester 10

    EXPECT_EQ(scan.ScanTesters(), 1);
    // Entries sit at the tester number, not in the order found: the digits 0a on drive 20 give
    // table[10] = 20.
    EXPECT_EQ(Table(), TableWith({{3, 2}, {18, 5}, {10, 20}}));
    EXPECT_TRUE(scan.ScanError().empty());
}

TEST_F(TesterDiscoveryTest, SendsInquiryAndPageRequestsAsTabled) {
    Place(4, Tester('0', '1'));
    ASSERT_EQ(scan.ScanTesters(), 1);

    // The bytes not listed are zero. 24h is the allocation length, 36, which matches the transfer
    // length checked below.
    const std::array<uint8_t, 16> inquiry = {0x12, 0x00, 0x00, 0x00, 0x24};
    const std::array<uint8_t, 16> page = {0x08, 0xF2, 0xA0};
    int inquiries = 0, pages = 0;
    // Only drive 4 can appear here, because drives that fail to open log nothing.
    for (const Seen& s : backend->seen) {
        EXPECT_EQ(s.path, PhysicalDrive(4));
        EXPECT_EQ(s.timeout, 10u);
        EXPECT_EQ(s.direction, qp::storage::DataDirection::In);
        if (s.cdb == inquiry) {
            ++inquiries;
            EXPECT_EQ(s.length, 36u);
        } else {
            ++pages;
            // Whatever is not the exact INQUIRY must be the exact page request, so a third kind of
            // command fails the test.
            EXPECT_EQ(s.cdb, page);
            EXPECT_EQ(s.length, 528u);
        }
    }
    // One INQUIRY in the search for any tester, one more with the page read.
    EXPECT_EQ(inquiries, 2);
    EXPECT_EQ(pages, 1);
}

TEST_F(TesterDiscoveryTest, NoTesterClearsTheTableAndReturnsZero) {
    // Starts with 7 in every entry, so the zeros expected below have to come from the scan itself.
    std::fill(std::begin(scan.TesterDriveTable), std::end(scan.TesterDriveTable), 7);
    Place(0, {"Samsung SSD 870", 0, {}});
    Place(1, {"SATA TESTER", 0, TesterPageBytes('0', '1')});  // too short a product id
    EXPECT_EQ(scan.ScanTesters(), 0);
    EXPECT_EQ(Table(), TableWith({}));
}

// The two digits are read as hexadecimal, so '1' and '8' mean tester 24.
struct NumberCase {
    const char* name;
    char high, low;
    bool accepted;
};

class TesterNumberTest : public TesterDiscoveryTest,
                         public ::testing::WithParamInterface<NumberCase> {};

// Testers 1..24 fit the table. 0 and numbers above 48 end the scan; 25..48
// would land outside the 25 entries and end it too, with a message.
TEST_P(TesterNumberTest, NumbersOutsideTheTableEndTheScan) {
    const NumberCase& c = GetParam();
    qtest::DebugCapture debug;
    Place(1, Tester('0', '2'));  // found first, stays in the table
    Place(6, Tester(c.high, c.low));
    Place(8, Tester('0', '5'));  // after the refusal: never reached

    if (c.accepted) {
        EXPECT_EQ(scan.ScanTesters(), 1);
        // The accepted numbers, 1 and 24, differ from the neighbours 2 and 5, so no expected entry
        // overwrites another.
        const int number = CScsiPassThrough::HexToByte(std::string{c.high, c.low});
        EXPECT_EQ(Table(), TableWith({{2, 1}, {number, 6}, {5, 8}}));
        EXPECT_TRUE(scan.ScanError().empty());
    } else {
        // A refusal returns 0 even though tester 2 was found, and the table keeps that entry. A
        // return of 0 therefore does not mean an empty table.
        EXPECT_EQ(scan.ScanTesters(), 0);
        EXPECT_EQ(Table(), TableWith({{2, 1}}));
        EXPECT_NE(scan.ScanError().find("PhysicalDrive6"), std::string::npos) << scan.ScanError();
        EXPECT_TRUE(debug.Contains("PhysicalDrive6"));
    }
}

// The cases sit on both sides of each limit: 18h is 24, the last index, 19h is 25, 30h is 48 and
// 31h is 49. The digits xy count as 0 and are refused like tester 0.
INSTANTIATE_TEST_SUITE_P(
    Numbers, TesterNumberTest,
    ::testing::Values(NumberCase{"Zero", '0', '0', false}, NumberCase{"One", '0', '1', true},
                      NumberCase{"TwentyFour", '1', '8', true},
                      NumberCase{"TwentyFive", '1', '9', false},
                      NumberCase{"FortyEight", '3', '0', false},
                      NumberCase{"FortyNine", '3', '1', false},
                      NumberCase{"NotHexCountsZero", 'x', 'y', false}),
    [](const ::testing::TestParamInfo<NumberCase>& p) { return std::string(p.param.name); });

TEST_F(TesterDiscoveryTest, AssignTesterKeepsOnlyThatEntry) {
    Place(1, Tester('0', '3'));
    Place(2, Tester('0', '4'));
    // The spaces around the 3 are deliberate: the value must still match tester 3.
    WriteFile("TesterSetting.ini", "[Options]\r\nAssign_Tester= 3 \r\n");
    EXPECT_EQ(scan.ScanTesters(), 1);
    EXPECT_EQ(Table(), TableWith({{3, 1}}));
}

TEST_F(TesterDiscoveryTest, AssignTesterThatIsNotANumberKeepsNothing) {
    Place(1, Tester('0', '3'));
    WriteFile("TesterSetting.ini", "[Options]\r\nAssign_Tester=ab\r\n");
    // The scan still returns 1, since it did find a tester. The setting only empties the table
    // afterwards.
    EXPECT_EQ(scan.ScanTesters(), 1);
    EXPECT_EQ(Table(), TableWith({}));
}

TEST_F(TesterDiscoveryTest, AssignTesterBeyondTheTableKeepsNothing) {
    Place(1, Tester('0', '3'));
    // 99 is beyond the last index, 24, so it matches no entry and the found tester 3 is dropped as
    // well.
    WriteFile("TesterSetting.ini", "[Options]\r\nAssign_Tester=99\r\n");
    EXPECT_EQ(scan.ScanTesters(), 1);
    EXPECT_EQ(Table(), TableWith({}));
}

// A character that is no hex digit counts as zero in its own place: 1g gives 10h and g1 gives 1. A
// single character is the low digit, and empty text gives 0.
TEST(HexToByte, ReadsOneOrTwoDigitsAndCountsOthersAsZero) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"0", 0}, {"9", 9}, {"a", 10}, {"F", 15}, {"12", 0x12}, {"fF", 0xFF},
                 {"g", 0}, {"1g", 0x10}, {"g1", 1}, {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(CScsiPassThrough::HexToByte(c.text), c.value) << c.text;
}

TEST_F(TesterDiscoveryTest, InquiryReportsTheOpenErrorAndTheScsiStatus) {
    Place(3, {"SATA3-TESTER", 2, {}});
    // Nothing is placed at 4, so the open error comes back. Unit 3 opens, and there the result is
    // the SCSI status.
    EXPECT_EQ(scan.Inquiry(4), uint32_t(qp::kErrorFileNotFound));
    EXPECT_EQ(scan.Inquiry(3), 2u);
    // Both the INQUIRY and the page read of this unit would answer 2, so the value does not tell
    // which of them failed.
    EXPECT_EQ(scan.ReadTesterPage(3), 2u);
}

}  // namespace
