#pragma once
// Sets (or, with nullopt, unsets) an environment variable for the time of a
// test and restores the previous state afterwards.
#include <optional>
#include <string>

namespace qtest {

class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace qtest
