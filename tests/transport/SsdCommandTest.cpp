// The command object against a recording backend: routes per path class and
// transport mode, the senders' retries and waits, time-outs, the last block
// and error, and the returned registers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/RecordingBackend.h"
#include "tests/support/SleepRecorder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TransportModeFlags.h"
#include "transport/SsdCommand.h"
#include "transport/TallisLib.h"

namespace {

using Block = std::array<uint8_t, 16>;
using qtest::Event;
using PathClass = CSsdCommand::PathClass;
using DataPhase = CSsdCommand::DataPhase;

// Drive numbers count from 1 and mapping entries from 0, so drive 3 is Mapping[2]. In tester mode
// the number itself goes into the path, giving PhysicalDrive3; in the other two modes the path is
// the entry's symbolic link.
constexpr int kDrive = 3;
const char* const kTesterPath = "\\\\.\\PhysicalDrive3";
const char* const kMappedPath = "/dev/sdq";

// IDENTIFY DEVICE as a vendor block, and its ATA PASS-THROUGH(12) form.
const Block kIdentify = {0x08, 0xF2, 0x71, 0x01, 0xEC, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
// The command 0xEC moves from byte 4 of the vendor block to byte 9, and the count 1 from byte 6 to
// byte 4. Bytes the initializer leaves out are zero, which matters because the tests compare all
// 16.
const Block kIdentifySat = {0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC};

// The source must hold at least 16 readable bytes. Copying into a std::array lets EXPECT_EQ
// compare whole blocks by value instead of by pointer.
Block ToBlock(const uint8_t* bytes) {
    Block b;
    std::memcpy(b.data(), bytes, 16);
    return b;
}

// Base for the tests below: the recording backend stands in for the drive, drive 3 is mapped,
// drive 4 is not, and the mode is Bridge until a test changes it. The mapping table and the
// transport mode are global, so both are set up again for each test.
class SsdCommandTest : public qtest::TempFolderTest {
protected:
    // Members are built before this body runs, so the recording backend is already installed here.
    // The memset drops mapping entries left by an earlier test.
    SsdCommandTest() : installed(backend) {
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        std::strcpy(ProgramRootDevice().Mapping[kDrive - 1].SymbolicLink, kMappedPath);
        // This is the entry of drive 4. The text "NULL" marks a port without a disk, which
        // UnmappedPortsCannotBeOpened relies on.
        std::strcpy(ProgramRootDevice().Mapping[kDrive].SymbolicLink, "NULL");
        qtest::SetTransportMode(TransportMode::Bridge);
    }
    // Tests switch the mode without switching it back. Doing it in the destructor also covers a
    // test that a failed ASSERT ends early.
    ~SsdCommandTest() override { qtest::SetTransportMode(TransportMode::Bridge); }

    // Fills the command's block as a builder would.
    void Build(CSsdCommand& command, const Block& block) {
        // All 16 bytes are copied, so a block written with fewer initializers overwrites the rest
        // of the command's block with zeros.
        std::memcpy(command.BeginCdb(), block.data(), 16);
    }
    // The length tells the kinds of wait apart: 5 ms lies between attempts to open the drive, 50
    // ms between tries after a general failure. Sleeps of other lengths are left out of the count.
    std::vector<uint32_t> Waits(uint32_t ms) const {
        std::vector<uint32_t> waits;
        for (uint32_t w : sleeps.Sleeps())
            if (w == ms) waits.push_back(w);
        return waits;
    }

    // Must stay declared before installed: members are constructed in declaration order and the
    // constructor hands this pointer to installed. Destruction runs the other way, so the backend
    // is uninstalled before this reference to it goes.
    std::shared_ptr<qtest::RecordingBackend> backend = std::make_shared<qtest::RecordingBackend>();
    qtest::ScopedBackend installed;
    qtest::SleepRecorder sleeps;
};

// ---- Path classes ----------------------------------------------------------

enum class Route { ScsiAsBuilt, ScsiTranslated, AtaTranslated, AtaAsBuilt, Nothing };

// One row of the routing table: a path class in a mode, and where the block must end up. ataPort
// chooses between SAT and ATA pass-through on a SATA port.
struct RouteCase {
    PathClass pathClass;
    TransportMode mode;
    bool ataPort;
    Route route;
};

// Builds the test name, for example Drive, SataPort, true gives "Drive_SataPortAta". Names must be
// unique within the suite and hold just letters, digits and underscores, so the Ata or Sat suffix
// is what keeps the two SATA-port rows of a class apart.
std::string Name(const RouteCase& c) {
    // Both arrays are indexed by the enumerator's value, so their order must match PathClass and
    // TransportMode. An enumerator added to either enum needs its text here at the same position,
    // or names shift or the index runs past the end.
    static const char* classes[] = {"Raw", "TesterOnly", "Drive", "DriveUntranslated",
                                    "DriveAndTester", "Bridge", "AtaOnly"};
    static const char* modes[] = {"Tester", "Bridge", "SataPort"};
    return std::string(classes[int(c.pathClass)]) + "_" + modes[int(c.mode)] +
           (c.mode == TransportMode::SataPort ? (c.ataPort ? "Ata" : "Sat") : "");
}

// GoogleTest finds this overload by argument lookup and prints the case by name in failure
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << Name(c); }

class RouteTest : public SsdCommandTest, public ::testing::WithParamInterface<RouteCase> {};

// The same IDENTIFY block goes out for each row, so a difference in what the backend records comes
// from the class and the mode alone.
TEST_P(RouteTest, BlockTakesTheRouteOfItsClass) {
    const RouteCase& c = GetParam();
    qtest::SetTransportMode(c.mode, kDrive, c.ataPort);
    CSsdCommand command(kDrive);
    Build(command, kIdentify);
    uint8_t buffer[512];
    // A data-in buffer is cleared before a command is tried, so a 0xA5 that survives shows that
    // the send stopped before that step.
    std::memset(buffer, 0xA5, sizeof buffer);

    // True is expected for Route::Nothing as well: a class that does not apply in a mode is
    // skipped without being a failure. Whether a block really went out is told by LastCommandSent.
    EXPECT_TRUE(command.SendByClass(c.pathClass, DataPhase::In(buffer, 512)));

    const auto scsi = backend->ScsiCalls();
    const auto ata = backend->AtaCalls();
    const std::string path = c.mode == TransportMode::Tester ? kTesterPath : kMappedPath;
    switch (c.route) {
    case Route::Nothing:
        EXPECT_TRUE(scsi.empty());
        EXPECT_TRUE(ata.empty());
        // The skip is decided before the drive is opened, so not even an open reaches the backend.
        EXPECT_EQ(backend->Count(Event::Open), 0);
        EXPECT_FALSE(command.LastCommandSent());
        EXPECT_EQ(buffer[0], 0xA5) << "an unsent command leaves the buffer as it was";
        break;
    case Route::ScsiAsBuilt:
    case Route::ScsiTranslated:
        ASSERT_EQ(scsi.size(), 1u);
        EXPECT_TRUE(ata.empty());
        EXPECT_EQ(scsi[0].path, path);
        EXPECT_EQ(ToBlock(scsi[0].request.cdb),
                  c.route == Route::ScsiAsBuilt ? kIdentify : kIdentifySat);
        EXPECT_EQ(scsi[0].request.direction, qp::storage::DataDirection::In);
        EXPECT_EQ(scsi[0].request.length, 512u);
        // The pointer itself is compared: the backend must get the caller's buffer, not an
        // intermediate copy.
        EXPECT_EQ(scsi[0].request.buffer, buffer);
        break;
    case Route::AtaTranslated:
    case Route::AtaAsBuilt: {
        ASSERT_EQ(ata.size(), 1u);
        EXPECT_TRUE(scsi.empty());
        EXPECT_EQ(ata[0].path, path);
        const auto& tf = ata[0].request.current;
        if (c.route == Route::AtaTranslated) {
            // 28-bit registers from the translated block: IDENTIFY, count 1.
            EXPECT_EQ(tf.command, 0xEC);
            EXPECT_EQ(tf.count, 1);
        } else {
            // The vendor block's bytes 3..10 as they stand.
            EXPECT_EQ(tf.features, 0x01);
            // Sent as built, the block is read as if it already had the pass-through layout: byte
            // 3 (0x01) becomes features and byte 4 (0xEC) becomes the count. The IDENTIFY opcode
            // therefore lands in the count register, unlike on the translated route.
            EXPECT_EQ(tf.count, 0xEC);
        }
        EXPECT_TRUE(ata[0].request.flags & qp::storage::kAtaFlagsDataIn);
        break;
    }
    }
    if (c.route != Route::Nothing) {
        EXPECT_TRUE(command.LastCommandSent());
        uint8_t last[16];
        // Starts at a value that is not expected, so the zero checked below must have been written
        // by GetLastCdb.
        uint32_t error = 99;
        command.GetLastCdb(last, error);
        // On the translated ATA route the registers are what leaves, yet the block kept for
        // GetLastCdb is still the 12-byte SAT form they were taken from.
        const bool translated = c.route == Route::ScsiTranslated || c.route == Route::AtaTranslated;
        EXPECT_EQ(ToBlock(last), translated ? kIdentifySat : kIdentify) << "the block as sent";
        EXPECT_EQ(error, 0u);
    }
}

// Tester mode sends drive-class blocks to the tester board as built: the
// board understands vendor blocks, and a command never reported as done
// without being sent.
INSTANTIATE_TEST_SUITE_P(
    AllModes, RouteTest,
    ::testing::Values(
        RouteCase{PathClass::Raw, TransportMode::Tester, false, Route::ScsiAsBuilt},
        RouteCase{PathClass::Raw, TransportMode::Bridge, false, Route::ScsiAsBuilt},
        RouteCase{PathClass::Raw, TransportMode::SataPort, false, Route::ScsiAsBuilt},
        RouteCase{PathClass::Raw, TransportMode::SataPort, true, Route::ScsiAsBuilt},
        RouteCase{PathClass::TesterOnly, TransportMode::Tester, false, Route::ScsiAsBuilt},
        RouteCase{PathClass::TesterOnly, TransportMode::Bridge, false, Route::Nothing},
        RouteCase{PathClass::TesterOnly, TransportMode::SataPort, false, Route::Nothing},
        RouteCase{PathClass::TesterOnly, TransportMode::SataPort, true, Route::Nothing},
        RouteCase{PathClass::Drive, TransportMode::Tester, false, Route::ScsiAsBuilt},
        RouteCase{PathClass::Drive, TransportMode::Bridge, false, Route::ScsiTranslated},
        RouteCase{PathClass::Drive, TransportMode::SataPort, false, Route::ScsiTranslated},
        RouteCase{PathClass::Drive, TransportMode::SataPort, true, Route::AtaTranslated},
        RouteCase{PathClass::DriveUntranslated, TransportMode::Tester, false, Route::ScsiAsBuilt},
        RouteCase{PathClass::DriveUntranslated, TransportMode::Bridge, false, Route::ScsiAsBuilt},
        RouteCase{PathClass::DriveUntranslated, TransportMode::SataPort, false, Route::ScsiAsBuilt},
        RouteCase{PathClass::DriveUntranslated, TransportMode::SataPort, true, Route::AtaAsBuilt},
        RouteCase{PathClass::DriveAndTester, TransportMode::Tester, false, Route::ScsiTranslated},
        RouteCase{PathClass::DriveAndTester, TransportMode::Bridge, false, Route::ScsiTranslated},
        RouteCase{PathClass::DriveAndTester, TransportMode::SataPort, false, Route::ScsiTranslated},
        RouteCase{PathClass::DriveAndTester, TransportMode::SataPort, true, Route::AtaTranslated},
        RouteCase{PathClass::Bridge, TransportMode::Tester, false, Route::ScsiAsBuilt},
        RouteCase{PathClass::Bridge, TransportMode::Bridge, false, Route::ScsiTranslated},
        RouteCase{PathClass::Bridge, TransportMode::SataPort, false, Route::ScsiTranslated},
        RouteCase{PathClass::Bridge, TransportMode::SataPort, true, Route::ScsiTranslated},
        RouteCase{PathClass::AtaOnly, TransportMode::Tester, false, Route::AtaAsBuilt},
        RouteCase{PathClass::AtaOnly, TransportMode::Bridge, false, Route::AtaAsBuilt},
        RouteCase{PathClass::AtaOnly, TransportMode::SataPort, false, Route::AtaAsBuilt},
        RouteCase{PathClass::AtaOnly, TransportMode::SataPort, true, Route::AtaAsBuilt}),
    [](const ::testing::TestParamInfo<RouteCase>& param) { return Name(param.param); });

// The optional third argument replaces the data phase in tester mode and is ignored in bridge
// mode. The 5 given to None is its time-out in seconds, so the first send has no data and waits 5
// s, the second reads 512 bytes.
TEST_F(SsdCommandTest, DriveAndTesterUsesItsTesterDataPhaseInTesterMode) {
    qtest::SetTransportMode(TransportMode::Tester);
    CSsdCommand command(kDrive);
    uint8_t buffer[512];
    const DataPhase bridgePhase = DataPhase::In(buffer, 512);
    const DataPhase testerPhase = DataPhase::None(5);
    Build(command, kIdentify);
    ASSERT_TRUE(command.SendByClass(PathClass::DriveAndTester, bridgePhase, &testerPhase));
    auto calls = backend->ScsiCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request.direction, qp::storage::DataDirection::None);
    EXPECT_EQ(calls[0].request.length, 0u);
    EXPECT_EQ(calls[0].request.timeoutSeconds, 5u);

