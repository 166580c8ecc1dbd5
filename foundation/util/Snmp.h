#pragma once
// SNMP record helpers: object identifiers and variable bindings in the layout
// of the SNMP management interface. Identifier arrays and allocated byte
// strings are owned by the record that holds them and freed with free().
#include <cstdint>

struct SnmpOid {
    uint32_t count = 0;        // number of sub-identifiers
    uint32_t* ids = nullptr;
};

struct SnmpOctets {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    uint32_t allocated = 0;    // non-zero: the bytes belong to the binding
};

// Value types by their BER tags.
enum : uint8_t {
    kSnmpInteger = 0x02,
    kSnmpOctetString = 0x04,
    kSnmpNull = 0x05,
    kSnmpObjectId = 0x06,
    kSnmpSequence = 0x30,
    kSnmpIpAddress = 0x40,
    kSnmpCounter32 = 0x41,
    kSnmpGauge32 = 0x42,
    kSnmpTimeTicks = 0x43,
    kSnmpOpaque = 0x44,
};

struct SnmpValue {
    uint8_t type = kSnmpNull;
    union {
        int32_t number;
        uint32_t unsignedNumber;
        SnmpOctets string;
        SnmpOid object;
    } value{};
};

struct SnmpVarBind {
    SnmpOid name;
    SnmpValue value;
};

// 1 copied; 0 out of memory (the destination's count unchanged, the thread's
// SNMP last error set to 1).
int32_t SnmpOidCopy(SnmpOid* destination, const SnmpOid* source);
void SnmpOidFree(SnmpOid* identifier);
// Compares the first n places (at most the shorter identifier); the first
// difference is returned as first[i] - second[i].
int32_t SnmpOidCompareN(const SnmpOid* first, const SnmpOid* second, uint32_t n);
void SnmpVarBindFree(SnmpVarBind* binding);

// The calling thread's last error of these helpers.
uint32_t SnmpGetLastError();
void SnmpSetLastError(uint32_t error);
