// Records a drive hands over: the bad-block table's parameter record (its
// layout, its check, the positions and map walks it allows, the merge of a
// 3rd-party table into the map), the burn-in logs (temperature, SDR, special
// parts, bad-block log, the burn-in information record) and the system
// information sector's log sizes. Checks: no crash and no read past a
// record; a layout that passes its check is walked without leaving the map;
// the two forms of the 3rd-party merge give the same map.
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "badblock/BbtMapWalk.h"
#include "badblock/BbtRecords.h"
#include "badblock/RdtBadBlockLog.h"
#include "badblock/RdtLog.h"
#include "badblock/ThirdPartyBbt.h"
#include "fuzz/DataProvider.h"
#include "fuzz/FuzzSupport.h"

namespace {

// `count` bytes of the input in a buffer of exactly that size (zeros after
// the input's end), so a read past the record is seen.
std::unique_ptr<uint8_t[]> Record(qfuzz::DataProvider& in, std::size_t count) {
    std::unique_ptr<uint8_t[]> record(new uint8_t[count]);
    std::memset(record.get(), 0, count);
    const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(count);
    if (!bytes.empty()) std::memcpy(record.get(), bytes.data(), bytes.size());
    return record;
}

void TableRecord(qfuzz::DataProvider& in) {
    const uint32_t channels = in.ConsumeIntegralInRange<uint32_t>(0, 3);
    const uint64_t checksumBytes = in.ConsumeIntegralInRange<uint64_t>(0, 1u << 20);
    const uint32_t blocksPerCe = in.ConsumeIntegralInRange<uint32_t>(0, 8192);
    const auto record = Record(in, 64);
    (void)bbt::HasParameterMark(record.get());
    const bbt::BbtLayout layout = bbt::DecodeLayout(record.get());
    if (!bbt::CheckLayout(layout, channels, checksumBytes).empty()) return;
#ifdef QFUZZ_SKIP_FLAT_ROWS   // local runs only, while a fix of such records is pending
    if (layout.cePerRow == 0 || layout.planeNum == 0) return;
#endif
    // The map as the reader allocates it: exactly the record's size.
    const std::size_t mapBytes = layout.MapBytes();
    std::vector<uint8_t> map(mapBytes);
    const std::vector<uint8_t> mapBytesIn = in.ConsumeBytes<uint8_t>(mapBytes);
    std::copy(mapBytesIn.begin(), mapBytesIn.end(), map.begin());
    bbt::WalkInput walk;
    walk.map = map;
    walk.layout = layout;
    walk.channelCount = channels;
    walk.diesPerCe = in.ConsumeIntegralInRange<uint32_t>(1, 4);
    for (uint32_t ce = 0; ce < 34; ++ce) {
        for (uint32_t die = 0; die < 4; ++die) {
            bbt::CePosition position;
            (void)bbt::ResolvePosition(layout, channels, ce, die, position);
        }
    }
    (void)bbt::CountTotals(walk, 32);
    (void)bbt::CountCategory(walk, 32, -1, 0xFF, 0);

    const std::size_t tableBytes = std::size_t(bbt::ThirdBbtSectors(blocksPerCe)) * bbt::kSectorSize;
    std::vector<uint8_t> table = in.ConsumeBytes<uint8_t>(tableBytes);
    table.resize(tableBytes, 0xFF);
    std::vector<uint8_t> merged(map.size()), literal(map.size());
    const uint32_t ce = in.ConsumeIntegralInRange<uint32_t>(0, bbt::kThirdCes - 1);
    bbt::MergeThirdBbtTable(merged, walk, ce, blocksPerCe, table);
    bbt::MergeThirdBbtTableLiteral(literal, walk, ce, blocksPerCe, table);
    qfuzz::Check(merged == literal, "the two forms of the 3rd-party merge differ");
}

void BurnInLogs(qfuzz::DataProvider& in) {
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    const std::vector<uint8_t> log = in.ConsumeRemainingBytes<uint8_t>();
    const std::span<const uint8_t> span(log);
    rdt::SensorState state;
    (void)rdt::WalkTemperatureLog(span, state);
    (void)rdt::WalkSdrLog(span, state);
    if (const auto at = rdt::FindRdtInfo(span); at && *at <= log.size() && log.size() - *at >= 64) {
        std::unique_ptr<uint8_t[]> info(new uint8_t[64]);
        std::memcpy(info.get(), log.data() + *at, 64);
        const rdt::RdtInfo decoded = rdt::DecodeRdtInfo(info.get());
        (void)rdt::RdtInfoLines(decoded, "20240507");
        (void)rdt::JudgeResultCode(decoded, 1000, 10);
    }
    for (rdt::SpecialPart part : {rdt::SpecialPart::TlcStl, rdt::SpecialPart::SlcStl, rdt::SpecialPart::TlcBtl,
                                  rdt::SpecialPart::SlcBtl}) {
        rdt::SpecialTally tally;
        rdt::WalkSpecialPart(span, part, tally, [](const std::string&) {});
    }
    rdt::BadBlockWalkSettings settings;
    settings.pageBytes = (flags & 1) ? 16384 : 4096;
    settings.blocksPerDiePlane = (flags & 2) ? 1024 : 0;
    settings.planes = (flags & 4) ? 2 : 1;
    settings.programToRead = flags & 8;
    settings.notCompleted = flags & 16;
    settings.totalLoops = flags >> 5;
    settings.faaXlcCycle = (flags & 32) ? 3 : 0;
    settings.faaSlcCycle = (flags & 64) ? 5 : 0;
    rdt::BadBlockSinks sinks;
    sinks.reportRow = [](const std::string&) {};
    sinks.badBlockCsv = [](const std::string&) {};
    sinks.eccCsv = [](const std::string&) {};
    rdt::BadBlockWalk walk;
    rdt::WalkBadBlockLog(span, settings, sinks, walk);
}

void SystemInformation(qfuzz::DataProvider& in) {
    const auto sector = Record(in, 512);
    const rdt::LogSizes sizes = rdt::DecodeLogSizes(sector.get());
    (void)rdt::FitsSectorOffsets(sizes.badBlockLogSectors);
    (void)rdt::DecodeRdtInfo(sector.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    qfuzz::DataProvider in(data, size);
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: TableRecord(in); break;
    case 1: BurnInLogs(in); break;
    default: SystemInformation(in); break;
    }
    return 0;
}
