/*
 * Reads and writes the numbers of the record in place, in one zeroed heap buffer of fixed size.
 * The accessors turn their indices into a byte offset with EarlyOffset or LaterOffset and go
 * through Get and Put, so the buffer can be handed out through Data() as it stands, with no
 * packing step.
 */
#include "badblock/BlockInfoRecord.h"

#include <cstring>

#include "foundation/Bytes.h"

namespace bbt {

BlockInfoRecord::BlockInfoRecord() : bytes_(new uint8_t[kSize]()) {}

void BlockInfoRecord::Clear() { std::memset(bytes_.get(), 0, kSize); }

void BlockInfoRecord::SetSignature(Form form) {
    uint8_t* p = bytes_.get() + kSignature;
    switch (form) {
    case Form::ProductionScan: std::memcpy(p, "SCA1", 4); break;
    case Form::CheckScan: std::memcpy(p, "SCA2", 4); break;
    case Form::Rdt: std::memcpy(p, "RDT", 3); break;  // byte 3 stays as it is (0)
    }
}

// Neither Get nor Put checks the offset, so indices must stay below 64, 16 and 4. Early count (1,
// 2, 3) is at 12 + 256 + 32 + 12 = 312.
uint32_t BlockInfoRecord::Get(std::size_t at) const { return bytes::LoadLe32(bytes_.get() + at); }
void BlockInfoRecord::Put(std::size_t at, uint32_t value) { bytes::StoreLe32(bytes_.get() + at, value); }

uint32_t BlockInfoRecord::Limit() const { return Get(kLimit); }
void BlockInfoRecord::SetLimit(uint32_t value) { Put(kLimit, value); }
uint32_t BlockInfoRecord::MaxAllBad() const { return Get(kMaxAllBad); }
void BlockInfoRecord::SetMaxAllBad(uint32_t value) { Put(kMaxAllBad, value); }

uint32_t BlockInfoRecord::EarlyBad(int ce, int second, int plane) const { return Get(EarlyOffset(ce, second, plane)); }
void BlockInfoRecord::SetEarlyBad(int ce, int second, int plane, uint32_t value) {
    Put(EarlyOffset(ce, second, plane), value);
}
// Reads, adds and writes back, so the record must be cleared before a new count; the sum wraps at
// 32 bits.
void BlockInfoRecord::AddEarlyBad(int ce, int second, int plane, uint32_t value) {
    Put(EarlyOffset(ce, second, plane), EarlyBad(ce, second, plane) + value);
}

uint32_t BlockInfoRecord::LaterBad(int ce, int second, int plane, int field) const {
    return Get(LaterOffset(ce, second, plane, field));
}
void BlockInfoRecord::SetLaterBad(int ce, int second, int plane, uint32_t value, int field) {
    Put(LaterOffset(ce, second, plane, field), value);
}
void BlockInfoRecord::AddLaterBad(int ce, int second, int plane, uint32_t value, int field) {
    Put(LaterOffset(ce, second, plane, field), LaterBad(ce, second, plane, field) + value);
}

uint16_t BlockInfoRecord::CeBitMap() const { return bytes::LoadLe16(bytes_.get() + kCeBitMap); }
void BlockInfoRecord::SetCeBitMap(uint16_t map) { bytes::StoreLe16(bytes_.get() + kCeBitMap, map); }

}  // namespace bbt
