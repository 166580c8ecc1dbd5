/*
 * Guards the process-wide backend pointer with a mutex and derives command block lengths from the
 * opcode.
 */
#include "platform/storage/Storage.h"

#include <mutex>

namespace qp::storage {
namespace {

class NoBackend final : public Backend {
public:
    std::string Name() const override { return "none"; }
    std::unique_ptr<Drive> Open(std::string_view, uint32_t& osError) override {
        osError = kErrorFileNotFound;
        return nullptr;
    }
};

std::mutex gBackendMutex;
std::shared_ptr<Backend> gBackend;

}  // namespace

uint8_t CdbLengthOf(const uint8_t* cdb) {
    // Must precede the group switch: 08h is in group 0 and would yield 6.
    if (cdb[0] == 0x08 && cdb[1] == 0xF2) return 16;  // a tester board's controller block
    // The top three bits are the group: 28h gives 1, so 10 bytes; A1h gives 5, so 12.
    switch (cdb[0] >> 5) {
    case 0: return 6;
    case 1:
    case 2: return 10;
    case 4: return 16;
    case 5: return 12;
    default: return 16;  // variable-length and vendor-specific groups
    }
}

std::shared_ptr<Backend> InstalledBackend() {
    std::lock_guard lock(gBackendMutex);
    if (!gBackend) gBackend = std::make_shared<NoBackend>();
    return gBackend;
}

void InstallBackend(std::shared_ptr<Backend> backend) {
    std::lock_guard lock(gBackendMutex);
    // Installing null makes the next InstalledBackend call create a NoBackend.
    gBackend = std::move(backend);
}

}  // namespace qp::storage
