#pragma once
// How a drive is reached, from the program-wide mode flags (UsbBridgeMode,
// SataPortMode, PortAtaPassThrough), and the default command time-outs of the
// current parameter file. Read at every command: the flags are set on the UI
// thread before any worker starts, and the parameter file may change between
// runs.
#include <cstdint>
#include <string>

enum class TransportMode {
    Tester,    // the drive sits in a SATA tester board, "\\.\PhysicalDrive<n>"
    Bridge,    // behind a USB-to-SATA bridge found by the port mapping
    SataPort,  // on a SATA port found by the port mapping
};

TransportMode CurrentTransportMode();

// PortAtaPassThrough[drive]: the drive answers ATA pass-through (SATA-port
// mode). Drive numbers outside the table read as false.
bool DriveUsesAtaPassThrough(int32_t driveNumber);

// The path text that opens the drive: "\\.\PhysicalDrive<n>" in tester mode,
// otherwise the symbolic link of port-mapping entry n-1 of the program's
// ROOT_Device record, read under the record's lock. Empty when there is none
// ("NULL" or out of range). A command object keeps the text it resolved for
// its own drive (CSsdCommand::BoundPath), so a mapping published while a job
// runs never moves that job's commands to another disk.
std::string DrivePathText(int32_t driveNumber);
// The symbolic link of port-mapping entry n-1, whatever the mode; empty when
// there is none ("NULL", or n outside the record's entries).
std::string MappedDriveLink(int32_t driveNumber);

// [General Info] "ScsiTimeOut" (default 30) and "ScsiTimeOutMax" (default 360)
// of the current parameter file, in seconds.
uint32_t DefaultTimeoutSeconds();
uint32_t MaxTimeoutSeconds();
