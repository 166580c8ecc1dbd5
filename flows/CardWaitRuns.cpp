// The card-wait runs of modes 6 to 9. Not built yet: the slot is left as it is.
#include "flows/SlotTestJob.h"

void CSlotTestJob::RunCardWait(int32_t /*slotNumber*/) {}
