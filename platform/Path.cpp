/*
 * Turns program path texts into Linux paths by text work alone; it does not check that the result
 * exists or resolve "..". MapPath lets device texts through, turns backslashes into slashes, then
 * picks a base folder and joins the rest to it. The environment and the current directory are read
 * on each call that needs them, so a change to either affects later results.
 */
#include "platform/Path.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace qp {

bool IsDevicePath(std::string_view programPath) {
    return programPath.size() >= 4 && programPath[0] == '\\' && programPath[1] == '\\' &&
           (programPath[2] == '.' || programPath[2] == '?') && programPath[3] == '\\';
}

std::string WorkingFolder() {
    std::vector<char> buffer(512);
    // ERANGE means the buffer was too small, so it doubles and tries again; other errors fall back
    // to ".".
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return ".";
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

namespace {

std::string DriveRoot(char letter) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    const std::string variable = std::string("QUILLON_DRIVE_") + upper;
    if (const char* root = std::getenv(variable.c_str()); root != nullptr && *root != '\0') {
        std::string out(root);
        while (out.size() > 1 && out.back() == '/') out.pop_back();
        return out;
    }
    return WorkingFolder() + "/drive_" + lower;
}

std::string Join(std::string base, std::string_view rest) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) return base;
    if (base.empty() || base.back() != '/') base += '/';
    base += rest;
    return base;
}

}  // namespace

std::string MapPath(std::string_view programPath) {
    if (IsDevicePath(programPath)) return std::string(programPath);
    std::string path(programPath);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    const std::string_view view(path);
    if (view.size() >= 2 && std::isalpha(static_cast<unsigned char>(view[0])) && view[1] == ':') {
        // "C:\logs\a.ini" arrives here as "C:/logs/a.ini"; Join drops the slash after the colon
        // and appends "logs/a.ini" to the root of C. "C:a.ini" also maps to that root.
        return Join(DriveRoot(view[0]), view.substr(2));
    }
    if (!view.empty() && view.front() == '/') return path;
    if (view == ".") return WorkingFolder();
    if (view.starts_with("./")) return Join(WorkingFolder(), view.substr(2));
    return Join(WorkingFolder(), view);
}

}  // namespace qp
