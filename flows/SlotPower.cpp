// The tester calls of the job's run: card detect and power-off.
#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"

// The tester's card-detect and power steps are not in the device object yet:
// until they are, no drive is ever detected and nothing is powered off.
int32_t CSlotTestJob::DetectCard() { return 0; }

void CSlotTestJob::PowerOffSlot() {}
