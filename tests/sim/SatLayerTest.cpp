// The translation layers in front of a drive refuse what a real one refuses:
// a table of malformed ATA PASS-THROUGH requests against the SATA port's
// layer and every bridge profile; sense from the ATA error register; data
// that falls short of the command's count; what each profile changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SimHost.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

struct SenseCode {
    uint8_t key = 0xFF, asc = 0xFF, ascq = 0xFF;
};

// Key, ASC and ASCQ of either sense format.
SenseCode Decode(const ScsiResult& r) {
    SenseCode c;
    if (r.senseLength >= 4 && r.sense[0] == 0x72) c = {uint8_t(r.sense[1] & 0x0F), r.sense[2], r.sense[3]};
    if (r.senseLength >= 14 && r.sense[0] == 0x70) c = {uint8_t(r.sense[2] & 0x0F), r.sense[12], r.sense[13]};
    return c;
}

// One pass-through request by its fields; built in the 16-byte form and,
// where the layer takes it, the 12-byte form.
struct PassThrough {
    uint8_t byte1 = 0;   // PROTOCOL << 1 (EXTEND never set here)
    uint8_t byte2 = 0;   // CK_COND, T_DIR, BYT_BLOK, T_LENGTH
    uint8_t features = 0;
    uint8_t count = 0;
    uint8_t device = 0xE0;
    uint8_t command = 0;
    DataDirection dir = DataDirection::None;
    uint32_t length = 0;

    std::vector<uint8_t> Sixteen() const {
        return {0x85, byte1, byte2, 0, features, 0, count, 0, 0, 0, 0, 0, 0, device, command, 0};
    }
    std::vector<uint8_t> Twelve() const { return {0xA1, byte1, byte2, features, count, 0, 0, 0, device, command}; }
};

struct MalformedCase {
    const char* name;
    PassThrough request;
};

// Each row breaks one rule that a SAT layer checks.
const MalformedCase kMalformed[] = {
    {"HardResetProtocol", {0x00, 0x00, 0, 0, 0xA0, 0xEC}},
    {"SoftResetProtocol", {0x02, 0x00, 0, 0, 0xA0, 0xEC}},
    {"ReservedProtocol13", {0x1A, 0x00, 0, 0, 0xA0, 0xEC}},
    {"QueuedDmaProtocol", {0x0E, 0x0E, 0, 1, 0xE0, 0xC8, DataDirection::In, 512}},
    {"IdentifyAsNonData", {0x06, 0x00, 0, 1, 0xA0, 0xEC}},
    {"DataWithoutTLength", {0x08, 0x08, 0, 1, 0xA0, 0xEC, DataDirection::In, 512}},
    {"TLengthWithoutData", {0x06, 0x02, 0, 1, 0xA0, 0xE7}},
    {"TDirOutOnDataIn", {0x08, 0x06, 0, 1, 0xA0, 0xEC, DataDirection::In, 512}},
    {"TDirInOnDataOut", {0x0A, 0x0E, 0, 1, 0xE0, 0x30, DataDirection::Out, 512}},
    {"PioOutProtocolReadsIn", {0x0A, 0x0E, 0, 1, 0xA0, 0xEC, DataDirection::In, 512}},
    {"BlockLengthShorterThanCount", {0x08, 0x0E, 0, 1, 0xA0, 0xEC, DataDirection::In, 16}},
    {"SixteenBytesOutForOneSector", {0x0A, 0x06, 0, 1, 0xE0, 0x30, DataDirection::Out, 16}},
    {"BlockLengthLongerThanCount", {0x08, 0x0E, 0, 1, 0xE0, 0x20, DataDirection::In, 1024}},
    {"ReadDmaByPio", {0x08, 0x0E, 0, 1, 0xE0, 0xC8, DataDirection::In, 512}},
    {"WriteSectorsByDma", {0x0C, 0x06, 0, 1, 0xE0, 0x30, DataDirection::Out, 512}},
    {"FlushAsDataIn", {0x08, 0x0E, 0, 1, 0xA0, 0xE7, DataDirection::In, 512}},
};

