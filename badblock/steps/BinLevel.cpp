// The drive's bin grades from a block-information record and its bin label
// from its size; the settings are read on every call.
#include "badblock/BinGrade.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/Station.h"
#include "platform/Format.h"
#include "platform/Ini.h"

namespace {

// Gathers settings from two ini files together with the drive's geometry and hands them to the
// grading helpers. GradeRdtBinLevel works from a block-information record, reports each line the
// grader returns and passes back its text. GetBinLabel works from a text and a size instead, and
// needs no record.
constexpr int32_t kRdtResultStation = 2;

}  // namespace

std::string CSsdDevice::GradeRdtBinLevel(const bbt::BlockInfoRecord& record) {
    const std::string param = ParamIniPath.Get();
    const std::string fdb = ParamFdbIniPath.Get();
    bbt::BinGradeInput in;
    in.ceMap = m_CEMap;
    in.sparseCeNumbering = m_SparseCeNumbering;
    in.cePresentMask = m_CePresentMask;
    in.blocksPerCe = m_BlocksPerCE;
    in.diesPerCe = m_DiePerFlash;
    in.planeCount = m_PlaneNumber;
    in.offset = uint32_t(qp::IniReadInt("Options", "MaxBBOffset", 0, param));
    // Plane-based limits need all three: the result station, a non-zero four-plane limit for bin
    // 1, and a drive with four planes. Otherwise the capacity settings are used.
    in.planeBins = m_TestStation == kRdtResultStation &&
                   qp::IniReadInt("Options", "RDTResult_4PBin1Percent", 0, fdb) != 0 && m_PlaneNumber == 4;
    // Setting names count bins from 1, the arrays from 0: "SetBin1Cap" goes to index 0.
    for (int k = 1; k <= bbt::kBinCount; ++k) {
        if (in.planeBins) {
            in.fourPlanePercent[k - 1] =
                uint32_t(qp::IniReadInt("Options", qp::Format("RDTResult_4PBin%dPercent", k), 0, fdb));
            in.twoPlanePercent[k - 1] =
                uint32_t(qp::IniReadInt("Options", qp::Format("RDTResult_2PBin%dPercent", k), 0, fdb));
        } else {
            const int32_t cap = qp::IniReadInt("Options", qp::Format("SetBin%dCap", k), 0, param);
            // A capacity of 0 means the bin is not set, so its limit keeps the default of the
            // input structure.
            if (cap != 0) in.capacityPercent[k - 1] = GetMaxBadPercentForSize(uint32_t(cap));
        }
    }
    for (int ce = 0; ce < 16; ++ce) in.ceLabels[ce] = GetFlashMapCE(ce);
    const bbt::BinGradeResult out = bbt::GradeBins(record, in);
    for (const std::string& line : out.lines) AddReportLine(line, 1);
    return out.text;
}

std::string CSsdDevice::GetBinLabel(const std::string& text, uint32_t sizeMB) {
    const std::string param = ParamIniPath.Get();
    // With the label switched off the result is empty, and the capacities are not read.
    if (qp::IniReadInt("Options", "ShowBinLevel", 0, param) == 0) return {};
    std::array<uint32_t, bbt::kBinCount> capacityGb{};
    for (int k = 1; k <= bbt::kBinCount; ++k)
        capacityGb[k - 1] = uint32_t(qp::IniReadInt("Options", qp::Format("SetBin%dCap", k), 0, param));
    return bbt::BinLabel(capacityGb, text, sizeMB);
}
