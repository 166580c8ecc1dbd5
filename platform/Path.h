#pragma once
// Path texts keep the form the settings and reports use (".\param.ini",
// "C:\MP_SSD_NODE\AutoMapping.ini", "\\.\PhysicalDrive3"). They are turned
// into Linux paths here and nowhere else, at the moment a file is opened.
#include <string>
#include <string_view>

namespace qp {

// Maps a program path text onto the file system:
//   "\" -> "/", a leading ".\" (or ".") -> the working folder,
//   "X:\rest" -> $QUILLON_DRIVE_X/rest (default <working folder>/drive_x/rest),
//   a relative path stays relative to the working folder.
// Device texts ("\\.\...") are not file paths and are returned unchanged.
std::string MapPath(std::string_view programPath);

// The working folder (the process's current directory at the time of the call).
std::string WorkingFolder();

// True when the text names a device rather than a file ("\\.\PhysicalDrive0").
bool IsDevicePath(std::string_view programPath);

}  // namespace qp