// One disk per layer: the SATA port's (libata) and each bridge profile.
const char* kWorld =
    "[Bridge Quiet]\nCkCond = Ignored\nFixedSense = 1\nAbortSense = Illegal\n"
    "[Bridge DmaOnly]\nUdma = 0\nPassThrough12 = 0\nProtocol15 = 0\n"
    "[Bridge Hang]\nMalformed = Hang\n"
    "[Bridge Small]\nMaxTransferSectors = 240\nCkCond = Empty\n"
    "[Disk 1]\nKind = Bridge\nPort = 2-1\n"
    "[Disk 2]\nKind = SataPort\nPort = ata1\n"
    "[Disk 3]\nKind = Bridge\nPort = 2-2\nBridge = Quiet\n"
    "[Disk 4]\nKind = Bridge\nPort = 2-3\nBridge = DmaOnly\n"
    "[Disk 5]\nKind = Bridge\nPort = 2-4\nBridge = Hang\n"
    "[Disk 6]\nKind = Bridge\nPort = 2-5\nBridge = Small\n";

struct Layer {
    const char* path;
    const char* name;
    bool twelve;   // takes ATA PASS-THROUGH(12)
    bool hangs;    // a malformed request hangs until its time-out
};
const Layer kLayers[] = {
    {"/dev/sdb", "Default", true, false}, {"/dev/sdc", "libata", true, false}, {"/dev/sdd", "Quiet", true, false},
    {"/dev/sde", "DmaOnly", false, false}, {"/dev/sdf", "Hang", true, true},   {"/dev/sdg", "Small", true, false},
};

class SimSatLayer : public qtest::TempFolderTest {
protected:
    void SetUp() override {
        qtest::TempFolderTest::SetUp();
        world = LoadWorld(kWorld, &error);
        ASSERT_TRUE(world) << error;
        host = std::make_unique<Host>(world);
    }
    Reply Send(const char* path, const std::vector<uint8_t>& cdb, const PassThrough& p, uint32_t timeout = 30) {
        Reply reply;
        uint32_t err = 0;
        auto drive = host->Backend().Open(path, err);
        if (!drive) {
            reply.result.osError = err;
            return reply;
        }
        ScsiRequest req;
        std::copy(cdb.begin(), cdb.end(), req.cdb);
        req.direction = p.length ? p.dir : DataDirection::None;
        reply.data.assign(p.length, 0x5A);
        req.buffer = p.length ? reply.data.data() : nullptr;
        req.length = p.length;
        req.timeoutSeconds = timeout;
        reply.result = drive->Scsi(req);
        return reply;
    }

    std::string error;
    std::shared_ptr<sim::World> world;
    std::unique_ptr<Host> host;
};

TEST_F(SimSatLayer, MalformedRequestsAreRefusedByEveryLayer) {
    for (const Layer& layer : kLayers) {
        for (const auto& row : kMalformed) {
            std::vector<std::vector<uint8_t>> forms = {row.request.Sixteen()};
            if (layer.twelve) forms.push_back(row.request.Twelve());
            for (const auto& cdb : forms) {
                SCOPED_TRACE(std::string(layer.name) + " " + row.name + (cdb[0] == 0xA1 ? " (12)" : " (16)"));
                uint64_t before = qp::TickMs();
                Reply r = Send(layer.path, cdb, row.request, 7);
                if (layer.hangs) {
                    EXPECT_EQ(r.result.osError, qp::kErrorSemTimeout);
                    EXPECT_GE(qp::TickMs() - before, 7000u);
                    continue;
                }
                EXPECT_EQ(r.result.osError, 0u);
                EXPECT_EQ(r.result.scsiStatus, 0x02);
                SenseCode s = Decode(r.result);
                EXPECT_EQ(s.key, 0x05);
                EXPECT_EQ(s.asc, 0x24);
                EXPECT_EQ(s.ascq, 0x00);
                EXPECT_EQ(r.result.transferred, 0u);
                if (row.request.dir == DataDirection::In) {
                    EXPECT_EQ(r.data, std::vector<uint8_t>(row.request.length, 0x5A)) << "no data moved";
                }
            }
        }
    }
    // Nothing of it reached a drive: each one still answers IDENTIFY and is
    // still in its first (power-on) state.
    const PassThrough identify{0x08, 0x0E, 0, 1, 0xA0, 0xEC, DataDirection::In, 512};
    for (const Layer& layer : kLayers)
        EXPECT_EQ(AtaText(Send(layer.path, identify.Sixteen(), identify).data, 46, 8), "SBF10100") << layer.name;
}

