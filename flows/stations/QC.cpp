// The QC procedure. Not built yet: the slot ends as a job with no procedure.
#include "flows/SlotTestJob.h"

bool CSlotTestJob::RunQC() { return EndWithoutProcedure("Test Station error!"); }
