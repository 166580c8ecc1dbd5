#pragma once
// The simulated world: disks at "\\.\PhysicalDriveN" / "/dev/sdX" numbers —
// USB bridges and SATA ports holding MV5180 drives, SATA tester boards, and
// plain disks — loaded from one settings file (format in sim/README.md).
// The storage backend (MakeBackend) and the port topology (WriteSysfsTree)
// read the same world, so what the mapping reports is what can be opened.
// Thread-safe: any number of threads may talk to different or the same disks.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/Storage.h"
#include "sim/Fault.h"
#include "sim/SatLayer.h"
#include "sim/Profile.h"
#include "sim/Volumes.h"

namespace sim {

class SimDrive;
class Target;

enum class DiskKind : uint8_t { Bridge, SataPort, Tester, Plain };

// A disk of the world as a test or the topology sees it.
struct DiskInfo {
    uint32_t number = 0;          // \\.\PhysicalDrive<number>
    std::string deviceName;       // "sdb": DeviceName(number) until a SAT layer that
                                  // revalidates gives the disk a new name
    DiskKind kind = DiskKind::Bridge;
    std::string port;             // USB port path ("2-1.4") or SATA port ("ata3")
    uint32_t host = 0;            // SCSI host number: number + 2, until a USB bridge that
                                  // dropped off comes back as a new host
    uint32_t usbSpeed = 3;        // bridges: 2 or 3 (the bus generation)
    bool drivePresent = false;    // a drive is plugged in (for plain disks: always false)
    bool opens = true;            // false while the disk is unplugged or fails to open
    bool attached = true;         // false while the disk itself is off the host (SetAttached),
                                  // or the host disabled it (a drive still busy after a time-out)
    uint32_t testerNumber = 0;    // testers
};

// One step of a tester's card-state override (CardStatus key): the record of
// a powered, ready drive shows `status` (and, when `registers` is set, `lbaLow`
// and `count` in bytes 12/13) for `reads` card-detect reads, or until the
// next AP key when `untilApKey` is set.
struct CardStatusStep {
    uint8_t status = 0x50;
    bool registers = false;
    uint8_t lbaLow = 0, count = 0;
    uint32_t reads = 1;
    bool untilApKey = false;
};

// Tester board settings of one tester disk.
struct TesterSettings {
    uint32_t number = 1;          // the two hex digits of the name
    uint8_t type = 4;             // 1..4
    uint8_t outputVoltage = 1;    // types 3/4: 1 5 V, 2 3.3 V
    std::string product = "SATA3-TESTER";
    std::string signature = "MORVEK";
    uint8_t versionMajor = 3, versionMinor = 0x09;
    uint8_t usbGeneration = 3, sataGeneration = 3, sataPowerOn = 1;
    uint16_t currentRaw = 0x1000;          // card current reading
    uint16_t maxCurrentRaw = 0x1000;
    std::optional<uint16_t> calibration;   // reading stored with the "TUCR" tag
    bool groundShort5V = false, groundShort3V3 = false;
    uint32_t delayUnitMs = 10;             // one unit of a power delay code
    std::vector<CardStatusStep> cardStatus;   // applied in order, then the drive's own status
    uint32_t detectPollingReads = 0;       // card detect still polling for this many reads
    bool detectTimedOut = false;           // card detect answers "polling timed out" (byte 5 = 5)
    int32_t groundShortReadings = -1;      // the shorts show on this many readings (-1: all)
};

class World {
public:
    ~World();

    // Loads a world file (a program path text). A file that does not exist
    // gives the default world; a malformed one gives null and a message.
    static std::shared_ptr<World> Load(std::string_view file, std::string& error);
    // QUILLON_SIM_WORLD, else ".\Configuration\Simulator\World.ini".
    static std::shared_ptr<World> LoadFromEnvironment(std::string& error);
    // 24 healthy drives behind USB 3 bridges at disks 1..24 ("/dev/sdb".."/dev/sdy"),
    // a plain system disk at 0.
    static std::shared_ptr<World> Default();

    std::vector<DiskInfo> Disks() const;
    std::optional<DiskInfo> Disk(uint32_t number) const;
    // The drive a disk holds (also while unplugged or powered off), or null.
    std::shared_ptr<SimDrive> Drive(uint32_t number) const;
    // The SAT layer profile of a bridge or SATA port, or nothing.
    std::optional<SatProfile> LayerProfile(uint32_t number) const;
    std::array<uint8_t, 5> ApKey() const { return apKey_; }
    uint64_t Seed() const { return seed_; }

