// Tester boards at PhysicalDrive numbers: discovery, power, current, card
// detect and the commands they forward to the drive.
#include <gtest/gtest.h>

#include <map>

#include "SimHost.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

// Drives several simulated tester boards with raw command blocks and checks the reply bytes a host
// program would read. Each test gets a new world from SetUp, and the helpers take a PhysicalDrive
// number, which is not the tester number the board reports. Commands starting 08 F2 either address
// the board itself, for power, current and card detect, or carry a command on to the drive behind
// it. Power, erase and reset take simulated time, so those tests sleep on the test clock between a
// command and the status they expect.
std::string Physical(int n) { return "\\\\.\\PhysicalDrive" + std::to_string(n); }

// A character that is no hex digit counts as 0, so a one-digit tester number reads the same
// whether its upper place holds '0' or some filler.
int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

class SimTester : public qtest::TempFolderTest {
protected:
    void SetUp() override {
        qp::SetTimeScaleForTesting(0);
        std::string error;
        // The slots differ on purpose: 2 is a tester with defaults, 5 has the other product name,
        // its own type, calibration and current, 6 has no drive, and 9 fails command E0. Disks 0
        // and 7 are not testers, and the numbers left out do not open at all.
        auto world = LoadWorld(
                  "[Disk 0]\nKind=Plain\n"
                  "[Disk 2]\nKind=Tester\nTesterNumber=0x12\n"
                  "[Disk 5]\nKind=Tester\nTesterNumber=3\nProduct=SATA TESTER-S\nTesterType=2\n"
                  "Calibration=0x0100\nCurrentRaw=0x0800\n"
                  "[Disk 6]\nKind=Tester\nTesterNumber=4\nDrive=0\n"
                  "[Disk 7]\nKind=Bridge\n"
                  "[Disk 9]\nKind=Tester\nTesterNumber=9\nFault1=AtaStatus51 cmd=E0\n", &error);
        ASSERT_TRUE(world) << error;
        host = std::make_unique<Host>(world);
    }
    std::unique_ptr<Host> host;

    // Card-detect record: byte 5 is the detect state, byte 7 is nonzero while detection is still
    // going on, byte 15 is the drive's status, and byte 12 is the result after an operation.
    std::vector<uint8_t> Record(int n) {
        Reply r = host->Send(Physical(n), {0x08, 0xF2, 0x50, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0x01}, DataDirection::In, 16);
        EXPECT_TRUE(r.Good());
        return r.data;
    }
    Reply Identify(int n) {
        return host->Send(Physical(n), {0x08, 0xF2, 0x71, 0x01, 0xEC, 0x00, 0x01, 0, 0, 0, 0x00, 0x01}, DataDirection::In,
                          512);
    }
    // The final 0x01 goes with a 16-byte reply that carries the drive's status in byte 6.
    Reply ApKeyCheck(int n) {
        return host->Send(Physical(n), {0x08, 0xF2, 0x71, 0x00, 0xE0, 0x00, 0x4D, 0x56, 0x51, 0x80, 0xA0, 0x01},
                          DataDirection::In, 16);
    }
    // Type 0 switches the card off and 1 switches it on. The delay counts in steps of 10 ms, so 53
    // means 530 ms.
    void Power(int n, uint8_t type, uint8_t delay) {
        ASSERT_TRUE(host->Send(Physical(n), {0x08, 0xF2, 0x84, type, delay, 0x01, 0x00, 0x00, 0x01}).Good());
    }
};

