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

// An ATA command carried in a SCSI block, run on the drive with SAT's answer.
ScsiResult CarryAta(SimDrive& drive, const CarriedAta& ata, const ScsiRequest& req);

// An ATA pass-through request (task files) run on the drive.
AtaResult RunTaskFile(SimDrive& drive, const AtaRequest& req);

// A USB bridge (vendorBlocks: it also takes the controller's 08 F2 blocks)
// or a SATA port's translation layer in front of a drive.
ScsiResult Bridge(SimDrive& drive, const ScsiRequest& req, bool vendorBlocks);

// A plain disk that is no tester and holds no MV5180 drive.
ScsiResult PlainDisk(const ScsiRequest& req);
AtaResult PlainDiskAta(const AtaRequest& req);

// The ATA command a SCSI block carries (for fault selectors), or -1.
int CarriedCommand(const ScsiRequest& req, uint8_t& features);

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
