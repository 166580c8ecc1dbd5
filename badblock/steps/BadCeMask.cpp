// The bad CEs of the drive in the slot from its burn-in result: the last
// "RDT" record of the slot's block-information file, a CE being bad when a
// plane of its channel holds more bad blocks than half a plane's blocks.
#include <cstring>
#include <fstream>
#include <vector>

#include "badblock/BlockInfoRecord.h"
#include "device/SsdDevice.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Format.h"
#include "platform/Path.h"

namespace {

constexpr int kMaskCes = 16;
constexpr int kCesPerChannel = 8;

}  // namespace

bool CSsdDevice::GetBadCeMaskFromRdtTable(uint16_t* badCeMask) {
    if (badCeMask == nullptr) return false;
    // A geometry not yet read gives no threshold: no CE can be judged.
    if (m_BlocksPerCE == 0 || m_DiePerFlash == 0 || m_PlaneNumber == 0) return false;

    const std::string path = GetExeDirectory() + qp::Format("\\Configuration\\Temp\\#%d.bin", int(m_SlotNo));
    std::ifstream file(qp::MapPath(path), std::ios::binary);
    if (!file) return false;

    // Records are appended oldest first: the last burn-in record is this
    // drive's, earlier ones belong to drives tested before it in the slot.
    // A partial record at the end is not read.
    bbt::BlockInfoRecord record;
    std::vector<uint8_t> rdt;
    while (file.read(reinterpret_cast<char*>(record.Data()), std::streamsize(bbt::BlockInfoRecord::kSize))) {
        if (std::memcmp(record.Data(), "RDT", 3) == 0)
            rdt.assign(record.Data(), record.Data() + bbt::BlockInfoRecord::kSize);
    }
    if (rdt.empty()) return false;
    std::memcpy(record.Data(), rdt.data(), rdt.size());

    const uint32_t threshold = m_BlocksPerCE * 50 / 100 / m_DiePerFlash / m_PlaneNumber;
    const uint16_t skipped = record.CeBitMap();
    uint16_t mask = 0;
    for (int ce = 0; ce < kMaskCes; ++ce) {
        if (skipped & (1u << ce)) continue;
        const int channel = ce < kCesPerChannel ? 0 : 1;
        for (int plane = 0; plane < bbt::BlockInfoRecord::kPlanes; ++plane) {
            const uint32_t later = record.LaterBad(ce, channel, plane);
            const uint32_t early = record.EarlyBad(ce, channel, plane);
            if (later > threshold || early + later > threshold) mask = uint16_t(mask | (1u << ce));
        }
    }
    if (mask == 0) return false;
    *badCeMask = mask;
    return true;
}