TEST_F(SimTester, DiscoveryFindsExactlyTheTestersWithTheirNumbers) {
    std::map<int, int> found;   // tester number -> PhysicalDrive
    for (int n = 0; n <= 24; ++n) {
        Reply inq = host->Send(Physical(n), {0x12, 0x00, 0x00, 0x00, 0x24}, DataDirection::In, 36);
        // Numbers with no disk fail here and are skipped, so gaps do not end the search.
        if (!inq.Good()) continue;
        std::string product(inq.data.begin() + 16, inq.data.begin() + 32);
        // rfind with position 0 is a prefix test, so padding after the product name does not
        // matter.
        if (product.rfind("SATA TESTER-S", 0) != 0 && product.rfind("SATA3-TESTER", 0) != 0) continue;
        Reply page = host->Send(Physical(n), {0x08, 0xF2, 0xA0}, DataDirection::In, 528);
        ASSERT_TRUE(page.Good());
        const auto& p = page.data;
        std::string signature(p.begin() + 196, p.begin() + 202);
        ASSERT_TRUE(signature == "MORVEK" || signature == "VaZeRe");
        ASSERT_EQ(p[8], 0x7D);
        ASSERT_EQ(p[9], 0x0D);
        ASSERT_EQ(p[10], 0x4F);
        ASSERT_EQ(p[11], 0x14);
        // The number is stored as two hex characters, at bytes 118 and 120: '1' and '2' give 1 x
        // 16 + 2 = 0x12. Two boards with the same number would overwrite each other in the map.
        found[HexDigit(p[118]) * 16 + HexDigit(p[120])] = n;
    }
    EXPECT_EQ(found, (std::map<int, int>{{0x12, 2}, {3, 5}, {4, 6}, {9, 9}}));
}

TEST_F(SimTester, PageFields) {
    Reply page = host->Send(Physical(5), {0x08, 0xF2, 0xA0}, DataDirection::In, 528);
    const auto& p = page.data;
    EXPECT_EQ(std::string(p.begin() + 458, p.begin() + 462), "TUCR");
    // Two-byte values in the page are high byte first: 0x01 and 0x00 give 0x0100, the Calibration
    // set for disk 5.
    EXPECT_EQ(p[462] * 256 + p[463], 0x0100);
    EXPECT_EQ(p[484], 2);
    Reply four = host->Send(Physical(2), {0x08, 0xF2, 0xA0}, DataDirection::In, 528);
    // Disk 2 sets no TesterType, so 4 is the default.
    EXPECT_EQ(four.data[484], 4);
    EXPECT_EQ(four.data[486], 1);      // 5 V
    EXPECT_EQ(four.data[256], 3);
    EXPECT_EQ(four.data[258], 1);
    Reply empty = host->Send(Physical(6), {0x08, 0xF2, 0xA0}, DataDirection::In, 528);
    EXPECT_EQ(empty.data[486], 3);     // no card detected
    Reply version = host->Send(Physical(2), {0x08, 0xF2, 0x50, 0x30, 0xFF, 0, 0, 0, 0, 0, 0, 0x01}, DataDirection::In, 16);
    EXPECT_EQ(version.data[8], 3);
    EXPECT_EQ(version.data[9], 0x09);
}

TEST_F(SimTester, PowerOffMakesTheDriveVanishAndPowerOnBringsItBackAfterTheDelay) {
    ASSERT_TRUE(Identify(2).Good());
    Power(2, 0, 48);
    // In this sense layout byte 1 is the sense key and byte 2 the additional code.
    EXPECT_EQ(Identify(2).result.sense[1], 0x02);   // NOT READY
    EXPECT_EQ(Record(2)[15], 0x00);
    Power(2, 1, 53);                                // 530 ms before the card gets power
    auto pending = Record(2);
    EXPECT_EQ(pending[5], 1);
    EXPECT_NE(pending[7], 0);
    EXPECT_FALSE(Identify(2).Good());
    // This uses up the power delay only. The drive then needs its own start-up time, which is why
    // D0 is read before 50.
    qp::SleepMs(530);
    auto starting = Record(2);
    EXPECT_EQ(starting[7], 0);
    EXPECT_EQ(starting[15], 0xD0);                  // the drive starts up
    qp::SleepMs(500);
    EXPECT_EQ(Record(2)[15], 0x50);
    EXPECT_TRUE(Identify(2).Good());
}