    // The mode changes under an existing command object: the route and data phase are chosen at
    // each send, not when the object is made.
    qtest::SetTransportMode(TransportMode::Bridge);
    Build(command, kIdentify);
    ASSERT_TRUE(command.SendByClass(PathClass::DriveAndTester, bridgePhase, &testerPhase));
    EXPECT_EQ(backend->ScsiCalls().back().request.length, 512u);
}

// Status 2 is CHECK CONDITION. SendByClass reduces it to false, and LastSendResult is where the
// caller can still read the sender's own number.
TEST_F(SsdCommandTest, FailedSendIsFalseAndKeepsTheSenderResult) {
    backend->QueueScsi(qtest::ScsiReply::Status(2));
    CSsdCommand command(kDrive);
    Build(command, kIdentify);
    EXPECT_FALSE(command.SendByClass(PathClass::Drive, DataPhase::None()));
    EXPECT_EQ(command.LastSendResult(), 2);
}

// The 48-bit address is split over two register sets: 9A 78 56 go into the current one and 34 12
// 00 into the previous one. The count splits the same way, 08 current and 00 previous, while
// device 0x40 and command 0x25 stand in both.
TEST_F(SsdCommandTest, SataPortAtaPassThroughOf48BitBlocksUsesBothTaskFiles) {
    qtest::SetTransportMode(TransportMode::SataPort, kDrive, true);
    CSsdCommand command(kDrive);
    // READ DMA EXT of 8 sectors at LBA 00 12 34 56 78 9A, untranslated.
    Build(command, {0x08, 0xF2, 0x48, 0x25, 0x08, 0x00, 0x9A, 0x78, 0x56, 0x34, 0x12, 0x00});
    uint8_t buffer[4096];
    DataPhase phase = DataPhase::In(buffer, 4096);
    // For this block the caller asks for DMA through the phase; the next test shows a block that
    // brings the DMA flag by itself.
    phase.dma = true;
    ASSERT_TRUE(command.SendByClass(PathClass::Drive, phase));
    auto calls = backend->AtaCalls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& r = calls[0].request;
    EXPECT_EQ(r.flags, qp::storage::kAtaFlagsDrdyRequired | qp::storage::kAtaFlagsDataIn |
                           qp::storage::kAtaFlagsUseDma | qp::storage::kAtaFlags48BitCommand);
    // The registers are widened to int so that a mismatch prints as numbers rather than
    // characters.
    EXPECT_EQ((std::array<int, 7>{r.current.features, r.current.count, r.current.lbaLow,
                                  r.current.lbaMid, r.current.lbaHigh, r.current.device,
                                  r.current.command}),
              (std::array<int, 7>{0, 0x08, 0x9A, 0x78, 0x56, 0x40, 0x25}));
    EXPECT_EQ((std::array<int, 7>{r.previous.features, r.previous.count, r.previous.lbaLow,
                                  r.previous.lbaMid, r.previous.lbaHigh, r.previous.device,
                                  r.previous.command}),
              (std::array<int, 7>{0, 0x00, 0x34, 0x12, 0x00, 0x40, 0x25}));
}

