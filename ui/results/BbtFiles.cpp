// The Bad Table page's files without a drive (see BbtFiles.h).
#include "ui/results/BbtFiles.h"

#include <algorithm>
#include <cstring>

#include "badblock/ThirdPartyBbt.h"

namespace results {

namespace {

// Works out file contents, target addresses and file names purely from its arguments, without
// touching a drive. PlanSotWrites is the centre: it walks the CE positions, lets
// SotPositionSkipped drop some, cuts one slice of the file for each of the others, gets its
// address from SotTargetAddress and renews the slice's checksum with ResumSector. Its result is
// all or nothing, so a caller can check the refusal before writing anything. The constants below
// are byte offsets into the 64-byte parameter record, apart from the last, which is a value found
// there.
constexpr std::size_t kCeIndexMap = 4;
constexpr std::size_t kModulus = 40;
constexpr std::size_t kDieGroupsOn = 41;
constexpr std::size_t kGroupStepDivisor = 42;
constexpr std::size_t kGroupStepDividend = 43;
constexpr std::size_t kDiesPerGroup = 44;
constexpr std::size_t kMapSectors = 46;
constexpr uint8_t kAbsentCe = '?';

std::optional<uint8_t> Refuse(SotRefusal reason, SotRefusal* why)
{
    // Callers that do not want the reason may pass null.
    if (why)
        *why = reason;
    return std::nullopt;
}

}  // namespace

std::vector<uint8_t> BuildBbtImage(const uint8_t* parameter64, const uint8_t* mpInfo64, std::span<const uint8_t> map)
{
    const std::size_t sectors = std::size_t(parameter64[kMapSectors]) | std::size_t(parameter64[kMapSectors + 1]) << 8;
    // The image starts filled with 0xFF, so a map shorter than the record's sector count leaves
    // 0xFF behind it; a longer map is cut.
    std::vector<uint8_t> image(sectors * kBbtSectorSize + 2 * kBbtRecordSize, 0xFF);
    std::memcpy(image.data(), parameter64, kBbtRecordSize);
    std::memcpy(image.data() + kBbtRecordSize, mpInfo64, kBbtRecordSize);
    const std::size_t mapBytes = std::min(map.size(), sectors * kBbtSectorSize);
    // An empty span may carry a null pointer, which memcpy must not get.
    if (mapBytes != 0)
        std::memcpy(image.data() + 2 * kBbtRecordSize, map.data(), mapBytes);
    return image;
}

uint32_t SotSectorsPerCe(uint32_t blocksPerCe)
{
    return bbt::ThirdBbtSectors(blocksPerCe);
}

std::size_t SotFileSize(uint32_t blocksPerCe)
{
    return std::size_t(kSotCePositions) * SotSectorsPerCe(blocksPerCe) * kBbtSectorSize;
}

void ResumSector(uint8_t* sector512)
{
    // The sum covers the first 510 bytes, wraps at 16 bits and is stored low byte first. With 510
    // bytes of 0xFF it is 130050, which wraps to 0xFC02 and is stored as 02 FC.
    uint16_t sum = 0;
    for (std::size_t i = 0; i < 510; ++i)
        sum = static_cast<uint16_t>(sum + sector512[i]);
    sector512[510] = static_cast<uint8_t>(sum);
    sector512[511] = static_cast<uint8_t>(sum >> 8);
}

std::optional<uint8_t> SotTargetAddress(const uint8_t* parameter64, const SotDrive& drive, uint32_t ce,
                                        SotRefusal* why)
{
    if (why)
        *why = SotRefusal::None;
    if (ce >= kSotCePositions)
        return Refuse(SotRefusal::NoTarget, why);
    const uint32_t e = parameter64[kCeIndexMap + ce];
    uint32_t base = 0;
    // In mode 1 the CE index is the address. In mode 2 the index is spread in steps of two: 3
    // gives 0 + 3 * 2 = 6, and 9 gives 1 + 1 * 2 = 3. Other modes have no target.
    if (drive.addressMode == 1)
        base = e;
    else if (drive.addressMode == 2)
        base = e / 8 + (e % 8) * 2;
    else
        return Refuse(SotRefusal::NoTarget, why);
    // The mask counts only when cePositionFlag is set; a clear bit then means no target.
    if (drive.cePositionFlag && !(drive.ceMask >> ce & 1u))
        return Refuse(SotRefusal::NoTarget, why);
    if (drive.dieCount == 0)
        return Refuse(SotRefusal::NoTarget, why);
    const uint32_t groupsOn = parameter64[kDieGroupsOn];
    const uint32_t perGroup = parameter64[kDiesPerGroup];
    uint32_t address = base;
    for (uint32_t d = 0; d < drive.dieCount; ++d) {
        // Each pass starts again from the base, so the result is that of the last die. With 4
        // dies, 2 per group, dividend 8 and divisor 2, die 3 adds (3 / 2) * (8 / 2) = 4.
        address = base;
        if (groupsOn != 0 && d >= perGroup) {
            if (perGroup == 0)
                return Refuse(SotRefusal::ZeroDieGroup, why);
            // The divisor is tested only once a die lies beyond the first group, so a record with
            // 0 here is accepted when grouping is off or not reached.
            if (parameter64[kGroupStepDivisor] == 0)
                return Refuse(SotRefusal::ZeroGroupStep, why);
            address += (d / perGroup) * (uint32_t(parameter64[kGroupStepDividend]) / parameter64[kGroupStepDivisor]);
        }
    }
    if (parameter64[kModulus] == 0)
        return Refuse(SotRefusal::ZeroModulus, why);
    return static_cast<uint8_t>(address % parameter64[kModulus]);
}

bool SotPositionSkipped(const uint8_t* parameter64, const SotDrive& drive, uint32_t ce)
{
    // A map of 0 means no restriction; 0x0005 keeps only positions 0 and 2. The caller must keep
    // ce below kSotCePositions, since it indexes the record unchecked.
    if (drive.ceMap != 0 && !(drive.ceMap >> ce & 1u))
        return true;
    return parameter64[kCeIndexMap + ce] == kAbsentCe;
}

SotPlan PlanSotWrites(std::span<const uint8_t> file, const uint8_t* parameter64, const SotDrive& drive)
{
    SotPlan plan;
    const std::size_t sliceBytes = std::size_t(SotSectorsPerCe(drive.blocksPerCe)) * kBbtSectorSize;
    for (uint32_t ce = 0; ce < kSotCePositions; ++ce) {
        if (SotPositionSkipped(parameter64, drive, ce))
            continue;
        // Earlier writes are dropped, so a refused plan never carries a partial list.
        auto refuse = [&](SotRefusal reason) {
            plan.writes.clear();
            plan.refusal = reason;
            plan.refusedCe = ce;
            return plan;
        };
        // Skipped positions still take up their place in the file: position 3 begins at three
        // slices even when 1 and 2 are skipped.
        const std::size_t offset = std::size_t(ce) * sliceBytes;
        if (sliceBytes == 0 || offset + sliceBytes > file.size())
            return refuse(SotRefusal::PastEnd);
        SotRefusal why = SotRefusal::None;
        const std::optional<uint8_t> target = SotTargetAddress(parameter64, drive, ce, &why);
        if (!target)
            return refuse(why);
        SotWrite write;
        write.ce = ce;
        write.target = *target;
        write.slice.assign(file.begin() + std::ptrdiff_t(offset), file.begin() + std::ptrdiff_t(offset + sliceBytes));
        // Only the first sector of the copied slice is summed again; the file's bytes stay as they
        // were.
        ResumSector(write.slice.data());
        plan.writes.push_back(std::move(write));
    }
    return plan;
}

std::string WithSuffix(std::string_view path, std::string_view suffix)
{
    // The last four characters are taken as the extension without a look at them: "t.txt" with
    // ".dll" gives "t.dll". A path shorter than four keeps all its characters.
    std::string out(path.substr(0, path.size() >= 4 ? path.size() - 4 : path.size()));
    out += suffix;
    return out;
}

std::string WithDefaultTxt(std::string_view path)
{
    if (path.empty())
        return {};
    // Only the name after the last separator is searched for a dot, so "v1.2\table" still gets
    // ".txt".
    const std::size_t slash = path.find_last_of("\\/");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.find('.') != std::string_view::npos)
        return std::string(path);
    return std::string(path) + ".txt";
}

char PlaneDigit(uint32_t planes, bool flashFlag)
{
    // Four or more planes give '4' whatever the flag; any count other than 2 below that, including
    // 0 and 3, is treated as one plane.
    if (planes >= 4)
        return '4';
    if (planes == 2)
        return flashFlag ? '6' : '2';
    return flashFlag ? '5' : '1';
}

int CountFlashIdCes(const uint8_t* scan512)
{
    int count = 0;
    for (std::size_t entry = 0; entry < 64; ++entry) {
        const uint8_t* id = scan512 + entry * 8;
        // The scan is 64 entries of 8 bytes, so 512 bytes must be readable. The eighth byte is
        // left out of the test: an entry with only that byte set is not counted.
        if (std::any_of(id, id + 7, [](uint8_t b) { return b != 0; }))
            ++count;
    }
    return count;
}

}  // namespace results
