// The ScanBB procedure. Not built yet: the slot ends as a job with no procedure.
#include "flows/SlotTestJob.h"

bool CSlotTestJob::RunScanBB() { return EndWithoutProcedure("Test Station error!"); }