TEST_F(SimSatLayer, WellFormedRequestsPassWhereTheLayerHasTheForm) {
    const PassThrough identify{0x08, 0x0E, 0, 1, 0xA0, 0xEC, DataDirection::In, 512};
    const PassThrough readDma{0x0C, 0x0E, 0, 1, 0xE0, 0xC8, DataDirection::In, 512};
    const PassThrough readUdma{0x14, 0x0E, 0, 1, 0xE0, 0xC8, DataDirection::In, 512};
    const PassThrough flush{0x06, 0x00, 0, 0, 0xA0, 0xE7};
    for (const Layer& layer : kLayers) {
        SCOPED_TRACE(layer.name);
        EXPECT_TRUE(Send(layer.path, identify.Sixteen(), identify).Good());
        EXPECT_TRUE(Send(layer.path, readDma.Sixteen(), readDma).Good());
        EXPECT_TRUE(Send(layer.path, flush.Sixteen(), flush).Good());
        Reply udma = Send(layer.path, readUdma.Sixteen(), readUdma);
        Reply twelve = Send(layer.path, identify.Twelve(), identify);
        if (std::string(layer.name) == "DmaOnly") {
            EXPECT_EQ(Decode(udma.result).asc, 0x24);
            EXPECT_EQ(Decode(twelve.result).key, 0x05);
            EXPECT_EQ(Decode(twelve.result).asc, 0x20);   // no such opcode
        } else {
            EXPECT_TRUE(udma.Good());
            EXPECT_TRUE(twelve.Good());
            EXPECT_EQ(twelve.result.transferred, 512u);
        }
    }
    // 128 KB in one request: more than a bridge that moves 240 sectors takes.
    const PassThrough big{0x0C, 0x0E, 0, 0, 0xE0, 0xC8, DataDirection::In, 131072};
    EXPECT_TRUE(Send("/dev/sdb", big.Sixteen(), big).Good());
    EXPECT_EQ(Send("/dev/sdg", big.Sixteen(), big).result.osError, qp::kErrorInvalidParameter);
}

