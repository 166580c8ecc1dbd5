/*
 * Copies, compares and frees SNMP object identifiers and variable bindings whose memory comes from
 * the C heap, and keeps a last error number for each thread.
 */
#include "foundation/util/Snmp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
thread_local uint32_t t_LastError = 0;
}

uint32_t SnmpGetLastError() { return t_LastError; }
void SnmpSetLastError(uint32_t error) { t_LastError = error; }

// The previous ids of the destination are overwritten without being freed. At least one element is
// requested, because calloc may return null for zero and an empty identifier would then look like
// a lack of memory.
int32_t SnmpOidCopy(SnmpOid* destination, const SnmpOid* source) {
    // calloc refuses a count whose byte size does not fit, instead of wrapping.
    auto* ids = static_cast<uint32_t*>(std::calloc(std::max<size_t>(source->count, 1), sizeof(uint32_t)));
    if (ids == nullptr) {
        SnmpSetLastError(1);
        destination->ids = nullptr;
        return 0;
    }
    if (source->count != 0) std::memcpy(ids, source->ids, size_t{source->count} * sizeof(uint32_t));
    destination->ids = ids;
    destination->count = source->count;
    return 1;
}

void SnmpOidFree(SnmpOid* identifier) {
    std::free(identifier->ids);
    identifier->ids = nullptr;
    identifier->count = 0;
}

int32_t SnmpOidCompareN(const SnmpOid* first, const SnmpOid* second, uint32_t n) {
    n = std::min({n, first->count, second->count});
    for (uint32_t i = 0; i < n; ++i)
        if (first->ids[i] != second->ids[i]) return static_cast<int32_t>(first->ids[i] - second->ids[i]);
    return 0;
}

void SnmpVarBindFree(SnmpVarBind* binding) {
    SnmpOidFree(&binding->name);
    switch (binding->value.type) {
        case kSnmpObjectId: SnmpOidFree(&binding->value.value.object); break;
        case kSnmpOctetString:
        case kSnmpSequence:
        case kSnmpIpAddress:
        case kSnmpOpaque:
            if (binding->value.value.string.allocated != 0) {
                std::free(binding->value.value.string.bytes);
                binding->value.value.string.bytes = nullptr;
                binding->value.value.string.allocated = 0;
            }
            break;
        default: break;
    }
    // With the type reset, a second call finds no value left to free.
    binding->value.type = kSnmpNull;
}
