// The RMA debug-information procedure. Not built yet: the slot ends as a job with no procedure.
#include "flows/SlotTestJob.h"

bool CSlotTestJob::RunRMADebugInfo() { return EndWithoutProcedure("Test Station error!"); }
