// The EraseAll procedure. Not built yet: the slot ends as a job with no procedure.
#include "flows/SlotTestJob.h"

bool CSlotTestJob::RunEraseAll() { return EndWithoutProcedure("Test Station error!"); }
