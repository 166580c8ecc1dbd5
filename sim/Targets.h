#pragma once
// What answers the storage requests of one disk: the shared SCSI basics, the
// USB bridge and SATA port in front of a drive, the tester board, a plain disk.
#include <cstdint>
#include <string_view>

#include "platform/storage/Storage.h"
#include "sim/Sat.h"
#include "sim/World.h"

namespace sim {

class SimDrive;

namespace target {

using qp::storage::AtaRequest;
using qp::storage::AtaResult;
using qp::storage::ScsiRequest;
using qp::storage::ScsiResult;

// Copies a reply into the caller's data-in buffer; sets `transferred`.
void ReturnData(const ScsiRequest& req, ScsiResult& r, const uint8_t* data, std::size_t size);

// INQUIRY, TEST UNIT READY, READ CAPACITY (10)/(16), REQUEST SENSE: true when
// the block was one of them (and r holds the answer).
bool ScsiBasics(const ScsiRequest& req, ScsiResult& r, std::string_view vendor, std::string_view product,
                std::string_view revision, uint64_t sectors);

// How the host side of a link meets the drive.
struct Link {
    bool holdWhileBusy = true;   // a SATA host sees completion only when BSY clears
    bool padDataOut = false;     // a tester board supplies a missing data phase itself
};
inline constexpr Link kSataHost{true, false};
inline constexpr Link kTesterLink{false, true};

struct LinkOutcome {
    AtaOutput out;
    uint32_t osError = qp::kErrorSuccess;   // kErrorSemTimeout: the host gave up
};

// Runs one command over a link, on the platform clock: a held request waits
// for a busy drive up to its time-out; the command then costs the drive
// profile's base time plus its per-sector time; a command that does not
// complete within the time-out (the drive waits for data, or it is too
// slow) is a time-out, after which the host resets the link.
LinkOutcome RunOnLink(SimDrive& drive, const AtaInput& in, DataPhase phase, uint8_t* data, uint32_t length,
                      uint32_t timeoutSeconds, Link link);

// The host's side of a time-out: it waits the whole time-out, then resets
// the link (which drops the controller's unlock).
void ExpireTimeout(SimDrive& drive, uint64_t deadline);
uint64_t DeadlineOf(uint32_t timeoutSeconds);

// An ATA command carried in a SCSI block, run on the drive with the tester
// board's SAT answer (descriptor sense).
ScsiResult CarryAta(SimDrive& drive, const CarriedAta& ata, const ScsiRequest& req, Link link);

// An ATA pass-through request (task files) run on the drive.
AtaResult RunTaskFile(SimDrive& drive, const AtaRequest& req, Link link);

// A plain disk that is no tester and holds no MV5180 drive.
ScsiResult PlainDisk(const ScsiRequest& req);
AtaResult PlainDiskAta(const AtaRequest& req);

// The ATA command a SCSI block carries (for fault selectors), or -1.
int CarriedCommand(const ScsiRequest& req, uint8_t& features);

// CHECK CONDITION answers with descriptor sense.
ScsiResult NotReady(uint8_t asc, uint8_t ascq);
ScsiResult Illegal(uint8_t asc = 0x20);

}  // namespace target

// A SATA tester board holding (or not) one drive.
class TesterBoard {
public:
    explicit TesterBoard(TesterSettings settings) : s_(std::move(settings)) {}
    // drive: the card in the slot, null when none is inserted.
    qp::storage::ScsiResult Scsi(SimDrive* drive, const qp::storage::ScsiRequest& req);
    qp::storage::AtaResult Ata(SimDrive* drive, const qp::storage::AtaRequest& req);
    const TesterSettings& Settings() const { return s_; }
    // Applies a pending power-on whose delay has passed.
    void Settle(SimDrive* drive);

private:
    qp::storage::ScsiResult Query(SimDrive* drive, const qp::storage::ScsiRequest& req);
    qp::storage::ScsiResult Page(const qp::storage::ScsiRequest& req, bool cardPresent) const;
    void CardRecord(SimDrive* drive, uint8_t (&record)[16]);
    void PowerCycle(SimDrive* drive, uint8_t delayCode);
    void PowerOff(SimDrive* drive);
    void PowerOnAfter(SimDrive* drive, uint8_t delayCode);
    // The CardStatus override of a record whose drive is powered and not busy.
    void OverrideCardStatus(uint8_t (&record)[16]);
    // An AP key passed through the board: ends a CardStatus step "*ApKey".
    void ApKeySeen(const AtaInput& in);

    TesterSettings s_;
    bool powerPending_ = false;
    uint64_t powerOnAt_ = 0;
    bool devSlpPin_ = false;
    uint8_t voltageLevel_ = 0;
    std::size_t statusStep_ = 0;        // CardStatus step in force
    uint32_t statusReads_ = 0;          // reads of that step so far
    uint32_t detectPollingReads_ = 0;   // DetectPollingReads used
    int32_t shortReadings_ = 0;         // ground-short replies so far
};

}  // namespace sim
