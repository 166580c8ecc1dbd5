// The one-line bad-block summary of a slot: per-CE counts, totals, causes,
// temperature and the burn-in settings, from the burn-in result record or
// from the drive's own table.
#include <cstring>

#include "badblock/BbtRecords.h"
#include "badblock/BlockInfoRecord.h"
#include "device/SsdDevice.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Bytes.h"
#include "platform/Format.h"
#include "platform/Ini.h"

namespace {

// Turns bad-block counts and a 64-byte burn-in record into one text whose pieces end in '*',
// except the closing time. Both sources, the block-information record and the table fetched
// through ReadBbt, fill the same per-CE arrays and cause counters, so the formatting below is
// shared. The table path also replaces the map held in m_BbtMap and drops it once the counts are
// taken. Bits of flags choose the optional pieces; the totals and the temperature appear whatever
// flags holds.
constexpr int kSummaryCes = 16;
constexpr std::size_t kTemperature = 49, kFwVersion = 50, kSlcLoop = 56, kTlcLoop = 57, kSlcEcc = 58,
                      kTlcEcc = 59, kTotalTime = 60, kRunInfoReverse = 23;
constexpr uint8_t kReverseTestBit = 0x80;

// Only the table path fills olb. From a record it stays 0, and the split "OLB/RB" pieces then show
// 0 on the left.
struct CauseCounts {
    int olb = 0, rb = 0;
};

// With "ProgramtoRead" up to ten program failures of a group count as read failures.
void ProgramToRead(int& program, int& read) {
    // From ten upwards exactly ten move, below ten the whole count does: program 13, read 2
    // becomes 3 and 12, while program 7, read 2 becomes 0 and 9.
    if (program >= 10) {
        program -= 10;
        read += 10;
    } else {
        read += program;
        program = 0;
    }
}

}  // namespace

