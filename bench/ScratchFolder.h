#pragma once
// One scratch folder per bench program, made on first use and removed at exit.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace qbench {

inline const std::filesystem::path& ScratchFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] { std::filesystem::remove_all(ScratchFolder()); });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

}  // namespace qbench
