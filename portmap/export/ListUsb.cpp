// libtallis.so: disks behind USB ports.
#include "portmap/CtrlDevice.h"
#include "portmap/Tallis.h"

extern "C" void ListMvDevice(ROOT_Device* record) {
  tallis::ListMvDevice(record, tallis::PortBus::Usb, tallis::SysfsTree::FromEnvironment(), ".");
}
