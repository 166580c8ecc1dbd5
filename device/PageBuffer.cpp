/*
 * Owns one anonymous memory mapping from construction to destruction, with a null m_Data standing
 * for no mapping. Moves hand the pointer over and null the source, so Release unmaps it once. A
 * test counter can make construction fail on purpose.
 */
#include "device/PageBuffer.h"

#include <sys/mman.h>

#include <utility>

namespace {
std::atomic<int> g_failNext{0};

bool TakeInjectedFailure() {
    int pending = g_failNext.load();
    while (pending > 0) {
        // When the exchange fails it reloads pending, so threads racing for the last count cannot
        // take it below zero.
        if (g_failNext.compare_exchange_weak(pending, pending - 1)) return true;
    }
    return false;
}
}  // namespace

PageBuffer::PageBuffer(std::size_t size) : m_Size(size) {
    if (size == 0 || TakeInjectedFailure()) return;
    // A private anonymous mapping is page-aligned and committed on first touch,
    // as the reserve-and-commit pair of the original platform gives it.
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) m_Data = static_cast<uint8_t*>(mapped);
}

PageBuffer::~PageBuffer() { Release(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : m_Data(std::exchange(other.m_Data, nullptr)), m_Size(other.m_Size) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        // Unmaps with the old m_Size, so it must run before the members are overwritten.
        Release();
        m_Data = std::exchange(other.m_Data, nullptr);
        m_Size = other.m_Size;
    }
    return *this;
}

void PageBuffer::Release() {
    if (m_Data != nullptr) ::munmap(m_Data, m_Size);
    m_Data = nullptr;
}

void PageBuffer::FailNextAllocationsForTesting(int count) { g_failNext.store(count < 0 ? 0 : count); }
