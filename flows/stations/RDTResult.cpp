// The RDT result procedure. Not built yet: the slot ends as a job with no procedure.
#include "flows/SlotTestJob.h"

bool CSlotTestJob::RunRDTResult() { return EndWithoutProcedure("Test Station error!"); }