// The phase is left without dma, so the flag can come only from the block, whose byte 3 is 0x88
// here and 0x01 in kIdentify. The 48-bit flag must stay off.
TEST_F(SsdCommandTest, DmaKindOfTheVendorBlockSetsTheDmaFlag) {
    qtest::SetTransportMode(TransportMode::SataPort, kDrive, true);
    CSsdCommand command(kDrive);
    Build(command, {0x08, 0xF2, 0x71, 0x88, 0xC8, 0x00, 0x01, 0, 0, 0, 0xE0, 0x01});
    uint8_t buffer[512];
    ASSERT_TRUE(command.SendByClass(PathClass::Drive, DataPhase::In(buffer, 512)));
    EXPECT_EQ(backend->AtaCalls()[0].request.flags,
              qp::storage::kAtaFlagsDrdyRequired | qp::storage::kAtaFlagsDataIn |
                  qp::storage::kAtaFlagsUseDma);
}

// ATA pass-through is switched on for drive 3 alone. The same block is therefore left as it is for
// drive 3 and turned into a 0xA1 block for drive 4. Drive 4 has no disk mapped, which does not
// matter because translating opens nothing.
TEST_F(SsdCommandTest, TranslationFollowsTheDrivesOwnPassThroughEntry) {
    qtest::SetTransportMode(TransportMode::SataPort, kDrive, true);
    const Block query = {0x08, 0xF2, 0x50, 0x05, 0x01};
    // TranslateCdb rewrites the block in place, so each drive needs its own copy.
    Block forAtaDrive = query, forSatDrive = query;
    CSsdCommand(kDrive).TranslateCdb(forAtaDrive.data());
    CSsdCommand(kDrive + 1).TranslateCdb(forSatDrive.data());
    EXPECT_EQ(forAtaDrive, query);
    EXPECT_EQ(forSatDrive[0], 0xA1);
}

