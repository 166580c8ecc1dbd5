// The firmware-only upgrade procedure. Not built yet: the slot ends as a job with no procedure.
#include "flows/SlotTestJob.h"

bool CSlotTestJob::RunUpgradeFWOnly() { return EndWithoutProcedure("Test Station error!"); }
