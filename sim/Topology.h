#pragma once
// The world's USB and SATA port topology as a sysfs-like tree, the form the
// port-mapping library walks (QUILLON_SYSFS_ROOT points at the folder):
//
//   sys/bus/usb/devices/usb<B>/{version,maxchild}        one root hub per USB bus
//   sys/bus/usb/devices/<hub>/{bDeviceClass=09,maxchild} every hub on a bridge's port path
//   sys/bus/usb/devices/<dev>/{bDeviceClass,product}     a bridge whose drive is plugged in
//   sys/bus/usb/devices/<dev>/<dev>:1.0/{bInterfaceClass=08,bInterfaceProtocol=50}
//   .../<dev>:1.0/host<h>/target<h>:0:0/<h>:0:0:0/block/sd<x>/
//   sys/class/ata_port/ata<K>/port_no                    every SATA port of the world
//   sys/class/ata_port/ata<K>/device/host<h>/target<h>:0:0/<h>:0:0:0/{vendor,model,block/sd<x>/}
//
// A bridge's port path "B-p[.p...]" places it on bus B (the bus is USB 3 when
// its bridges say UsbSpeed 3, else USB 2) below the hubs its prefixes name.
// The SCSI host number of disk n is n + 2. Write the tree again after a plug
// or unplug (World::Generation tells whether anything moved).
#include <string>

#include "sim/World.h"

namespace sim {

// Replaces <folder>/sys with the world's current topology (folder: a native
// path). False with a message when the folder cannot be written or two
// bridges on one bus disagree about its generation.
bool WriteSysfsTree(const World& world, const std::string& folder, std::string& error);

// Checks a bridge port path ("2-1.4"); the message says what is wrong.
bool ValidUsbPortPath(const std::string& path, std::string& error);

}  // namespace sim
