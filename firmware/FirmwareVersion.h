#pragma once
// Version texts of the tool's settings turned into the numbers the drive's
// records carry: the T number of the build version and the five version
// bytes of the InfoBlock (ubAP_APVer).
#include <array>
#include <cstdint>
#include <string>

// The T number of a build version text ("V2.05_T12_X" gives 12): the text
// after the first "_T" up to the next "_", else after the first "(T" up to
// ")" (the whole tail when the separator does not follow); a mark at
// position 0 does not count. Searches are case-sensitive.
struct BuildTNumber {
    int value = 0;             // leading decimal number of `text` (0 when none)
    std::string text;          // the number text cut out of the version
    bool separated = false;    // the separator was found after the number text
};
BuildTNumber ParseBuildTNumber(const std::string& buildVersion);

// ubAP_APVer from the project name (MPToolSetting.ini MPVerProjectName), the
// build version (BuildVersion) and the MP BIN path (param.ini ISP_MPBINCode),
// each as read from its settings file: byte 0 project, stage and kind bits;
// bytes 1 and 2 the version digits after the first "V"; byte 3 the T number;
// byte 4 the number ending a "15002" file name (255 for other names).
std::array<uint8_t, 5> PackProjectVersion(const std::string& projectName, const std::string& buildVersion,
                                          const std::string& mpBinPath);
