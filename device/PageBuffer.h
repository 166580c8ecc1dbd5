#pragma once
// A page-aligned I/O buffer, reserved and committed in one piece for the life
// of its owner, so that transfers need no allocation during a run.
//
// Allocation can fail (a 2 MB mapping on a starved machine). A failed buffer
// is empty (Data() is null) and says so; its user turns that into a step
// failure instead of touching a null pointer later.
#include <atomic>
#include <cstddef>
#include <cstdint>

class PageBuffer {
public:
    PageBuffer() = default;
    explicit PageBuffer(std::size_t size);
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    uint8_t* Data() const { return m_Data; }
    std::size_t Size() const { return m_Data ? m_Size : 0; }
    explicit operator bool() const { return m_Data != nullptr; }

    // Makes the next `count` allocations fail, as a starved system would.
    static void FailNextAllocationsForTesting(int count);

private:
    void Release();

    uint8_t* m_Data = nullptr;
    std::size_t m_Size = 0;
};