TEST_F(SimTester, CurrentReadingsFollowTheFormula) {
    // mA = raw x 0.0763 / R / 20 x 1000, R = 100 for types 2..4; with the
    // "TUCR" tag the reading moves by 1.3 - calibration.
    auto milliamps = [](int raw, double r) { return raw * 0.0763 / r / 20.0 * 1000.0; };
    Reply card = host->Send(Physical(2), {0x08, 0xF2, 0x50, 0x20, 0, 0, 0, 0, 0, 0, 0, 0x01}, DataDirection::In, 16);
    int raw = card.data[10] * 256 + card.data[11];
    // The default raw value is 0x1000: 4096 x 0.0763 / 100 / 20 x 1000 = 156.2624 mA.
    EXPECT_NEAR(milliamps(raw, 100.0), 156.2624, 1e-4);
    Reply max = host->Send(Physical(2), {0x08, 0xF2, 0x50, 0x24, 0x00, 0, 0, 0, 0, 0, 0, 0x01}, DataDirection::In, 16);
    // The maximum comes back in bytes 0 and 1, not in 10 and 11 like the present current.
    EXPECT_EQ(max.data[0] * 256 + max.data[1], 0x1000);

    Reply page = host->Send(Physical(5), {0x08, 0xF2, 0xA0}, DataDirection::In, 528);
    Reply calibrated = host->Send(Physical(5), {0x08, 0xF2, 0x50, 0x20, 0, 0, 0, 0, 0, 0, 0, 0x01}, DataDirection::In, 16);
    double cal = milliamps(page.data[462] * 256 + page.data[463], 100.0);
    double value = milliamps(calibrated.data[10] * 256 + calibrated.data[11], 100.0) + 1.3 - cal;
    // Raw 0x0800 gives 78.1312 mA and calibration 0x0100 gives 9.7664 mA, so the corrected reading
    // is 69.6648 mA.
    EXPECT_NEAR(value, 78.1312 + 1.3 - 9.7664, 1e-4);

    Power(2, 0, 48);   // no power, no current
    card = host->Send(Physical(2), {0x08, 0xF2, 0x50, 0x20, 0, 0, 0, 0, 0, 0, 0, 0x01}, DataDirection::In, 16);
    EXPECT_EQ(card.data[10] * 256 + card.data[11], 0);
}

TEST_F(SimTester, CardDetectRecordInEachState) {
    auto present = Record(2);
    EXPECT_EQ(present[5], 1);
    EXPECT_EQ(present[7], 0);
    EXPECT_EQ(present[15], 0x50);
    auto empty = Record(6);
    EXPECT_EQ(empty[5], 4);
    EXPECT_NE(empty[7], 0);   // still polling: the card-detect step reads "no card" only so
    EXPECT_EQ(empty[15], 0x00);
    // Busy while the drive erases (on its burner code); the result byte afterwards.
    ASSERT_NO_FATAL_FAILURE(LoadBurner(*host, Physical(2)));
    // The key check goes ahead of the erase, and its status byte must show that the drive took it.
    ASSERT_EQ(ApKeyCheck(2).data[6], 0x50);
    ASSERT_TRUE(host->Send(Physical(2), {0xA1, 0x0A, 0x06, 0x26, 0x01, 0x01, 0x20, 0x09, 0xA0, 0x31}).Good());
    EXPECT_EQ(Record(2)[15], 0xD0);
    // The erase keeps the drive busy for 3000 ms; a shorter sleep would still read D0.
    qp::SleepMs(3000);
    auto done = Record(2);
    EXPECT_EQ(done[15], 0x50);
    EXPECT_EQ(done[12], 0x00);
    // Plugging a card into the empty slot: present, but unpowered until told.
    ASSERT_TRUE(host->World().SetDrivePresent(6, true));
    auto inserted = Record(6);
    EXPECT_EQ(inserted[5], 1);
    EXPECT_EQ(inserted[15], 0x00);
}