    // ---- control calls (tests, the operator window) ----
    // Plugs a drive into / pulls it out of a bridge, SATA port or tester slot.
    bool SetDrivePresent(uint32_t number, bool present);
    // Plugs the disk itself into / out of the host (a tester board's or a
    // bridge's USB cable): out, the disk is gone from the disk list with
    // whatever it holds, and comes back under its old name.
    bool SetAttached(uint32_t number, bool attached);
    // Adds a fault line to a disk, as the world file would; false + message when malformed.
    bool AddFault(uint32_t number, std::string_view line, std::string& error);
    // Count of changes to presence (the topology is stale when it moved on).
    uint64_t Generation() const;
    // Re-reads the "Drive" keys of a world file's disk sections and plugs or
    // pulls drives to match (false + message for a malformed value).
    bool ReloadPresence(std::string_view file, std::string& error);
    // A folder whose sysfs tree is rewritten after every plug and unplug
    // (native path; "" stops it). Writes the tree once at once.
    bool KeepSysfsTree(const std::string& folder, std::string& error);

    // ---- the storage requests, as the backend hands them over ----
    uint32_t Resolve(std::string_view path, uint32_t& number) const;   // kErrorSuccess or an error
    qp::storage::ScsiResult Scsi(uint32_t number, const qp::storage::ScsiRequest& request);
    qp::storage::AtaResult Ata(uint32_t number, const qp::storage::AtaRequest& request);
    uint64_t DiskSectors(uint32_t number) const;

    // ---- volumes: only those the world file's [Volumes] section names (sim/Volumes.h)
    VolumeTable& Volumes() const { return *volumes_; }

private:
    struct DiskSlot;
    World();
    void NameDisks();   // first names and identities, after loading
    DiskSlot* Find(uint32_t number) const;
    // The disk of a request, or null with the error of a missing or pulled disk.
    DiskSlot* Enter(uint32_t number, uint32_t& osError, bool& present) const;
    // Link faults (World.cpp): the one that fires for a request, its answer
    // before the drive is reached (true when it answered), its effect after.
    std::optional<Fault> FireLinkFault(DiskSlot& d, int command, uint8_t features, int scsiOpcode, bool scsi,
                                       const uint8_t* cdb);
    bool AnswerLinkFault(DiskSlot& d, const Fault& f, uint32_t timeoutSeconds, qp::storage::ScsiResult* scsi,
                         uint32_t& osError);
    void AfterRun(DiskSlot& d, const std::optional<Fault>& f, uint64_t deadline, uint32_t& osError);
    // A dropped-off disk whose time has come is back (mutex_ held).
    void SettleDropOff(DiskSlot& d) const;
    void SettleDropOffs() const;   // of every disk; nothing to do when none is off (mutex_ held)
    // After a reset a revalidating layer re-reads IDENTIFY: a drive whose
    // model, serial or capacity changed comes back under a new name.
    void Revalidate(DiskSlot& d);
    void Rename(DiskSlot& d) const;   // mutex_ held
    // The host's error handling after a time-out (mutex_ not held, d.io held):
    // a layer that disables a drive still busy past the reset deadlines removes
    // the disk; the unit attention of the reset is the handler's.
    void AfterTimeout(DiskSlot& d);
    // A request's end as the host sees it: time-outs and resets handled.
    void AfterRequest(DiskSlot& d, uint32_t osError);

    mutable std::mutex mutex_;   // guards presence and disk-level faults
    std::vector<std::unique_ptr<DiskSlot>> disks_;
    std::array<uint8_t, 5> apKey_ = {0x4D, 0x56, 0x51, 0x80, 0xA0};
    uint64_t seed_ = 1;
    mutable uint64_t generation_ = 0;
    mutable uint32_t nextName_ = 0;   // the next new disk name (DeviceName index)
    mutable uint32_t nextHost_ = 0;   // the next new SCSI host number
    mutable uint32_t dropsPending_ = 0;   // disks dropped off and not back yet
    std::string sysfsFolder_;
    std::unique_ptr<VolumeTable> volumes_ = std::make_unique<VolumeTable>();
};

// "sda", "sdb", ... "sdz", "sdaa", ... for disk numbers 0, 1, ...
std::string DeviceName(uint32_t number);

// The `sim` storage backend over a world.
std::shared_ptr<qp::storage::Backend> MakeBackend(std::shared_ptr<World> world);

// Start-up in sim mode: loads the world (LoadFromEnvironment), installs its
// backend as the storage backend and, when sysfsFolder is not empty, keeps
// the port topology written there. Null with a message on failure.
std::shared_ptr<World> InstallSimulation(const std::string& sysfsFolder, std::string& error);

}  // namespace sim