TEST_F(SimSatLayer, SenseFollowsTheErrorRegisterAndTheProfile) {
    std::string why;
    ASSERT_TRUE(world->AddFault(1, "Unc lba=5", why)) << why;
    ASSERT_TRUE(world->AddFault(2, "Unc lba=5", why)) << why;
    // READ DMA of LBAs 2..9: the sectors before LBA 5 reach the host.
    const PassThrough read{0x0C, 0x0E, 0, 8, 0xE0, 0xC8, DataDirection::In, 4096};
    std::vector<uint8_t> cdb = read.Sixteen();
    cdb[8] = 2;
    for (const char* path : {"/dev/sdb", "/dev/sdc"}) {
        Reply r = Send(path, cdb, read);
        SenseCode s = Decode(r.result);
        EXPECT_EQ(s.key, 0x03) << path;   // MEDIUM ERROR
        EXPECT_EQ(s.asc, 0x11);
        EXPECT_EQ(s.ascq, 0x04);
        EXPECT_EQ(r.result.transferred, 3u * 512) << path;
    }
    // The failed sector's LBA in the registers: descriptor on the bridge,
    // fixed format (information field) on the SATA port.
    Reply bridge = Send("/dev/sdb", cdb, read);
    EXPECT_EQ(bridge.result.sense[8 + 7], 5);
    EXPECT_EQ(bridge.result.sense[8 + 3], 0x40);
    Reply port = Send("/dev/sdc", cdb, read);
    EXPECT_EQ(port.result.sense[0], 0x70);
    EXPECT_EQ(port.result.sense[3], 0x40);   // error
    EXPECT_EQ(port.result.sense[4], 0x51);   // status
    EXPECT_EQ(port.result.sense[9], 5);      // LBA low

    // ABRT alone: per profile.
    const PassThrough vendorRead{0x08, 0x0E, 0x13, 1, 0xA0, 0x21, DataDirection::In, 512};   // locked: aborted
    SenseCode def = Decode(Send("/dev/sdb", vendorRead.Sixteen(), vendorRead).result);
    EXPECT_EQ(def.key, 0x0B);
    EXPECT_EQ(def.ascq, 0x1D);
    SenseCode libata = Decode(Send("/dev/sdc", vendorRead.Sixteen(), vendorRead).result);
    EXPECT_EQ(libata.key, 0x0B);
    EXPECT_EQ(libata.asc, 0x00);
    EXPECT_EQ(libata.ascq, 0x00);
    SenseCode quiet = Decode(Send("/dev/sdd", vendorRead.Sixteen(), vendorRead).result);
    EXPECT_EQ(quiet.key, 0x05);
    EXPECT_EQ(quiet.asc, 0x21);
    EXPECT_EQ(quiet.ascq, 0x04);
}

TEST_F(SimSatLayer, CheckConditionBitAsEachProfileTreatsIt) {
    const PassThrough flush{0x06, 0x20, 0, 0, 0xA0, 0xE7};
    Reply honoured = Send("/dev/sdb", flush.Sixteen(), flush);
    EXPECT_EQ(honoured.result.scsiStatus, 0x02);
    EXPECT_EQ(Decode(honoured.result).key, 0x01);
    EXPECT_EQ(honoured.SenseAtaStatus(), 0x50);
    Reply ignored = Send("/dev/sdd", flush.Sixteen(), flush);
    EXPECT_TRUE(ignored.Good());
    EXPECT_EQ(ignored.result.senseLength, 0);
    Reply empty = Send("/dev/sdg", flush.Sixteen(), flush);
    EXPECT_EQ(empty.result.scsiStatus, 0x02);
    EXPECT_EQ(empty.result.senseLength, 0);
    // libata: fixed format with the registers until the host sets D_SENSE.
    Reply fixed = Send("/dev/sdc", flush.Sixteen(), flush);
    ASSERT_EQ(fixed.result.senseLength, 18);
    EXPECT_EQ(fixed.result.sense[0], 0x70);
    EXPECT_EQ(fixed.result.sense[2], 0x01);
    EXPECT_EQ(fixed.result.sense[4], 0x50);
    EXPECT_EQ(fixed.result.sense[13], 0x1D);
}

