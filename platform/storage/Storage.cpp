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

std::shared_ptr<Backend> InstalledBackend() {
    std::lock_guard lock(gBackendMutex);
    if (!gBackend) gBackend = std::make_shared<NoBackend>();
    return gBackend;
}

void InstallBackend(std::shared_ptr<Backend> backend) {
    std::lock_guard lock(gBackendMutex);
    gBackend = std::move(backend);
}

}  // namespace qp::storage
