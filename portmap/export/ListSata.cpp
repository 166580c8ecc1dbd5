// libtallissata.so: disks on SATA ports.
#include "portmap/CtrlDevice.h"
#include "portmap/Tallis.h"

extern "C" void ListMvDevice(ROOT_Device* record) {
  tallis::ListMvDevice(record, tallis::PortBus::Sata, tallis::SysfsTree::FromEnvironment(), ".");
}
