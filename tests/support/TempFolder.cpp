/*
 * Creates a uniquely named folder, makes it the current one and undoes both on destruction. The
 * current folder belongs to the whole process, so instances that overlap must nest, and threads
 * share the change.
 */
#include "tests/support/TempFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace qtest {

ScopedTempFolder::ScopedTempFolder() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
    std::filesystem::current_path(path_);
}

ScopedTempFolder::~ScopedTempFolder() {
    // The error_code overloads report failures here instead of throwing out of a destructor.
    // Leaving the folder comes before deleting it.
    std::error_code error;
    std::filesystem::current_path(previous_, error);
    std::filesystem::remove_all(path_, error);
}

void ScopedTempFolder::WriteFile(std::string_view relative, std::string_view content) const {
    const std::filesystem::path file = path_ / std::filesystem::path(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A file that cannot be opened reads as an empty string.
std::string ScopedTempFolder::ReadFile(std::string_view relative) const {
    std::ifstream in(path_ / std::filesystem::path(relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace qtest
