// Which station procedure a job runs, by its mode, the station index and
// [Options] "OnlyDoISP". The first row that matches decides.
#include <array>

#include "flows/SlotTestJob.h"
#include "foundation/Station.h"

namespace {

// A wildcard for the station column only; a row's mode must be equal to the job's.
inline constexpr int32_t kAnyStation = -1;
enum class IspOnly { Any, Set, Clear };

struct DispatchRow {
    int32_t mode;
    int32_t station;
    IspOnly onlyDoIsp;
    // The pointed-to members are virtual, so calling through the pointer runs a derived job's
    // override.
    CSlotTestJob::Procedure procedure;
};

constexpr int32_t S(Station station) { return static_cast<int32_t>(station); }

// Within a mode, rows naming a station must precede the kAnyStation rows, which would otherwise
// take their jobs. Mode 1 at EraseAll with OnlyDoISP 1 therefore still erases, while at MP it
// falls through to RunUpgradeFWOnly.
const std::array<DispatchRow, 13> kDispatch{{
    {1, S(Station::EraseAll), IspOnly::Any, &CSlotTestJob::RunEraseAll},
    {1, S(Station::RDT), IspOnly::Any, &CSlotTestJob::RunRDTPretest},
    {1, S(Station::RDTResult), IspOnly::Any, &CSlotTestJob::RunRDTPretest},
    {1, S(Station::ReRDT), IspOnly::Any, &CSlotTestJob::RunRDTPretest},
    {1, S(Station::SortRDT), IspOnly::Any, &CSlotTestJob::RunRDTPretest},
    {1, kAnyStation, IspOnly::Set, &CSlotTestJob::RunUpgradeFWOnly},
    {1, kAnyStation, IspOnly::Clear, &CSlotTestJob::RunMP},
    {4, S(Station::RDTResult), IspOnly::Any, &CSlotTestJob::Run0MBCheck},
    {4, S(Station::UpdateFW), IspOnly::Any, &CSlotTestJob::RunUpdateFW},
    {4, S(Station::ScanBB), IspOnly::Any, &CSlotTestJob::RunScanBB},
    {4, S(Station::RMADBG), IspOnly::Any, &CSlotTestJob::RunRMADebugInfo},
    {4, kAnyStation, IspOnly::Any, &CSlotTestJob::RunQC},
    {10, S(Station::RDTResult), IspOnly::Any, &CSlotTestJob::RunRDTResult},
}};

bool Matches(const DispatchRow& row, int32_t mode, int32_t station, int32_t onlyDoIsp) {
    if (row.mode != mode) return false;
    if (row.station != kAnyStation && row.station != station) return false;
    switch (row.onlyDoIsp) {
        // Any nonzero setting counts as set, so Set and Clear together cover every value.
        case IspOnly::Set: return onlyDoIsp != 0;
        case IspOnly::Clear: return onlyDoIsp == 0;
        case IspOnly::Any: break;
    }
    return true;
}

}  // namespace

CSlotTestJob::Procedure CSlotTestJob::SelectProcedure(int32_t mode, int32_t station, int32_t onlyDoIsp) {
    for (const auto& row : kDispatch) {
        if (Matches(row, mode, station, onlyDoIsp)) return row.procedure;
    }
    // Reached for a mode without rows, such as 2, or mode 10 away from RDTResult; Dispatch then
    // ends the job as not run. Modes 1 and 4 always match a wildcard row.
    return nullptr;
}