// ---- Opening the drive -----------------------------------------------------

TEST_F(SsdCommandTest, DriveThatCannotBeOpenedGivesMinus256WithoutPassThrough) {
    // With -1 the opens keep failing for the rest of the test. Each sender makes ten attempts with
    // a 5 ms wait between them and none after the last, hence ten failures but nine waits.
    backend->FailOpens(-1, qp::kErrorFileNotFound);
    CSsdCommand command(kDrive);
    uint8_t buffer[512] = {};
    EXPECT_EQ(command.ScsiPassThrough(kDrive, kIdentify.data(), 1, buffer, 512, 0),
              CSsdCommand::kCannotOpen);
    EXPECT_EQ(backend->Count(Event::OpenFailed), 10);
    EXPECT_EQ(Waits(5).size(), 9u);
    EXPECT_EQ(command.AtaPassThrough(kDrive, kIdentifySat.data(), 1, buffer, 512, false, false, 0),
              CSsdCommand::kCannotOpen);
    // The events are not cleared in between, so the count is the ten attempts of the SCSI sender
    // plus ten of the ATA sender.
    EXPECT_EQ(backend->Count(Event::OpenFailed), 20);
    EXPECT_TRUE(backend->ScsiCalls().empty());
    EXPECT_TRUE(backend->AtaCalls().empty());
    uint8_t last[16];
    uint32_t error = 0;
    command.GetLastCdb(last, error);
    EXPECT_EQ(error, qp::kErrorFileNotFound);
}

