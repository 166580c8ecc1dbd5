#pragma once
// A small host for simulator tests: sends hand-written command blocks (the
// bytes as the command tables give them) to a world through the `sim`
// backend, as the transport would.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/storage/Storage.h"
#include "sim/SimDrive.h"
#include "sim/World.h"

namespace simtest {

using qp::storage::AtaRequest;
using qp::storage::AtaResult;
using qp::storage::DataDirection;
using qp::storage::ScsiRequest;
using qp::storage::ScsiResult;

// The default AP-key signature in SAT form and as a tester block.
inline const std::initializer_list<uint8_t> kApKeySat = {0xA1, 0x06, 0x00, 0x00, 0x4D, 0x56, 0x51, 0x80, 0xA0, 0xE0};

struct Reply {
    ScsiResult result;
    std::vector<uint8_t> data;
    bool Good() const { return result.osError == 0 && result.scsiStatus == 0; }
    // ATA status from the return descriptor in sense (0 when there is none).
    uint8_t SenseAtaStatus() const { return result.senseLength >= 22 ? result.sense[8 + 13] : 0; }
};

class Host {
public:
    explicit Host(std::shared_ptr<sim::World> world) : world_(std::move(world)), backend_(sim::MakeBackend(world_)) {}
    Host() : Host(sim::World::Default()) {}

    sim::World& World() { return *world_; }
    qp::storage::Backend& Backend() { return *backend_; }

    Reply Send(const std::string& path, std::initializer_list<uint8_t> cdb, DataDirection dir = DataDirection::None,
               uint32_t length = 0, const std::vector<uint8_t>& out = {}) {
        std::vector<uint8_t> bytes(cdb);
        return SendBlock(path, bytes, dir, length, out);
    }

    Reply SendBlock(const std::string& path, const std::vector<uint8_t>& cdb, DataDirection dir = DataDirection::None,
                    uint32_t length = 0, const std::vector<uint8_t>& out = {}) {
        Reply reply;
        uint32_t err = 0;
        auto drive = backend_->Open(path, err);
        if (!drive) {
            reply.result.osError = err;
            return reply;
        }
        ScsiRequest req;
        std::copy(cdb.begin(), cdb.end(), req.cdb);
        req.direction = length ? dir : DataDirection::None;
        reply.data = dir == DataDirection::Out ? out : std::vector<uint8_t>(length, 0);
        reply.data.resize(length, 0);
        req.buffer = length ? reply.data.data() : nullptr;
        req.length = length;
        reply.result = drive->Scsi(req);
        return reply;
    }

    AtaResult SendAta(const std::string& path, const AtaRequest& req) {
        uint32_t err = 0;
        auto drive = backend_->Open(path, err);
        AtaResult r;
        if (!drive) {
            r.osError = err;
            return r;
        }
        return drive->Ata(req);
    }

    // Unlocks a drive reached over SAT (bridge or SATA port).
    void Unlock(const std::string& path) { ASSERT_TRUE(Send(path, kApKeySat).Good()); }

    // The registers of the last command, as the card-detect probe of a bridge reads them.
    std::vector<uint8_t> CardState(const std::string& path) {
        return Send(path, {0xA1, 0x1E, 0x2E, 0x00, 0x01, 0, 0, 0, 0, 0x00}, DataDirection::In, 14).data;
    }

