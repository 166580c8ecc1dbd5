#pragma once
// Facts about the machine and the running program.
#include <cstdint>
#include <string>

namespace qp {

// Full path of the program file (Linux form).
std::string ModuleFileName();
// The program's folder (Linux form, no trailing separator): the folder set for
// testing, else $QUILLON_PROGRAM_FOLDER when set and not empty, else the folder
// of ModuleFileName(). Files kept beside the program (the block files) live
// below it, so tests and several station folders each get their own.
std::string ProgramFolder();
void SetProgramFolderForTesting(std::string folder);  // empty: back to the default

// The system default language as the platform's language identifier:
// 1028 (Chinese, traditional), 2052 (Chinese, simplified), 1033 otherwise.
// Taken from LC_ALL / LC_MESSAGES / LANG; tests override it.
uint16_t SystemDefaultLangId();
void SetSystemDefaultLangIdForTesting(uint16_t langId);  // 0 = back to the locale

// The computer name, cut to 15 characters as the platform gives it.
std::string ComputerName();

}  // namespace qp