TEST_F(SsdCommandTest, OpenSucceedsOnALaterAttempt) {
    // Three failed opens cost three waits and the fourth attempt succeeds. The block is still sent
    // once, as attempts to open are counted apart from tries to send.
    backend->FailOpens(3);
    CSsdCommand command(kDrive);
    EXPECT_EQ(command.ScsiPassThrough(kDrive, kIdentify.data(), 0, nullptr, 0, 0), 0);
    EXPECT_EQ(Waits(5).size(), 3u);
    EXPECT_EQ(backend->ScsiCalls().size(), 1u);
}

TEST_F(SsdCommandTest, PathTextPerMode) {
    CSsdCommand command(kDrive);
    qtest::SetTransportMode(TransportMode::Tester);
    command.ScsiPassThrough(kDrive, kIdentify.data(), 0, nullptr, 0, 0);
    qtest::SetTransportMode(TransportMode::Bridge);
    command.ScsiPassThrough(kDrive, kIdentify.data(), 0, nullptr, 0, 0);
    qtest::SetTransportMode(TransportMode::SataPort, kDrive, true);
    // The added 0x100 must not count: 0x103 opens the same path as drive 3.
    command.AtaPassThrough(kDrive + 0x100, kIdentifySat.data(), 0, nullptr, 0, false, false, 0);
    EXPECT_EQ(backend->OpenedPaths(),
              (std::vector<std::string>{kTesterPath, kMappedPath, kMappedPath}));
}

TEST_F(SsdCommandTest, UnmappedPortsCannotBeOpened) {
    qtest::SetTransportMode(TransportMode::Bridge);
    // Entry kDrive holds "NULL"; drive 0 has no entry; 129 is past the table.
    for (int drive : {kDrive + 1, 0, 129, -1}) {
        CSsdCommand command(drive);
        EXPECT_EQ(command.ScsiPassThrough(drive, kIdentify.data(), 0, nullptr, 0, 0),
                  CSsdCommand::kCannotOpen)
            << drive;
    }
    // A number without a usable entry is refused before the backend is asked, unlike a mapped
    // drive whose open fails. Drive 4 meets the "NULL" entry, and 0, 129 and -1 would index
    // outside the table.
    EXPECT_EQ(backend->Count(Event::Open) + backend->Count(Event::OpenFailed), 0);
}

