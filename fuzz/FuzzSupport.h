#pragma once
// Small helpers shared by the fuzz targets: a private scratch folder, whole
// file reads and writes, and a property check that aborts (so libFuzzer keeps
// the input) with a message saying which promise broke.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace qfuzz {

// A folder of this process's own under /tmp, made once.
inline const std::string& ScratchFolder() {
    static const std::string folder = [] {
        char name[] = "/tmp/quillon-fuzz-XXXXXX";
        if (::mkdtemp(name) == nullptr) std::abort();
        // Gone at a normal end (a replay of the seeds); a crash keeps it. The
        // name is kept in plain static storage: the string below is destroyed
        // before exit handlers registered ahead of it run.
        static char removeAtExit[sizeof name];
        std::memcpy(removeAtExit, name, sizeof name);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return std::string(name);
    }();
    return folder;
}

// Replaces the file by a new one (a new inode, so no cache can mistake it for
// the previous input's file).
inline void WriteFile(const std::string& path, std::string_view bytes) {
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put <= 0) std::abort();
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    ::close(fd);
}

inline std::string ReadFile(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return out;
}

[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
    const std::string text(detail);
    std::fprintf(stderr, "PROPERTY FAILED: %s %s\n", what, text.c_str());
    std::abort();
}

inline void Check(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) Fail(what, detail);
}

}  // namespace qfuzz
