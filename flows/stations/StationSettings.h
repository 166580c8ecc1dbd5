#pragma once
// The settings the station procedures read: the product's param.ini and
// paramFDB.ini (paths chosen at start-up) and the tool's own settings file.
// Texts are returned as read into a buffer of `size` characters (not trimmed).
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Ini.h"

namespace stations {

inline int32_t ParamInt(const char* section, const char* key, int32_t fallback) {
    return qp::IniReadInt(section, key, fallback, ParamIniPath.Get());
}
inline std::string ParamText(const char* section, const char* key, std::size_t size) {
    return qp::IniReadString(section, key, "", size, ParamIniPath.Get());
}
inline int32_t FdbInt(const char* section, const char* key, int32_t fallback) {
    return qp::IniReadInt(section, key, fallback, ParamFdbIniPath.Get());
}
inline std::string FdbText(const char* section, const char* key, std::size_t size) {
    return qp::IniReadString(section, key, "", size, ParamFdbIniPath.Get());
}
inline int32_t ToolInt(const char* section, const char* key, int32_t fallback) {
    return qp::IniReadInt(section, key, fallback, kToolSettingPath);
}
inline std::string ToolText(const char* section, const char* key, std::size_t size) {
    return qp::IniReadString(section, key, "", size, kToolSettingPath);
}

// The two sections most procedures read: param.ini [Options] and the tool's
// [General Info].
inline int32_t OptionInt(const char* key, int32_t fallback = 0) { return ParamInt("Options", key, fallback); }
inline std::string OptionText(const char* key, std::size_t size) { return ParamText("Options", key, size); }
inline int32_t GeneralInt(const char* key, int32_t fallback = 0) { return ToolInt("General Info", key, fallback); }

}  // namespace stations