TEST_F(SsdCommandTest, EveryTryOpensAndClosesWithADismount) {
    CSsdCommand command(kDrive);
    command.ScsiPassThrough(kDrive, kIdentify.data(), 0, nullptr, 0, 0);
    std::vector<Event> events;
    for (auto& e : backend->Events()) events.push_back(e.event);
    // The order matters: the dismount needs the drive still open, so it comes after the command
    // and before the close.
    EXPECT_EQ(events, (std::vector<Event>{Event::Open, Event::Scsi, Event::Dismount, Event::Close}));
}

// ---- Retries ---------------------------------------------------------------

class SenderTest : public SsdCommandTest, public ::testing::WithParamInterface<bool> {
protected:
    bool Ata() const { return GetParam(); }
    // The ATA reply carries the ready status 0x50 by default, so an expected failure can come only
    // from osError, and kErrorSuccess makes a good reply for both senders. The SCSI branch does
    // not use status.
    void Queue(uint32_t osError, uint8_t status = 0x50) {
        if (Ata()) {
            qtest::AtaReply reply = qtest::AtaReply::Status(status);
            reply.osError = osError;
            backend->QueueAta(reply);
        } else {
            backend->QueueScsi(qtest::ScsiReply::Error(osError));
        }
    }
    // No data phase and a time-out of 0, which selects the default, so both senders are compared
    // on their retry rules alone.
    int32_t Send(CSsdCommand& command) {
        return Ata() ? command.AtaPassThrough(kDrive, kIdentifySat.data(), 0, nullptr, 0, false,
                                              false, 0)
                     : command.ScsiPassThrough(kDrive, kIdentify.data(), 0, nullptr, 0, 0);
    }
    std::size_t Calls() const {
        return Ata() ? backend->AtaCalls().size() : backend->ScsiCalls().size();
    }
};

// Only ten failures are queued, and an unqueued reply is a success, so an eleventh try would show
// as a result of 0. The drive is opened and closed again for each try, and LastError keeps the
// system's error although the result is the retry code.
TEST_P(SenderTest, TenGenFailuresGiveOneAfterNineWaits) {
    for (int i = 0; i < 10; ++i) Queue(qp::kErrorGenFailure);
    CSsdCommand command(kDrive);
    EXPECT_EQ(Send(command), CSsdCommand::kRetriesExhausted);
    EXPECT_EQ(Calls(), 10u);
    EXPECT_EQ(backend->Count(Event::Open), 10);
    EXPECT_EQ(backend->Count(Event::Close), 10);
    EXPECT_EQ(Waits(50).size(), 9u);
    EXPECT_EQ(command.LastError(), qp::kErrorGenFailure);
}

TEST_P(SenderTest, GenFailureThenSuccess) {
    Queue(qp::kErrorGenFailure);
    Queue(qp::kErrorSuccess);
    CSsdCommand command(kDrive);
    EXPECT_EQ(Send(command), 0);
    EXPECT_EQ(Calls(), 2u);
    EXPECT_EQ(Waits(50).size(), 1u);
    // The error of the failed first try must not linger once a later try succeeds.
    EXPECT_EQ(command.LastError(), 0u);
}

TEST_P(SenderTest, OtherErrorsEndAtOnce) {
    for (uint32_t error : {qp::kErrorSemTimeout, qp::kErrorIoDevice, qp::kErrorDevNotExist}) {
        // Clears the calls of the previous error so that Calls counts this one alone. The sleeps
        // are recorded elsewhere and add up, so the check after the loop covers all three errors.
        backend->Clear();
        Queue(error);
        CSsdCommand command(kDrive);
        EXPECT_EQ(Send(command), static_cast<int32_t>(error));
        EXPECT_EQ(Calls(), 1u);
        EXPECT_EQ(command.LastError(), error);
    }
    EXPECT_TRUE(Waits(50).empty());
}

