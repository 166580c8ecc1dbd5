#pragma once
// Fault injection: each "FaultN = <kind> key=value ..." line of a disk's
// section in the world file becomes one Fault. Kinds:
//   NoOpen                      the disk cannot be opened
//   GenFailure   [cmd] [times]  the request fails with the generic failure error
//   Timeout      [cmd] [times]  the request fails with the time-out error
//   ScsiStatus   status=N [cmd] [times]   the request ends with SCSI status N
//   AtaStatus51  [error=XX] [cmd] [times]  the drive fails the command: status
//                               51h, error register XX in hex (default 04h, ABRT)
//   VendorReadMark cmd=21/xx [times]  the vendor read fills its data, then aborts
//   WrongFlashId ce=N (or all)  that CE reports another flash ID
//   StuckBusy                   once busy, the drive never becomes ready
//   BadBlocks    blocks=ce:blk,ce:blk,... [category=early|later|rdt]
//                [cause=erase|program|read|raid|none]  bad blocks in the table
//   EraseFail    [result=N]     an erase ends with status 51h and result byte N (default 1)
//   SmartThreshold              SMART RETURN STATUS reports a threshold exceeded
//   SelfBurnIn                  the drive runs its self burn-in code (busy, ABh/CDh)
//   Slow         ms=N [cmd] [times]  the command takes N ms longer (past the
//                               host's time-out: the host sees a time-out)
//   TimeoutExecuted [cmd] [times]  the command runs, the host sees a time-out
//                               after its full time-out, then a link reset
//   LinkReset    [cmd] [times]  the request ends in a link reset (not run)
//   DropOff      [back=ms] [cmd] [times]  the disk leaves mid-command and
//                               comes back after `back` ms (default 1000)
//   Unplug       [cmd] [after] [times]  the drive leaves its bay at the matching
//                               command, as SetDrivePresent(n, false) does;
//                               once unless times= says otherwise
//   NotReady     [cmd] [times]  the bridge's bay reads empty: NOT READY 3Ah
//   Unc          lba=N          a read that covers LBA N fails there (UNC)
//   PramSpoil    section=K      a RAM byte of PRAM section K is spoiled after it arrived
//   ICodeWrong   piece=K        the controller stores info-code piece K wrongly
//   DramWrong    piece=K        DRAM piece K (64 KiB from 60000000h) reads back one byte wrong
//   JumpStatus51                a jump to boot code ends in status 51h; the code stays
//   FlashReadFlip piece=K       flash read-back piece K (flag 1) answers one byte flipped
//   BodyCrcSpoil piece=K        firmware body pieces from K on fail the controller's CRC
//                               (LBA high 00h instead of BBh)
//   PreFormatResult result=N [cemask=HHHH] [widths=ce/die/block/page]
//                [addr0=HHHHHHHH] [addr1=HHHHHHHH] [times]  the pre-format
//                               writes this result sector instead of judging
//                               (hex mask and addresses; absent addresses
//                               FFFFFFFFh, widths 0)
// ScsiStatus also takes sense=KK/AA/QQ (hex key, ASC, ASCQ) for status 2.
//   FlipByte     lba=N [offset=K] [times]  a read that covers LBA N returns
//                               byte K (default 0) of that sector inverted;
//                               the medium keeps what was written
//   TableWriteFlip area=map|record [offset=K] [times]  a bad-block table
//                               write (31h/81h) of the map or of the burn-in
//                               record's sector is stored with byte K of its
//                               data (default 0) inverted; the command passes
//   StandbyFail  [times]        STANDBY IMMEDIATE (E0h without the unlock
//                               signature) is aborted; the unlock still passes
// cmd= selects the commands hit: an ATA command in hex ("EC"), or a vendor
// command and operation ("21/13", "31/26"), or a SCSI opcode of a request
// that carries no ATA command ("scsi:00", "scsi:12"); absent or "*" hits
// every command.
// after=N lets N matching commands pass first; times=N wears off after N hits.
// board=84 (or board=50/30) selects a tester board's own block 08 F2 84 (or
// the board query 08 F2 50 30) instead, so one board command can fail alone
// (link faults only: GenFailure, Timeout, ScsiStatus).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

enum class FaultKind : uint8_t {
    NoOpen, GenFailure, Timeout, ScsiStatus, AtaStatus51, VendorReadMark,
    WrongFlashId, StuckBusy, BadBlocks, EraseFail, SmartThreshold, SelfBurnIn,
    Slow, TimeoutExecuted, LinkReset, DropOff, NotReady, Unc,
    PramSpoil, ICodeWrong, DramWrong, JumpStatus51, FlashReadFlip, BodyCrcSpoil,
    FlipByte, StandbyFail, NoEffect, PreFormatResult, Unplug, TableWriteFlip,
};

struct CommandSelector {
    bool any = true;
    uint8_t command = 0;
    std::optional<uint8_t> op;   // vendor operation (features) for 21h/31h
    std::optional<uint8_t> scsi; // "scsi:<op>": a SCSI opcode, no ATA command carried
    int board = -1;              // 08 F2 <board> block of a tester; -1: not a board selector
    int boardQuery = -1;         // with board 50h: the query byte 3; -1: any

    // command < 0: the request carries no ATA command (INQUIRY, board
    // queries); scsiOpcode < 0: the request is no SCSI block (a task file).
    bool Matches(int command, uint8_t features, int scsiOpcode = -1) const;
    // A board selector against a SCSI block.
    bool MatchesBoard(const uint8_t* cdb) const;
};

struct Fault {
    FaultKind kind = FaultKind::GenFailure;
    CommandSelector selector;
    int after = 0;
    int times = -1;                // -1: never wears off
    uint32_t value = 0;            // SCSI status, erase result, Slow ms, DropOff back ms, ATA error;
                                   // FlipByte: byte offset in the sector; TableWriteFlip: in the write
    uint64_t lba = 0;              // Unc, FlipByte: the sector
    std::optional<std::array<uint8_t, 3>> sense;   // ScsiStatus: key, ASC, ASCQ
    int ce = -1;                   // WrongFlashId: -1 all CEs
    uint32_t part = 0;             // TableWriteFlip area (0 map, 1 record); PramSpoil section, ICodeWrong / DramWrong / FlashReadFlip / BodyCrcSpoil piece
    std::vector<std::pair<uint32_t, uint32_t>> blocks;  // BadBlocks (ce, block)
    uint8_t bbtCategory = 0x80;    // BadBlocks category= (early 80h, later 30h, rdt 40h)
    uint8_t bbtCause = 0;          // BadBlocks cause= (read 01h, program 02h, erase 04h, raid 08h)
    // PreFormatResult: the result sector's fail-CE mask, field widths (CE,
    // die, block, page) and the two fail addresses (result= is `value`).
    uint16_t ceMask = 0;
    std::array<uint8_t, 4> widths{};
    std::array<uint32_t, 2> addresses{0xFFFFFFFFu, 0xFFFFFFFFu};
    int seen = 0;                  // matching commands so far

    // Counts one matching command; true when the fault fires for it.
    // Counts one matching command; true when the fault fires for it. `cdb`
    // (null for a task-file request) is what a board selector looks at.
    bool Fire(int command, uint8_t features, int scsiOpcode = -1, const uint8_t* cdb = nullptr);
};

// Parses one fault line; nullopt with a message in error when malformed.
std::optional<Fault> ParseFault(std::string_view line, std::string& error);

}  // namespace sim
