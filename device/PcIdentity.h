#pragma once
// The PC identity in the names of the per-port report files: the device
// writes the reports under it and the result pages and the production page
// look them up by it, so all of them take it from here.
#include <string>

// "MAC_Address" of [PC Info] in ".\PC_MAC_Address.txt", read into a 20-byte
// buffer (at most 19 characters) and trimmed; when that is empty, the
// computer name.
std::string ReportPcName();
