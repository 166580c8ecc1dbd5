#pragma once
// Drive access in place of the platform's storage requests. One interface, with
// backends chosen once at start-up: `sim` (the simulated world, the default)
// and `linux` (SG_IO on real devices). Tests install a recording or scripted
// backend of their own.
//
// Errors come back as the platform error numbers of WinError.h: a backend maps
// its native failures onto them (kErrorGenFailure is what the senders retry).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinError.h"

namespace qp::storage {

// Data phase of a SCSI request, with the platform's DataIn values.
enum class DataDirection : uint8_t { Out = 0, In = 1, None = 2 };

struct ScsiRequest {
    uint8_t cdb[16] = {};
    // The bytes of `cdb` the caller filled (the platform's request carries
    // 16); a backend that passes the block's own length sends no more than
    // CdbLengthOf says.
    uint8_t cdbLength = 16;
    DataDirection direction = DataDirection::None;
    uint8_t* buffer = nullptr;       // the caller's buffer (direct I/O)
    uint32_t length = 0;             // 0: no data phase
    uint32_t timeoutSeconds = 30;
};

// A command block's own length by its operation code's group: 6, 10, 12
// or 16 bytes. A controller block for a tester board (08h F2h) and the
// vendor-specific groups are 16-byte blocks.
uint8_t CdbLengthOf(const uint8_t* cdb);

struct ScsiResult {
    uint32_t osError = kErrorSuccess;  // the call itself failed when non-zero
    uint8_t scsiStatus = 0;            // 0 GOOD, 2 CHECK CONDITION, ...
    uint8_t sense[32] = {};
    uint8_t senseLength = 0;
    uint32_t transferred = 0;
};

// Task-file registers in the platform's order: features (error on return),
// sector count, LBA low, LBA mid, LBA high, device, command (status on return),
// reserved.
struct TaskFile {
    uint8_t features = 0;
    uint8_t count = 0;
    uint8_t lbaLow = 0;
    uint8_t lbaMid = 0;
    uint8_t lbaHigh = 0;
    uint8_t device = 0;
    uint8_t command = 0;
    uint8_t reserved = 0;
};

// AtaFlags of the platform's ATA pass-through request.
enum : uint16_t {
    kAtaFlagsDrdyRequired = 0x01,
    kAtaFlagsDataIn = 0x02,
    kAtaFlagsDataOut = 0x04,
    kAtaFlags48BitCommand = 0x08,
    kAtaFlagsUseDma = 0x10,
};

struct AtaRequest {
    uint16_t flags = kAtaFlagsDrdyRequired;
    TaskFile previous;               // high-order bytes, 48-bit commands only
    TaskFile current;
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    uint32_t timeoutSeconds = 30;
};

struct AtaResult {
    uint32_t osError = kErrorSuccess;
    TaskFile previous;               // returned registers
    TaskFile current;
    // False when the path completed the command but sent no registers back
    // (a bridge that ignores CK_COND): `current` then holds a synthesised
    // ready status, which a command whose result lives in the registers must
    // not read as its answer.
    bool registersReturned = true;
};

struct DeviceNumber {
    uint32_t deviceType = 7;         // FILE_DEVICE_DISK
    uint32_t deviceNumber = 0;
    uint32_t partitionNumber = 0;
};

// One opened drive. A drive handle is opened for one command and closed after
// it, as the command object does.
class Drive {
public:
    virtual ~Drive() = default;

    virtual ScsiResult Scsi(const ScsiRequest& request) = 0;
    virtual AtaResult Ata(const AtaRequest& request) = 0;

    // Storage device number of the drive or volume; kErrorSuccess or an error.
    virtual uint32_t GetDeviceNumber(DeviceNumber& out) = 0;
    // Disk geometry: the 40-byte record of the platform's extended geometry
    // request (cylinders, media type, tracks, sectors, bytes per sector, size).
    virtual uint32_t GetGeometryEx(uint8_t (&out)[40]) = 0;

    // Volume requests (lock, dismount, unlock) and deleting the disk layout.
    virtual uint32_t LockVolume() = 0;
    virtual uint32_t DismountVolume() = 0;
    virtual uint32_t UnlockVolume() = 0;
    virtual uint32_t DeleteDriveLayout() = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string Name() const = 0;
    // Opens a drive by the path text the caller uses ("\\.\PhysicalDrive3",
    // the link text of a port-mapping entry, "\\.\E:" for a volume). On failure
    // returns null and sets osError.
    virtual std::unique_ptr<Drive> Open(std::string_view path, uint32_t& osError) = 0;

    // ---- Drive identity and ownership (backends that keep them) -------------
    // Keeps the drive behind a path text open for as long as the returned
    // token lives (one owner for a slot's job); each Open is then a use of
    // that descriptor. Null with kErrorSuccess when the backend keeps nothing.
    virtual std::shared_ptr<void> Hold(std::string_view path, uint32_t& osError) {
        (void)path;
        osError = kErrorSuccess;
        return nullptr;
    }
    // A path text is bound to the disk it named when it was first opened;
    // Rebind lets the next open bind it anew (a disk that re-attached on its
    // port). A new port mapping (ForgetMappingBindings) lets the mapping's
    // link texts bind anew and leaves "\\.\PhysicalDrive<n>" texts alone:
    // those are bound by the tester scan and only the next scan
    // (ForgetTesterBindings) lets them bind anew. Each of the three is also
    // a disk event: drives held open are checked against their records again
    // at their next use.
    virtual void Rebind(std::string_view path) { (void)path; }
    virtual void ForgetMappingBindings() {}
    virtual void ForgetTesterBindings() {}
    // Whether the disk behind a "\\.\PhysicalDrive<n>" text may be a tester
    // board, so that the tester scan may open it. Backends that cannot tell
    // say yes.
    virtual bool MayBeTester(std::string_view path) {
        (void)path;
        return true;
    }
    // ---- Volumes (drive letters) --------------------------------------------
    // The volumes of this machine, by letter, as the platform's logical-drive
    // list and drive-type query give them. "\\.\E:" opens volume E as a
    // Drive whose device number is its disk's; the volume requests (lock,
    // dismount, unlock, layout deletion) act on such volume handles, while a
    // disk handle answers them with success and does nothing. Backends
    // without volumes list none.
    struct VolumeInfo {
        char letter = 0;          // 'A'..'Z'
        uint32_t diskNumber = 0;
        bool cdRom = false;
    };
    virtual std::vector<VolumeInfo> ListVolumes() { return {}; }
};

// The backend in force. Install one at start-up (the program chooses by
// QUILLON_BACKEND) or in a test; without one, every Open fails with
// kErrorFileNotFound. Callers hold the returned pointer for the request, so a
// backend replaced meanwhile stays alive until they are done with it.
void InstallBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> InstalledBackend();

}  // namespace qp::storage
