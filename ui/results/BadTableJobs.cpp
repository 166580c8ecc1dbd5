// The Bad Table page's four jobs, each on its own thread with its own device
// (PageJob): the common front that brings the drive to its burner code, the
// CE-map set-up, and Erase All, Get BBT and the two Write BBT.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>

#include "badblock/BbtTextFile.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Bytes.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "ui/results/BadTable.h"
#include "ui/results/BbtFiles.h"

namespace results {

namespace {

// Carries out the drive side of the page's jobs. Each job first goes through RunFront, then works
// on the device with two 64-byte records, the BBT parameter and the MP info, and ends in a pass or
// failure text. The table itself sits in the device's m_BbtMap, which is shared by the read, write
// and save calls, so a job that fills it releases it on every later exit. The CE map has to be set
// before a table in the program's own format is read or written.
constexpr const char* kPassText = "Pass, please re-plug in!!";
constexpr std::size_t kRecord = 64;

// Write stands for both write jobs, which need the same way to the burner code.
enum class Front { EraseAll, GetBbt, Write };

// The common front: START, the IC, which code runs, the way to boot code
// for the job, then the burner code of the MP image.
bool RunFront(PageJob& job, Front front)
{
    CSsdDevice& d = job.Device();
    if (!job.Begin(3))
        return false;
    // The drive is in one of three states: ROM mode, code mode, or neither. In the first two the
    // system information is read before the change to boot code, except for Erase All, which does
    // without it.
    if (d.m_ROMMode) {
        if (front != Front::EraseAll && !d.GetSystemInfo())
            return job.Failed();
        if (!d.ForceToBootCode())
            return job.Failed();
    } else if (d.m_mCodeMode) {
        if (front != Front::EraseAll && !d.GetSystemInfo())
            return job.Failed();
        // Get BBT leaves code mode through JumpToBoot; the erase and write jobs use
        // ForceToBootCode.
        const bool back = front == Front::GetBbt ? d.JumpToBoot(5000) : d.ForceToBootCode();
        if (!back)
            return job.Failed();
    } else if (front != Front::EraseAll) {
        // With neither mode flag set there is no change of code to make, so the number of CEs is
        // counted from a flash ID scan instead. Erase All skips this too.
        uint8_t scan[512] = {};
        if (!d.ScanAllFlashID(scan))
            return job.Failed();
        d.m_CENumber = CountFlashIdCes(scan);
    }
    return job.LoadBurnerCode();
}

uint16_t Le16(const uint8_t* p)
{
    // Low byte first: the bytes 0x34 0x12 give 0x1234.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// CHCEMap, the record's CE map and the dynamic-CE switches.
void SetUpCeMap(CSsdDevice& d, const uint8_t* mpInfo, bool recordValid)
{
    const std::string text =
        qp::Trim(qp::IniReadString("Options", "CHCEMap", "", 10, ParamIniPath.Get()));
    // Blank text or text without hex digits gives 0, which counts as "not set" below.
    const uint16_t setting = static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
    // The record's map is used only when the caller found the record valid; otherwise 0 stands for
    // "no map".
    const uint16_t rdtMap = recordValid ? Le16(mpInfo + 19) : 0;
    d.m_CEMap = rdtMap;
    const int dynamic = qp::IniReadInt("Options", "AutoCapacity_DynamicCE_En", 0, ParamFdbIniPath.Get());
    const bool recordDynamic = (Le16(mpInfo + 12) & 0x0002) != 0;
    // One of the three sources is enough to switch the map on. The INI value is handed over only
    // when the record has no map: with CHCEMap "F" and a record map of 3 the call gets 0, and
    // m_CEMap already holds 3; with no record map it gets 0x000F.
    if (setting != 0 || dynamic != 0 || recordDynamic)
        d.SetCEMap(rdtMap != 0 ? 0 : setting, 1);
}

void FreeMap(CSsdDevice& d)
{
    // Buffer and size are reset together, because spans are built from the pair and must not
    // describe a released buffer.
    d.m_BbtMap.reset();
    d.m_BbtMapSize = 0;
}

bool ReadWhole(const std::string& path, std::string& content)
{
    // An empty path, as left by a cancelled dialog, counts as a failed read. An existing file of
    // zero length succeeds with empty content.
    if (path.empty())
        return false;
    std::ifstream in(qp::MapPath(path), std::ios::binary);
    if (!in)
        return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void Show(PageJob& job, const BbtJobContext& context, const std::string& path)
{
    // The function and the path are copied into the closure, which runs on the page's thread and
    // may outlive the job's own locals. An empty path, as after a cancelled save, shows nothing.
    if (context.showTextFile && !path.empty())
        job.OnGui([show = context.showTextFile, path] { show(path); });
}

std::string AskOpen(const BbtJobContext& context, const char* filter)
{
    // Without a view the answer is an empty path, which callers treat like a cancelled dialog.
    return context.view ? context.view->AskOpenFile({filter, "", ""}) : std::string();
}

}  // namespace

bool EraseAllJob(PageJob& job, const BbtJobContext& /*context*/)
{
    CSsdDevice& d = job.Device();
    if (!RunFront(job, Front::EraseAll))
        return false;
    const bool polling = qp::IniReadInt("Options", "use_polling", 0, ParamIniPath.Get()) == 1;
    int32_t position = 40;
    if (!d.EraseAllBlock(9, 1, position, 70, polling ? 1 : 0))
        return job.Failed();
    job.Progress(90);
    // The erase leaves the burner code running.
    if (!d.ChkRC(1, false, true, "", nullptr))
        return job.Failed();
    return job.Pass(kPassText);
}

bool GetBbtJob(PageJob& job, const BbtJobContext& context)
{
    CSsdDevice& d = job.Device();
    if (!RunFront(job, Front::GetBbt))
        return false;
    uint8_t parameter[kRecord] = {};
    uint8_t mpInfo[kRecord] = {};
    uint16_t mapSum = 0xFFFF;
    uint16_t rdtSum = 0xFFFF;
    bool recordValid = false;
    bool tableRead = false;
    // The order differs by format. For the program's own format the MP record comes first, since
    // its CE map must be set by SetUpCeMap before ReadBbt runs further down. For a third-party
    // table ReadBbt comes first, since Read3rdBbtTable needs the parameter record and the map
    // buffer.
    if (context.mvBbt) {
        recordValid = d.ReadRdtInfo(mpInfo, &rdtSum);
    } else {
        tableRead = d.ReadBbt(parameter, &mapSum);
        const std::size_t mapBytes = std::size_t(Le16(parameter + 46)) * kBbtSectorSize;
        // The size from the record is limited to the size of the buffer, so a larger sector count
        // cannot clear memory past its end.
        if (d.m_BbtMap)
            std::memset(d.m_BbtMap.get(), 0, std::min(mapBytes, d.m_BbtMapSize));
        uint32_t rawBytes = 0;
        // Without a buffer the span is empty rather than a null pointer with a length.
        const std::span<uint8_t> map(d.m_BbtMap.get(), d.m_BbtMap ? d.m_BbtMapSize : 0);
        if (!d.Read3rdBbtTable(map, parameter, nullptr, rawBytes)) {
            FreeMap(d);
            return job.Failed("F_x50", "Get Bad Table fail!!");
        }
    }
    SetUpCeMap(d, mpInfo, recordValid);
    if (context.mvBbt)
        tableRead = d.ReadBbt(parameter, &mapSum);
    if (!tableRead) {
        FreeMap(d);
        return job.Failed("F_D01", "Get Bad Table fail!!");
    }
    const int32_t ceCount = d.m_SparseCeNumbering ? 64 : d.m_CENumber;
    std::string text;
    if (context.view)
        text = WithDefaultTxt(context.view->AskSaveFile({"(*.txt)|*.txt||", "", ""}));
    // A cancelled dialog saves nothing; the drive's table was read all the same.
    if (!text.empty()) {
        if (!d.SaveBbtTextFile(text, ceCount, parameter, mpInfo)) {
            FreeMap(d);
            return job.Failed();
        }
        bool saved = false;
        if (context.mvBbt) {
            // The image is both records followed by the map, saved beside the text file under the
            // same name: "t.txt" gets "t.dll", or "t.sot" for a third-party table.
            const std::vector<uint8_t> image = BuildBbtImage(
                parameter, mpInfo, std::span<const uint8_t>(d.m_BbtMap.get(), d.m_BbtMapSize));
            saved = d.SaveBufferToFile(WithSuffix(text, ".dll"), image.data(), image.size());
        } else {
            saved = d.SaveBufferToFile(WithSuffix(text, ".sot"), d.m_ThirdBbtImage.get(), d.m_ThirdBbtImageSize);
        }
        if (!saved) {
            FreeMap(d);
            return job.Failed();
        }
    }
    d.m_ThirdBbtImage.reset();
    d.m_ThirdBbtImageSize = 0;
    FreeMap(d);
    Show(job, context, text);
    // Bit 20 of the little-endian value at byte 15 is bit 4 of byte 17.
    const bool fromRdt = (qp::GetLe32(mpInfo + 15) >> 20 & 1u) != 0;
    const char* source = fromRdt ? "from RDT" : "Not from RDT";
    return job.Pass(mapSum == rdtSum ? qp::Format("Pass(CheckSum OK, %s), please re-plug in!!", source)
                                     : qp::Format("Pass(CheckSum Fail, %s), please re-plug in!!", source));
}

bool WriteMvBbtJob(PageJob& job, const BbtJobContext& context)
{
    CSsdDevice& d = job.Device();
    if (!RunFront(job, Front::Write))
        return false;
    uint8_t parameter[kRecord] = {};
    uint8_t mpInfo[kRecord] = {};
    const std::string path = AskOpen(context, "(*.txt)|*.txt||");
    // Only a table loaded from a chosen file is written: a cancel or a file
    // that holds no table leaves the drive's table as it is.
    std::string content;
    // A file without entries is still accepted when it contains kTextDone, so a finished table
    // with no entries can be written.
    if (!ReadWhole(path, content) ||
        (bbt::ReadTextEntries(content).empty() && content.find(bbt::kTextDone) == std::string::npos))
        return job.FailedReported("S_xMA", qp::Format("Load BBT File: %s failed!!!", path.c_str()));
    d.LoadRdtInfoRaw(path, mpInfo);
    // Byte 52 takes the digit as a character, not as a number, and only when system information
    // and plane count are known; otherwise the loaded byte stays.
    if (d.m_SysInfo16 != 0 && d.m_PlaneNumber != 0)
        mpInfo[52] = static_cast<uint8_t>(PlaneDigit(d.m_PlaneNumber, (d.m_SystemInfoBuffer[229] & 0x08) != 0));
    // The record counts as valid only when it begins with "MVRT"; its CE map is ignored otherwise.
    SetUpCeMap(d, mpInfo, std::memcmp(mpInfo, "MVRT", 4) == 0);
    uint8_t found[kRecord] = {};
    if (!d.FindBbtParameter(found))
        return job.FailedReported("F_D01", "BBT read parameter error!!!");
    std::memcpy(parameter, found, kRecord);
    d.GetSystemInfo();

    const std::size_t mapBytes = std::size_t(Le16(parameter + 46)) * kBbtSectorSize;
    // At least one byte is allocated, so the pointer stays usable when the record gives 0 sectors.
    d.m_BbtMap = std::make_unique<uint8_t[]>(mapBytes == 0 ? 1 : mapBytes);
    d.m_BbtMapSize = mapBytes;
    std::memset(d.m_BbtMap.get(), 0xFF, mapBytes);
    // One byte per block, plane and CE, computed in 64 bits: 1024 blocks per plane, 4 CEs and 2
    // planes need 8192 bytes. This must be compared with the buffer before the memset below, which
    // clears exactly that many bytes and leaves the rest at 0xFF.
    const uint64_t needed = uint64_t(d.m_BlocksPerPlane) * uint64_t(std::max(d.m_CENumber, 0)) * d.m_PlaneNumber;
    if (needed > mapBytes) {
        FreeMap(d);
        return job.FailedReported("F_D01", "BBT Info BBTSize error!!!");
    }
    std::memset(d.m_BbtMap.get(), 0, std::size_t(needed));
    const std::span<uint8_t> map(d.m_BbtMap.get(), mapBytes);
    d.LoadBbtTextFile(path, map, parameter);
    // WriteBbt returns the table's checksum here, and both read-backs below are compared with it.
    uint16_t written = 0;
    // A write that failed is a failure even where the read-back cannot tell.
    if (!d.WriteBbt(d.m_BbtMap.get(), mpInfo, parameter, &written, 0)) {
        FreeMap(d);
        return job.Failed();
    }
    uint16_t rdtSum = 0;
    if (d.ReadRdtInfo(mpInfo, &rdtSum)) {
        if (rdtSum != written) {
            FreeMap(d);
            return job.FailedReported("F_D01", "BBT Info check sum is not match!!!");
        }
        // mpInfo now holds the record read back from the drive. If it has the dynamic-CE bit, its
        // map must be in force before ReadBbt reads the table again.
        if (Le16(mpInfo + 12) & 0x0002) {
            d.m_CEMap = Le16(mpInfo + 19);
            d.SetCEMap(0, 1);
        }
    }
    uint16_t mapSum = 0;
    const bool readBack = d.ReadBbt(parameter, &mapSum);
    FreeMap(d);
    if (readBack && mapSum != written)
        return job.FailedReported("F_D01", "BBT check sum is not match!!!");
    Show(job, context, path);
    return job.Pass(kPassText);
}

bool WriteSotBbtJob(PageJob& job, const BbtJobContext& context)
{
    CSsdDevice& d = job.Device();
    if (!RunFront(job, Front::Write))
        return false;
    const std::string path = AskOpen(context, "(*.sot)|*.sot||");
    // An empty path passes this test on purpose of the condition and is reported by the failed
    // load below.
    if (!path.empty() && path.find("sot") == std::string::npos) {
        job.Status("File error, not '*.sot' file!!");
        return false;
    }
    std::string content;
    if (!ReadWhole(path, content))
        return job.FailedReported("S_xMA", qp::Format("Load BBT File: %s failed!!!", path.c_str()));
    d.GetSystemInfo();
    uint8_t parameter[kRecord] = {};
    // Only the parameter record is wanted, so the map is released at once. If the record stays all
    // zero, its modulus at byte 40 is 0 and PlanSotWrites refuses the first CE it does not skip.
    d.ReadBbt(parameter, nullptr);
    FreeMap(d);
    SotDrive drive;
    drive.ceMap = d.m_CEMap;
    drive.addressMode = d.m_ChannelCount;
    drive.dieCount = d.m_DiePerFlash;
    drive.cePositionFlag = d.m_SparseCeNumbering != 0;
    drive.ceMask = d.m_CePresentMask;
    drive.blocksPerCe = d.m_BlocksPerCE;
    const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    // Every slice and target is worked out before the first write.
    const SotPlan plan = PlanSotWrites(file, parameter, drive);
    if (plan.refusal != SotRefusal::None) {
        // The texts are indexed by the numeric value of SotRefusal, so a new reason needs its text
        // at the matching place.
        static const char* const kWhy[] = {"", "the file ends before its slice", "no target address",
                                           "CE-address modulus 0", "dies per group 0", "die-group step divisor 0"};
        d.AddReportLine(qp::Format("CE %u: %s", plan.refusedCe, kWhy[static_cast<int>(plan.refusal)]), 1);
        return job.FailedReported("F_x50", "Write Bad Table fail!!");
    }
    // The plan cut its slices with the same block count, so each slice holds exactly this many
    // sectors.
    const uint32_t sectors = SotSectorsPerCe(d.m_BlocksPerCE);
    // The first failed write ends the job; slices written before it are not taken back.
    for (const SotWrite& write : plan.writes) {
        if (!d.Write3rdBbtRaw(write.slice.data(), sectors, write.target))
            return job.Failed("F_x50", "Write Bad Table fail!!");
    }
    Show(job, context, path);
    return job.Pass(kPassText);
}

}  // namespace results
