// The 0MB check procedure. Not built yet: the slot ends as a job with no procedure.
#include "flows/SlotTestJob.h"

bool CSlotTestJob::Run0MBCheck() { return EndWithoutProcedure("Test Station error!"); }