TEST_P(SenderTest, FaultInsideTheCallClosesTheDrive) {
    if (Ata()) {
        backend->QueueAta(qtest::AtaReply::Fault());
    } else {
        backend->QueueScsi(qtest::ScsiReply::Fault());
    }
    CSsdCommand command(kDrive);
    // The senders report a fault differently. For SCSI it shares the code of used-up retries,
    // although a single call was made, so that code does not prove that ten tries took place.
    EXPECT_EQ(Send(command), Ata() ? CSsdCommand::kAtaFault : CSsdCommand::kRetriesExhausted);
    EXPECT_EQ(backend->Count(Event::Close), 1);
    EXPECT_EQ(Calls(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Senders, SenderTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Ata" : "Scsi"; });

// ---- Results and data phase ------------------------------------------------

TEST_F(SsdCommandTest, AtaStatusDecidesTheResult) {
    // A good status (0x50 or 0x40) gives 0 and a bad one is returned as it is. Status 0x00 needs a
    // code of its own, because returned unchanged it would read as success.
    struct Case {
        uint8_t status;
        int32_t result;
    } cases[] = {{0x50, 0}, {0x40, 0}, {0x51, 0x51}, {0xD0, 0xD0}, {0xFF, 0xFF},
                 {0x00, CSsdCommand::kAtaNoStatus}};
    for (auto c : cases) {
        qtest::AtaReply reply;
        // Order of the registers: features, count, LBA low, mid and high, device, command. In a
        // reply the first holds the error and the seventh the status, so they are read back as
        // ReturnedRegisters()[0] and [6], after good and bad results alike.
        reply.current = {0x04, 0x01, 0x11, 0x22, 0x33, 0xA0, c.status, 0};
        backend->QueueAta(reply);
        CSsdCommand command(kDrive);
        EXPECT_EQ(command.AtaPassThrough(kDrive, kIdentifySat.data(), 0, nullptr, 0, false, false, 0),
                  c.result)
            << int(c.status);
        const uint8_t* regs = command.ReturnedRegisters();
        EXPECT_EQ((std::vector<int>(regs, regs + 7)),
                  (std::vector<int>{0x04, 0x01, 0x11, 0x22, 0x33, 0xA0, c.status}));
    }
}

TEST_F(SsdCommandTest, StatusZeroIsAFailureNotASuccess) {
    // A status of 00h means no drive answered; only 50h and 40h are success.
    qtest::AtaReply reply;
    reply.current.command = 0x00;
    backend->QueueAta(reply);
    CSsdCommand command(kDrive);
    Build(command, kIdentify);
    // Setting the mode after the block is built is fine, since the route is chosen in SendByClass.
    qtest::SetTransportMode(TransportMode::SataPort, kDrive, true);
    EXPECT_FALSE(command.SendByClass(PathClass::Drive, DataPhase::None()));
}

TEST_F(SsdCommandTest, ScsiStatusIsTheResult) {
    backend->QueueScsi(qtest::ScsiReply::Status(2, {0x70, 0, 5}));
    CSsdCommand command(kDrive);
    EXPECT_EQ(command.ScsiPassThrough(kDrive, kIdentify.data(), 1, nullptr, 0, 0), 2);
    // The system call itself worked and the device rejected the command, so the failure shows in
    // the result and not in LastError.
    EXPECT_EQ(command.LastError(), 0u);
}

// The length decides: a direction flag, a buffer or the DMA argument without a length must not
// produce a data phase, and the buffer pointer is dropped from the request.
TEST_F(SsdCommandTest, LengthZeroHasNoDataPhaseWhateverTheFlag) {
    CSsdCommand command(kDrive);
    uint8_t buffer[16];
    command.ScsiPassThrough(kDrive, kIdentify.data(), 1, buffer, 0, 0);
    command.ScsiPassThrough(kDrive, kIdentify.data(), 0, buffer, 0, 0);
    command.AtaPassThrough(kDrive, kIdentifySat.data(), 1, buffer, 0, false, true, 0);
    for (auto& call : backend->ScsiCalls()) {
        EXPECT_EQ(call.request.direction, qp::storage::DataDirection::None);
        EXPECT_EQ(call.request.buffer, nullptr);
    }
    EXPECT_EQ(backend->AtaCalls()[0].request.buffer, nullptr);
    EXPECT_EQ(backend->AtaCalls()[0].request.length, 0u);
}

TEST_F(SsdCommandTest, AtaFlagsPerDirection) {
    namespace s = qp::storage;
    // Direction is 0 for none, 1 for in and 2 for out. The first row asks for DMA without a
    // direction and must not get the DMA flag, even though a buffer and 512 bytes are passed; the
    // 48-bit flag does not depend on the direction.
    struct Case {
        uint8_t direction;
        bool dma;
        bool is48;
        uint16_t flags;
    } cases[] = {
        {0, true, false, s::kAtaFlagsDrdyRequired},
        {1, false, false, s::kAtaFlagsDrdyRequired | s::kAtaFlagsDataIn},
        {1, true, false, s::kAtaFlagsDrdyRequired | s::kAtaFlagsDataIn | s::kAtaFlagsUseDma},
        {2, false, false, s::kAtaFlagsDrdyRequired | s::kAtaFlagsDataOut},
        {2, true, true, s::kAtaFlagsDrdyRequired | s::kAtaFlagsDataOut | s::kAtaFlagsUseDma |
                            s::kAtaFlags48BitCommand},
        {0, false, true, s::kAtaFlagsDrdyRequired | s::kAtaFlags48BitCommand},
    };
    uint8_t buffer[512];
    for (auto c : cases) {
        CSsdCommand command(kDrive);
        // The 48-bit argument comes before the DMA argument, the reverse of the order in Case.
        // Both are bool, so swapping them would compile without complaint.
        command.AtaPassThrough(kDrive, kIdentifySat.data(), c.direction, buffer, 512, c.is48, c.dma,
                               0);
        EXPECT_EQ(backend->AtaCalls().back().request.flags, c.flags)
            << int(c.direction) << c.dma << c.is48;
    }
}

// A time-out of 0 means the default, and the parameter file is read again for each command, so an
// edit takes effect without a new command object. The steps go from 30 without a file to 45 from
// the file, and an explicit 7 wins over both.
TEST_F(SsdCommandTest, DefaultTimeOutComesFromTheParameterFileEveryTime) {
    CSsdCommand command(kDrive);
    auto lastTimeout = [&] { return backend->ScsiCalls().back().request.timeoutSeconds; };
    qtest::SetParamIniPath(".\\param.ini");
    command.ScsiPassThrough(kDrive, kIdentify.data(), 0, nullptr, 0, 0);
    EXPECT_EQ(lastTimeout(), 30u) << "no parameter file";
    WriteFile("param.ini", "[General Info]\r\nScsiTimeOut=45\r\nScsiTimeOutMax=600\r\n");
    command.ScsiPassThrough(kDrive, kIdentify.data(), 0, nullptr, 0, 0);
    EXPECT_EQ(lastTimeout(), 45u);
    command.AtaPassThrough(kDrive, kIdentifySat.data(), 0, nullptr, 0, false, false, 0);
    EXPECT_EQ(backend->AtaCalls().back().request.timeoutSeconds, 45u);
    command.ScsiPassThrough(kDrive, kIdentify.data(), 0, nullptr, 0, 7);
    EXPECT_EQ(lastTimeout(), 7u);
    EXPECT_EQ(MaxTimeoutSeconds(), 600u);
    // A file that exists but lacks the keys gives the built-in values, 30 and 360, and not the 45
    // and 600 read before.
    WriteFile("param.ini", "[General Info]\r\nOther=1\r\n");
    EXPECT_EQ(DefaultTimeoutSeconds(), 30u);
    EXPECT_EQ(MaxTimeoutSeconds(), 360u);
}

// The builder wrote a vendor block, but after a failure the log must show what the drive was
// really given, so the translated form is expected.
TEST_F(SsdCommandTest, LastCdbAfterFailureIsTheBlockAsSent) {
    backend->QueueScsi(qtest::ScsiReply::Error(qp::kErrorIoDevice));
    CSsdCommand command(kDrive);
    Build(command, kIdentify);
    EXPECT_FALSE(command.SendByClass(PathClass::Drive, DataPhase::None()));
    uint8_t last[16];
    uint32_t error = 0;
    command.GetLastCdb(last, error);
    EXPECT_EQ(ToBlock(last), kIdentifySat);
    EXPECT_EQ(error, qp::kErrorIoDevice);
}

TEST_F(SsdCommandTest, DataInLandsInTheCallersBuffer) {
    qtest::ScsiReply reply;
    // Four bytes answer a 512-byte request. The buffer starts as zeros, so the 0xFF and 0x3F
    // checked below can have come only from this reply.
    reply.data = {0x40, 0x00, 0xFF, 0x3F};
    backend->QueueScsi(reply);
    CSsdCommand command(kDrive);
    Build(command, kIdentify);
    uint8_t buffer[512] = {};
    ASSERT_TRUE(command.SendByClass(PathClass::Drive, DataPhase::In(buffer, 512)));
    EXPECT_EQ(buffer[2], 0xFF);
    EXPECT_EQ(buffer[3], 0x3F);
}

}  // namespace