TEST_F(SimSatLayer, LibataTakesDescriptorSenseAfterModeSelect) {
    // MODE SELECT(10), PF set: header (8 bytes, no block descriptor) and the
    // control mode page with D_SENSE.
    std::vector<uint8_t> list(20, 0);
    list[8] = 0x0A;
    list[9] = 0x0A;
    list[10] = 0x04;
    Reply select = host->Send("/dev/sdc", {0x55, 0x10, 0, 0, 0, 0, 0, 0, 20, 0}, DataDirection::Out, 20, list);
    ASSERT_TRUE(select.Good());
    const PassThrough flush{0x06, 0x20, 0, 0, 0xA0, 0xE7};
    Reply r = Send("/dev/sdc", flush.Sixteen(), flush);
    EXPECT_EQ(r.result.sense[0], 0x72);
    EXPECT_EQ(r.SenseAtaStatus(), 0x50);
    // Another page is refused.
    list[8] = 0x08;
    EXPECT_EQ(Decode(host->Send("/dev/sdc", {0x55, 0x10, 0, 0, 0, 0, 0, 0, 20, 0}, DataDirection::Out, 20, list).result).asc,
              0x26);
    // Protocol 15 is no protocol to libata.
    EXPECT_EQ(Decode(host->Send("/dev/sdc", {0xA1, 0x1E, 0x2E, 0x00, 0x01, 0, 0, 0, 0, 0x00}, DataDirection::In, 14).result)
                  .asc,
              0x24);
}

TEST_F(SimSatLayer, DataOutShorterThanTheCountTimesOutAtTheDrive) {
    host->Unlock("/dev/sdb");
    ASSERT_TRUE(world->Drive(1)->Unlocked());
    // WRITE SECTORS of one sector with 16 bytes, as a task file (no SAT
    // layer checks it): the drive waits for the rest; the host gives up after
    // its time-out and resets the link.
    std::vector<uint8_t> data(16, 0xA5);
    AtaRequest req;
    req.flags = qp::storage::kAtaFlagsDrdyRequired | qp::storage::kAtaFlagsDataOut;
    req.current = {0, 1, 7, 0, 0, 0xE0, 0x30, 0};
    req.buffer = data.data();
    req.length = 16;
    req.timeoutSeconds = 9;
    uint64_t before = qp::TickMs();
    AtaResult r = host->SendAta("/dev/sdb", req);
    EXPECT_EQ(r.osError, qp::kErrorSemTimeout);
    EXPECT_GE(qp::TickMs() - before, 9000u);
    EXPECT_FALSE(world->Drive(1)->Unlocked());
    // Nothing was stored: LBA 7 reads back as never written.
    std::vector<uint8_t> sector = Read(*host, "/dev/sdb", {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0xE0, 0x20, 0}, 512).data;
    EXPECT_EQ(std::count(sector.begin(), sector.end(), 0xA5), 0);
}

}  // namespace
}  // namespace simtest