std::string CSsdDevice::BuildBadBlockSummary(uint8_t flags, bool fromRecord, const bbt::BlockInfoRecord* record,
                                             const uint8_t* mpInfo64) {
    const bool showAll = qp::IniReadInt("General Info", "ShowAllBBCount", 0, kToolSettingPath) != 0;
    const bool programToRead = qp::IniReadInt("General Info", "ProgramtoRead", 0, kToolSettingPath) != 0;
    // The 64-byte record is needed on both paths, for the temperature at least; the block record
    // only when it is the source.
    if (!mpInfo64 || (fromRecord && !record)) return {};

    int ob[kSummaryCes] = {}, rb[kSummaryCes] = {}, p[kSummaryCes] = {};
    CauseCounts erase, program, read;
    int pureOb = 0;
    if (fromRecord) {
        for (int c = 0; c < kSummaryCes; ++c) {
            // The record is addressed by CE and by half: CEs 0 to 7 use second index 0, CEs 8 to
            // 15 use 1.
            const int k = c >= 8 ? 1 : 0;
            for (int plane = 0; plane < 4; ++plane) {
                ob[c] += int(record->EarlyBad(c, k, plane));
                rb[c] += int(record->LaterBad(c, k, plane, 0));
                p[c] += int(record->LaterBad(c, k, plane, 2));
                erase.rb += int(record->LaterBad(c, k, plane, 1));
                program.rb += int(record->LaterBad(c, k, plane, 2));
                read.rb += int(record->LaterBad(c, k, plane, 3));
            }
        }
    } else {
        uint8_t param[bbt::kRecordSize] = {};
        // A table that cannot be read gives no summary; the read left its code.
        if (!ReadBbt(param, nullptr)) return {};
        // With sparse numbering a CE's number can exceed the count of CEs, so the full range of 64
        // is passed instead of m_CENumber.
        const int32_t ceCount = m_SparseCeNumbering != 0 ? 64 : int32_t(m_CENumber);
        for (int c = 0; c < kSummaryCes; ++c) {
            ob[c] = CountBbtCategory(ceCount, c, param, 0x80, 0x40);
            rb[c] = CountBbtCategory(ceCount, c, param, 0x40, 0xB0);
            p[c] = CountBbtCategory(ceCount, c, param, 0x02, 0x70);
            erase.olb += CountBbtCategory(ceCount, c, param, 0x04, 0x70);
            erase.rb += CountBbtCategory(ceCount, c, param, 0x04, 0xB0);
            program.olb += CountBbtCategory(ceCount, c, param, 0x02, 0x70);
            program.rb += CountBbtCategory(ceCount, c, param, 0x02, 0xB0);
            read.olb += CountBbtCategory(ceCount, c, param, 0x01, 0x70);
            read.rb += CountBbtCategory(ceCount, c, param, 0x01, 0xB0);
            pureOb += CountBbtCategory(ceCount, c, param, 0x80, 0x7F);
        }
        // ReadBbt left its map in the device object. Releasing it here means later code that needs
        // the map has to read it again.
        m_BbtMap.reset();
        m_BbtMapSize = 0;
    }
    // The shift is applied once to each device-wide sum, not per CE, so the "P:" figures of the CE
    // list keep the unshifted counts and need not add up to the program total.
    if (programToRead) {
        ProgramToRead(program.olb, read.olb);
        ProgramToRead(program.rb, read.rb);
    }

    std::string text;
    if (flags & 0x01) {
        for (int c = 0; c < kSummaryCes; ++c) {
            text += showAll ? qp::Format("%02d: %d/ %d/ %d*", c, ob[c] + rb[c], ob[c], rb[c])
                            : qp::Format("%02d: %d/ %d (P: %d)*", c, ob[c], rb[c], p[c]);
        }
    }
    int obTotal = 0, rbTotal = 0;
    for (int c = 0; c < kSummaryCes; ++c) {
        obTotal += ob[c];
        rbTotal += rb[c];
    }
    // The OLB figure is what remains of the OB total: with obTotal 12 and pureOb 9 the text reads
    // "9+3". A record gives no pureOb, hence the other two forms.
    if (!fromRecord)
        text += qp::Format("OB+OLB/RB:%d+%d/%d*", pureOb, obTotal - pureOb, rbTotal);
    else if (showAll)
        text += qp::Format("AllB/OB/RB:%d/%d/%d*", obTotal + rbTotal, obTotal, rbTotal);
    else
        text += qp::Format("OB/RB:%d/%d*", obTotal, rbTotal);
    // Bit 0x02 wins over 0x04: when both are set, only the summed form is written.
    if (flags & 0x02) {
        text += qp::Format("P OLB+RB:%d*", program.olb + program.rb);
        text += qp::Format("E OLB+RB:%d*", erase.olb + erase.rb);
        text += qp::Format("R OLB+RB:%d*", read.olb + read.rb);
    } else if (flags & 0x04) {
        text += qp::Format("P OLB/RB:%d/%d*", program.olb, program.rb);
        text += qp::Format("E OLB/RB:%d/%d*", erase.olb, erase.rb);
        text += qp::Format("R OLB/RB:%d/%d*", read.olb, read.rb);
    }
    // The degree sign in the slot display's code page.
    text += std::string("T(\xA2\x58" "C):") + std::to_string(mpInfo64[kTemperature]) + "*";
    if (flags & 0x08) {
        // Four bytes are copied and the fifth stays NUL as the terminator. The first is then
        // replaced by the colon, so bytes "A123" print as "FW:123".
        char version[5] = {};
        std::memcpy(version, mpInfo64 + kFwVersion, 4);
        version[0] = ':';
        text += qp::Format("FW%s*", version);
        text += qp::Format("ECC(T/S):%d/%d*", mpInfo64[kTlcEcc], mpInfo64[kSlcEcc]);
        const bool reverse = (mpInfo64[kRunInfoReverse] & kReverseTestBit) != 0;
        // With the reverse bit set the stored loop count is doubled and kept in 8 bits: 100 shows
        // as 200, and 130 shows as 4.
        const int tlcLoops = reverse ? uint8_t(mpInfo64[kTlcLoop] * 2) : mpInfo64[kTlcLoop];
        const int slcLoops = reverse ? uint8_t(mpInfo64[kSlcLoop] * 2) : mpInfo64[kSlcLoop];
        text += qp::Format("Loop(T/S):%d/%d*", tlcLoops, slcLoops);
        const int32_t t = int32_t(qp::GetLe32(mpInfo64 + kTotalTime));
        // Seconds are split by integer division: 3725 gives 1 hour, 2 minutes and 5 seconds,
        // printed "01:02:05". Hours are not folded into days and may take more than two digits.
        const int32_t hours = t / 3600;
        const int32_t minutes = (t - hours * 3600) / 60;
        text += qp::Format("Time:%02d:%02d:%02d", hours, minutes, t - hours * 3600 - minutes * 60);
    }
    return text;
}