TEST_F(SimTester, ApKeyCheckReplyAndForwardedCommands) {
    Reply ok = ApKeyCheck(2);
    ASSERT_TRUE(ok.Good());
    EXPECT_EQ(ok.data[1], 1);
    EXPECT_EQ(ok.data[2], 1);
    EXPECT_EQ(ok.data[6], 0x50);
    Reply refused = ApKeyCheck(9);
    // The reply is good although the drive refused the command: the board did its part. A caller
    // has to look at byte 6, where 0x51 has the error bit set and 0x50 does not.
    ASSERT_TRUE(refused.Good());
    EXPECT_EQ(refused.data[6], 0x51);

    // The controller's blocks go to the drive untranslated.
    Reply sys = host->Send(Physical(2), {0x08, 0xF2, 0x71, 0x01, 0x21, 0x13, 0x01, 0, 0, 0, 0xA0, 0x01},
                           DataDirection::In, 512);
    ASSERT_TRUE(sys.Good());
    EXPECT_EQ(sys.data[0], 4);
    Reply name = host->Send(Physical(2), {0x08, 0xF2, 0x50, 0x60, 0x01, 0, 0, 0, 0, 0, 0, 0x00}, DataDirection::In, 16);
    EXPECT_EQ(AtaText(name.data, 0, 8), "SBF10100");
    // An empty slot answers NOT READY, medium not present.
    Reply none = Identify(6);
    EXPECT_EQ(none.result.sense[1], 0x02);
    EXPECT_EQ(none.result.sense[2], 0x3A);
}

TEST_F(SimTester, BoardCommands) {
    Reply adjust = host->Send(Physical(2), {0x08, 0xF2, 0x50, 0x18, 53, 0, 0, 0, 0, 0, 0, 0x01}, DataDirection::In, 16);
    ASSERT_TRUE(adjust.Good());
    // Joining the three bytes with OR checks in one step that each is zero.
    EXPECT_EQ(adjust.data[10] | adjust.data[11] | adjust.data[12], 0);
    Reply shortTest = host->Send(Physical(2), {0x08, 0xF2, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, DataDirection::In, 16);
    EXPECT_EQ(shortTest.data[7], 0);
    EXPECT_EQ(shortTest.data[8], 0);
    EXPECT_TRUE(host->Send(Physical(2), {0x08, 0xF2, 0x50, 0x24, 0x01, 0, 0, 0, 0, 0, 0, 0x01}, DataDirection::In, 16).Good());
    // Tester reset cycles the card's power.
    ASSERT_TRUE(host->Send(Physical(2), {0x08, 0xF2, 0x90, 0x80, 0x00, 32}).Good());
    EXPECT_NE(Record(2)[7], 0);
    // Byte 5 of the reset was 32, so power returns after 320 ms; the drive then takes 500 ms to
    // start.
    qp::SleepMs(320 + 500);
    EXPECT_EQ(Record(2)[15], 0x50);
    // Unknown board commands are refused.
    EXPECT_EQ(host->Send(Physical(2), {0x08, 0xF2, 0x50, 0x77}, DataDirection::In, 16).result.sense[1], 0x05);
    // The plain disk is no tester.
    Reply inq = host->Send(Physical(0), {0x12, 0x00, 0x00, 0x00, 0x24}, DataDirection::In, 36);
    EXPECT_EQ(std::string(inq.data.begin() + 16, inq.data.begin() + 31), "SIM SYSTEM DISK");
    // Disk 1 is not in this world, so the open itself fails. That differs from disk 0, which
    // answers but is no tester.
    EXPECT_EQ(host->Send(Physical(1), {0x12, 0, 0, 0, 0x24}, DataDirection::In, 36).result.osError,
              qp::kErrorFileNotFound);
}

TEST_F(SimTester, DevSlpPinTakesAnEnabledDriveOffTheLink) {
    // Block 06 turns the feature on in the drive, and block 05 moves the pin: 01 puts the drive to
    // sleep, 02 wakes it. The status returns to 0x50 with no wait.
    ASSERT_TRUE(host->Send(Physical(2), {0x08, 0xF2, 0x50, 0x06, 0x01}).Good());
    EXPECT_TRUE(host->World().Drive(2)->DevSlpEnabled());
    ASSERT_TRUE(host->Send(Physical(2), {0x08, 0xF2, 0x50, 0x05, 0x01}).Good());
    EXPECT_NE(Record(2)[15], 0x50);
    ASSERT_TRUE(host->Send(Physical(2), {0x08, 0xF2, 0x50, 0x05, 0x02}).Good());
    EXPECT_EQ(Record(2)[15], 0x50);
}

}  // namespace
}  // namespace simtest
