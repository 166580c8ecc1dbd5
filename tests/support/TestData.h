#pragma once
// The text of a fixture file in tests/data (QUILLON_TEST_DATA, set for every
// test executable); empty when the file is missing.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qtest {

inline std::string DataFile(const char* name) {
    std::ifstream in(std::filesystem::path(QUILLON_TEST_DATA) / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace qtest
