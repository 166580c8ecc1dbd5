/*
 * Decides whether a settings editor may start. PassEditLock looks at the INI flag first when asked
 * to, then lets the presence of the password file decide whether the dialog runs at all.
 * EditPasswordMatches reads the stored bytes through ReadTextModeBytes, compares them and wipes
 * its copy before it returns.
 */
#include "ui/production/EditLock.h"

#include <cstdio>
#include <memory>

#include "foundation/ProgramHelpers.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace production {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle OpenForReading(std::string_view programPath)
{
    return FileHandle(std::fopen(qp::MapPath(programPath).c_str(), "rb"));
}

}  // namespace

std::string ReadTextModeBytes(std::string_view programPath, std::size_t count, bool& opened)
{
    FileHandle file = OpenForReading(programPath);
    opened = file != nullptr;
    std::string out;
    if (!file)
        return out;
    int c = 0;
    // The size is tested first, so no byte is taken from the file once the limit is reached.
    while (out.size() < count && (c = std::fgetc(file.get())) != EOF) {
        if (c == 0x1A)
            break;
        if (c == '\r') {
            // A CR needs one byte of look-ahead: "a", CR, LF, "b" gives three characters, while a
            // CR before another byte stays and that byte is pushed back for the next round.
            const int next = std::fgetc(file.get());
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, file.get());
            }
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

bool SameSecret(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() > b.size() ? a.size() : b.size();
    // The length difference is recorded up front, because the zero padding below would make "a"
    // equal to "a" followed by a zero byte.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
        const unsigned cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
        diff |= ca ^ cb;
    }
    return diff == 0;
}

void WipeSecret(std::string& text)
{
    // Writing through volatile keeps the compiler from dropping stores to a text that is about to
    // be emptied.
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
    text.clear();
}

bool EditPasswordMatches(std::string_view typed)
{
    bool opened = false;
    std::string stored = ReadTextModeBytes(kPasswordFilePath, 9, opened);
    unsigned diff = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = 2 * i + 1;
        const unsigned s = at < stored.size() ? static_cast<unsigned char>(stored[at]) : 0u;
        const unsigned t = i < typed.size() ? static_cast<unsigned char>(typed[i]) : 0u;
        diff |= s ^ t;
    }
    WipeSecret(stored);
    return diff == 0;
}

bool IniLocked()
{
    return qp::Trim(qp::IniReadString("General Info", "LockIniFile", "", 260, kToolSettingPath)) == "1";
}

bool PassEditLock(bool checkLockFlag, const std::function<int()>& runEditPasswordDialog)
{
    if (checkLockFlag && IniLocked()) {
        qp::ShowOperatorMessage("INI is Locked!!");
        return false;
    }
    FileHandle held = OpenForReading(kPasswordFilePath);
    if (!held)
        return true;
    // An empty callback counts as 2, a silent refusal.
    const int result = runEditPasswordDialog ? runEditPasswordDialog() : 2;
    // Released before the message, so the file is not held while "Fail" is shown.
    held.reset();
    if (result == 1)
        qp::ShowOperatorMessage("Fail");
    return result == 0;
}

}  // namespace production