    std::vector<uint8_t> Identify(const std::string& path) {
        return Send(path, {0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC}, DataDirection::In, 512).data;
    }

private:
    std::shared_ptr<sim::World> world_;
    std::shared_ptr<qp::storage::Backend> backend_;
};

// A world from a file's text, written as World.ini in the working folder
// (tests run in a fresh temporary folder); null when it does not load.
inline std::shared_ptr<sim::World> LoadWorld(const std::string& text, std::string* message = nullptr) {
    std::ofstream("World.ini", std::ios::trunc) << text;
    std::string error;
    auto world = sim::World::Load(".\\World.ini", error);
    if (message) *message = error;
    return world;
}

// ATA text of IDENTIFY (pairs swapped), trimmed of blanks at the end.
inline std::string AtaText(const std::vector<uint8_t>& id, std::size_t at, std::size_t width) {
    std::string s;
    for (std::size_t i = 0; i < width; i += 2) {
        s.push_back(char(id[at + i + 1]));
        s.push_back(char(id[at + i]));
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    return s;
}

inline uint32_t Le16(const std::vector<uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
inline uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

}  // namespace simtest

namespace simtest {

// Vendor commands in the SAT form a bridge receives (ATA PASS-THROUGH(12):
// protocol PIO in 08h/0Eh for reads, PIO out 0Ah/06h for writes; features =
// operation; device A0h; command 21h or 31h).
inline std::vector<uint8_t> VendorRead(uint8_t op, uint8_t count, uint8_t low = 0, uint8_t mid = 0, uint8_t high = 0) {
    return {0xA1, 0x08, 0x0E, op, count, low, mid, high, 0xA0, 0x21};
}
inline std::vector<uint8_t> VendorWrite(uint8_t op, uint8_t count, uint8_t low = 0, uint8_t mid = 0, uint8_t high = 0) {
    return {0xA1, 0x0A, 0x06, op, count, low, mid, high, 0xA0, 0x31};
}

inline Reply Read(Host& h, const std::string& path, const std::vector<uint8_t>& cdb, uint32_t length) {
    return h.SendBlock(path, cdb, DataDirection::In, length);
}
inline Reply Write(Host& h, const std::string& path, const std::vector<uint8_t>& cdb, const std::vector<uint8_t>& data) {
    return h.SendBlock(path, cdb, DataDirection::Out, uint32_t(data.size()), data);
}

}  // namespace simtest

namespace simtest {

// The roads between running codes, as the host drives them, over any path
// that carries the SAT blocks (a bridge, a SATA port or a tester board).

// Waits until the drive answers again (a bridge holds IDENTIFY while the
// drive is busy; a tester board answers NOT READY until it is ready).
inline void WaitUntilReady(Host& h, const std::string& path) {
    for (int i = 0; i < 200 && !h.Send(path, {0xA1, 0x08, 0x0E, 0x00, 0x01, 0, 0, 0, 0, 0xEC}, DataDirection::In, 512).Good();
         ++i)
        qp::SleepMs(100);
}

// Writes the forced-boot register 04000044h.
inline void SetForcedBoot(Host& h, const std::string& path, uint8_t value) {
    std::vector<uint8_t> reg(512);
    reg[0] = 0x44;
    reg[3] = 0x04;
    reg[4] = value;
    ASSERT_TRUE(Write(h, path, VendorWrite(0x60, 1, 0, 4), reg).Good());
}

// The restart (31h/0Fh); the restarted controller is locked, so it is unlocked again.
inline void JumpAndUnlock(Host& h, const std::string& path) {
    ASSERT_TRUE(Write(h, path, {0xA1, 0x0A, 0x06, 0x0F, 0x01, 0x00, 0x20, 0x00, 0xA0, 0x31}, std::vector<uint8_t>(512)).Good());
    WaitUntilReady(h, path);
    h.Unlock(path);
}

// From whatever code runs to the burner: forced to the boot ROM, then a
// PRAM load of one 1 KiB section named in the seed's table, then the jump.
inline void LoadBurner(Host& h, const std::string& path) {
    ASSERT_NO_FATAL_FAILURE(h.Unlock(path));
    ASSERT_NO_FATAL_FAILURE(SetForcedBoot(h, path, 2));
    ASSERT_NO_FATAL_FAILURE(JumpAndUnlock(h, path));
    ASSERT_NO_FATAL_FAILURE(SetForcedBoot(h, path, 0));
    std::vector<uint8_t> section(512);
    section[3] = 0x20;   // address 20000000h
    section[5] = 0x04;   // 1024 bytes
    std::vector<uint8_t> head(16384, 0);
    std::copy_n(section.begin(), 8, head.begin());
    ASSERT_TRUE(Write(h, path, VendorWrite(0x80, 32), head).Good());
    ASSERT_TRUE(Write(h, path, VendorWrite(0x24, 1, 0, 0, 0), section).Good());
    ASSERT_TRUE(Write(h, path, VendorWrite(0x40, 2, 0, 1), std::vector<uint8_t>(1024, 0x5A)).Good());
    ASSERT_NO_FATAL_FAILURE(JumpAndUnlock(h, path));
    ASSERT_EQ(AtaText(h.Identify(path), 46, 8), "SBB10100") << "the burner runs";
}

// The burner programs a firmware into flash (seed, one body piece, program)
// and the drive works until the programming is committed.
inline void ProgramFlash(Host& h, const std::string& path) {
    ASSERT_TRUE(Write(h, path, VendorWrite(0x80, 32), std::vector<uint8_t>(16384, 0)).Good());
    ASSERT_TRUE(Write(h, path, VendorWrite(0x82, 2, 0, 0, 1), std::vector<uint8_t>(1024, 0x11)).Good());
    ASSERT_TRUE(Write(h, path, VendorWrite(0x41, 1, 0, 0x20), std::vector<uint8_t>(512)).Good());
    WaitUntilReady(h, path);
}

}  // namespace simtest
