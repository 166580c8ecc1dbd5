#pragma once
// The edit lock of the settings editors: the tool-wide lock flag
// ([General Info] "LockIniFile" of MPToolSetting.ini) and the edit password
// (Configuration\System\Password.cfg, present = asked). Both are read anew at
// every press. Passwords are compared without an early exit and are never
// logged, traced or shown; the copies read here are wiped after use.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace production {

inline constexpr const char* kPasswordFilePath = ".\\Configuration\\System\\Password.cfg";

// Up to `count` bytes of a file as a text-mode reader sees them: a CR LF pair
// reaches it as one LF, a 1Ah byte ends the data. `opened` tells whether the
// file could be opened for reading.
std::string ReadTextModeBytes(std::string_view programPath, std::size_t count, bool& opened);

// Equality of two secrets in a time that depends on their lengths only.
bool SameSecret(std::string_view a, std::string_view b);

// Overwrites a text that held a secret, then empties it.
void WipeSecret(std::string& text);

// The edit password check: the first four typed characters (missing ones
// count as 0) against bytes 1, 3, 5 and 7 of Password.cfg (bytes past its end
// count as 0), compared as byte values.
bool EditPasswordMatches(std::string_view typed);

// [General Info] "LockIniFile", trimmed, is "1".
bool IniLocked();

// The Edit pattern of the editors. With `checkLockFlag`, a locked tool shows
// "INI is Locked!!" and refuses. When Password.cfg opens, it is held open while
// `runEditPasswordDialog` runs: 1 shows "Fail" and refuses, 2 refuses silently,
// 0 passes. No Password.cfg: passes at once. True: editing may start.
bool PassEditLock(bool checkLockFlag, const std::function<int()>& runEditPasswordDialog);

}  // namespace production
