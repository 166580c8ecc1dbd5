// The MP station procedure. Not built yet: the slot ends as a job with no procedure.
#include "flows/SlotTestJob.h"

bool CSlotTestJob::RunMP() { return EndWithoutProcedure("Test Station error!"); }
