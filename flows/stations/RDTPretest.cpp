// The RDT pre-test procedure. Not built yet: the slot ends as a job with no procedure.
#include "flows/SlotTestJob.h"

bool CSlotTestJob::RunRDTPretest() { return EndWithoutProcedure("Test Station error!"); }
