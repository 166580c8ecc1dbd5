#pragma once
// The SCSI-to-ATA translation layer in front of a drive: a USB bridge's
// firmware, or the host's own layer in front of a SATA port. A profile says
// what the layer takes and how it answers; every ATA pass-through request is
// checked as such a layer checks it before anything reaches the drive.
//
// Profiles come from the world file ("[Bridge <name>]" sections, keys in
// sim/README.md). Two are built in: "Default" (the USB bridge of the default
// world) and "libata" (the default of SATA ports).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/storage/Storage.h"
#include "sim/Sat.h"

namespace sim {

class SimDrive;

// What the layer does with CK_COND on a command that succeeded.
enum class CkCondMode : uint8_t {
    Honoured,   // CHECK CONDITION, RECOVERED ERROR 00h/1Dh with the registers
    Ignored,    // GOOD, no registers
    Empty,      // CHECK CONDITION without sense data
};

// The sense of a command that the drive aborted with ABRT and no other error bit.
enum class AbortSense : uint8_t {
    Aborted,    // ABORTED COMMAND
    Illegal,    // ILLEGAL REQUEST 21h/04h
};

struct SatProfile {
    std::string name = "Default";
    bool vendorBlocks = true;          // takes the controller's 08 F2 blocks (else 08h is READ(6))
    bool protocol15 = true;            // return response information
    CkCondMode ckCond = CkCondMode::Honoured;
    bool descriptorSense = true;       // false: fixed-format sense until the host sets D_SENSE
    uint32_t maxTransferSectors = 65536;
    bool passThrough12 = true;         // ATA PASS-THROUGH(12) (A1h)
    bool udma = true;                  // UDMA protocols 10/11 besides DMA (6)
    AbortSense abortSense = AbortSense::Aborted;
    uint8_t abortAscq = 0x1D;          // ABRT alone as ABORTED COMMAND: 00h/<this>
    bool hangOnMalformed = false;      // a malformed request hangs until its time-out
    bool modeSelectDSense = false;     // MODE SELECT(10) of the control mode page sets D_SENSE
    bool revalidateAfterReset = false; // a reset re-reads IDENTIFY; a changed drive gets a new name
    bool unitAttention = true;         // the first command after a reset: UNIT ATTENTION 29h/00h
    bool readyReflectsBusy = true;     // TEST UNIT READY of a busy drive: NOT READY 04h/01h
    bool disableStillBusy = false;     // the host's error handler after a time-out disables a drive
                                       // still busy past its reset deadlines (the disk is removed)
    uint32_t commandTimerSeconds = 0;  // the bridge's own timer: a command held longer is aborted
                                       // (ABORTED COMMAND 00h/00h) and the link to the drive reset,
                                       // whatever the host's time-out; 0: none

    static SatProfile Bridge();        // "Default"
    static SatProfile Libata();        // "libata"
};

// The profile named `name`: a built-in one, changed by the keys of the
// file's "[Bridge <name>]" section when it has one. False + message when a
// key is malformed or the name is neither built in nor in the file.
bool LoadSatProfile(std::string_view file, std::string_view name, SatProfile& profile, std::string& error);

// The check of one ATA PASS-THROUGH block against a profile.
enum class SatVerdict : uint8_t {
    Ok,
    Unsupported,   // the layer lacks the form or protocol: ILLEGAL REQUEST
    Malformed,     // fields that disagree: ILLEGAL REQUEST 24h/00h (or a hang)
};
SatVerdict CheckPassThrough(const SatProfile& profile, const CarriedAta& ata, const qp::storage::ScsiRequest& req);

// One layer in front of one drive (it keeps the host's D_SENSE choice).
class SatLayer {
public:
    // usbBridge: the layer is a USB bridge (its own INQUIRY data), else the
    // host's layer of a SATA port (INQUIRY "ATA" and the drive's model).
    SatLayer(SatProfile profile, bool usbBridge) : profile_(std::move(profile)), usbBridge_(usbBridge) {}

    qp::storage::ScsiResult Scsi(SimDrive& drive, const qp::storage::ScsiRequest& req);
    qp::storage::AtaResult Ata(SimDrive& drive, const qp::storage::AtaRequest& req);
    const SatProfile& Profile() const { return profile_; }
    // The host has seen the drive as it is now (a fresh attach: the kernel's
    // scan took the unit attention of its power-on).
    void Attached(const SimDrive& drive);
    bool DescriptorSense() const { return profile_.descriptorSense || dSense_; }

private:
    qp::storage::ScsiResult PassThrough(SimDrive& drive, const CarriedAta& ata, const qp::storage::ScsiRequest& req);
    // A request that carries a command to the drive, under the bridge's own timer.
    template <class Run>
    qp::storage::ScsiResult Timed(const qp::storage::ScsiRequest& req, Run run);
    qp::storage::ScsiResult ControllerBlock(SimDrive& drive, const qp::storage::ScsiRequest& req);
    qp::storage::ScsiResult Read6(SimDrive& drive, const qp::storage::ScsiRequest& req);
    qp::storage::ScsiResult ModeSelect10(const qp::storage::ScsiRequest& req);
    qp::storage::ScsiResult ModeSense10(const qp::storage::ScsiRequest& req);
    void Check(qp::storage::ScsiResult& r, uint8_t key, uint8_t asc, uint8_t ascq) const;
    void Outcome(qp::storage::ScsiResult& r, const AtaOutput& out, bool checkCondition) const;

    // A reset since the last command: the unit attention this request meets.
    bool UnitAttention(const SimDrive& drive, const qp::storage::ScsiRequest& req, qp::storage::ScsiResult& r);

    SatProfile profile_;
    bool usbBridge_;
    bool dSense_ = false;
    std::optional<uint32_t> resetsSeen_;   // the drive's reset count the host last saw
};

}  // namespace sim