namespace simtest {
namespace {

class SimRevalidate : public qtest::TempFolderTest {};

// An InfoBlock with another serial number: what the firmware presents after it.
std::vector<uint8_t> InfoBlockWithSerial(const std::string& serial) {
    std::vector<uint8_t> block(512, 0);
    std::string mark = "Morvek";
    std::copy(mark.begin(), mark.end(), block.begin());
    for (std::size_t i = 0; i < 20; ++i) block[18 + (i ^ 1)] = i < serial.size() ? serial[i] : ' ';
    return block;
}

TEST_F(SimRevalidate, LibataRenamesADriveWhoseIdentityChangedAcrossAReset) {
    auto world = LoadWorld(
        "[Disk 1]\nKind = SataPort\nPort = ata1\nFault1 = LinkReset cmd=E7 times=1\n"
        "[Disk 2]\nKind = Bridge\nPort = 2-1\nFault1 = LinkReset cmd=E7 times=1\n"
        "[Disk 3]\nKind = SataPort\nPort = ata2\nFault1 = LinkReset cmd=E7 times=1\n"
        "[Disk 4]\nKind = SataPort\nPort = ata3\nFault1 = DropOff cmd=E7 back=100 times=1\n");
    ASSERT_TRUE(world);
    Host host(world);
    for (const char* path : {"/dev/sdb", "/dev/sdc"}) {
        host.Unlock(path);
        ASSERT_TRUE(Write(host, path, VendorWrite(0x25, 1, 0), InfoBlockWithSerial("QA0000000042")).Good());
    }
    // Nothing is re-read until a reset.
    EXPECT_EQ(world->Disk(1)->deviceName, "sdb");
    // The reset: libata re-reads IDENTIFY, sees another serial, and the disk
    // comes back under a new name; a bridge keeps its disk.
    const std::vector<uint8_t> flush = {0xA1, 0x06, 0x00, 0x00, 0x00, 0, 0, 0, 0xA0, 0xE7};
    EXPECT_EQ(host.SendBlock("/dev/sdb", flush).result.osError, qp::kErrorGenFailure);
    EXPECT_EQ(host.SendBlock("/dev/sdc", flush).result.osError, qp::kErrorGenFailure);
    EXPECT_EQ(world->Disk(1)->deviceName, "sdf");
    EXPECT_EQ(world->Disk(2)->deviceName, "sdc");
    EXPECT_EQ(host.Send("/dev/sdb", {0x00, 0, 0, 0, 0, 0}).result.osError, qp::kErrorFileNotFound);
    EXPECT_EQ(AtaText(host.Identify("/dev/sdf"), 20, 20), "QA0000000042");
    EXPECT_TRUE(host.Send("\\\\.\\PhysicalDrive1", {0x00, 0, 0, 0, 0, 0}).Good());
    // Same identity after a reset: same name.
    EXPECT_EQ(host.SendBlock("/dev/sdd", flush).result.osError, qp::kErrorGenFailure);
    EXPECT_EQ(host.SendBlock("/dev/sdd", flush).result.osError, 0u);
    EXPECT_EQ(world->Disk(3)->deviceName, "sdd");
    // A disk that dropped off mid-command comes back under a new name.
    EXPECT_EQ(host.SendBlock("/dev/sde", flush).result.osError, qp::kErrorDevNotExist);
    qp::SleepMs(100);
    EXPECT_EQ(host.Send("/dev/sde", {0x00, 0, 0, 0, 0, 0}).result.osError, qp::kErrorFileNotFound);
    EXPECT_EQ(world->Disk(4)->deviceName, "sdg");
    EXPECT_TRUE(host.Send("/dev/sdg", {0x00, 0, 0, 0, 0, 0}).Good());
}

}  // namespace
}  // namespace simtest

namespace simtest {
namespace {

struct ErrorSense {
    const char* error;   // the drive's error register
    uint8_t key, asc, ascq;
};

class SimErrorSense : public qtest::TempFolderTest {};

TEST_F(SimErrorSense, ErrorRegisterToSenseAsTheHostTableMapsIt) {
    const ErrorSense rows[] = {
        {"40", 0x03, 0x11, 0x04},   // UNC: MEDIUM ERROR, unrecovered read error
        {"44", 0x03, 0x11, 0x04},   // UNC with ABRT
        {"10", 0x05, 0x21, 0x00},   // IDNF: LBA out of range
        {"14", 0x05, 0x21, 0x00},
        {"84", 0x0B, 0x47, 0x00},   // ICRC with ABRT: interface CRC
        {"04", 0x0B, 0x00, 0x00},   // ABRT alone on libata
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        auto world = LoadWorld(std::string("[Disk 1]\nKind = SataPort\nPort = ata1\nFault1 = AtaStatus51 error=") +
                               row.error + " cmd=E7\n");
        ASSERT_TRUE(world);
        Host host(world);
        Reply r = host.Send("/dev/sdb", {0x85, 0x06, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0xE7, 0});
        SenseCode s = Decode(r.result);
        EXPECT_EQ(s.key, row.key);
        EXPECT_EQ(s.asc, row.asc);
        EXPECT_EQ(s.ascq, row.ascq);
        EXPECT_EQ(r.result.sense[3], std::stoi(row.error, nullptr, 16));   // the error register in fixed sense
        EXPECT_EQ(r.result.sense[4], 0x51);
    }
}

}  // namespace
}  // namespace simtest
