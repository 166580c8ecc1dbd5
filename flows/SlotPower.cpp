// The tester calls of the job's run: card detect and power-off.
#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"

int32_t CSlotTestJob::DetectCard() {
    // Two polls: the auto-run loop comes back every 200 ms anyway.
    return m_pDevice->CardDetect(2);
}

void CSlotTestJob::PowerOffSlot() {
    // The DEVSLP flag matters only at power-on; it is passed as the device expects it.
    m_pDevice->SetPower(0, false, 0, m_DevSlpControl);
}
