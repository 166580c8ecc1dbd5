/*
 * Checks helpers for SNMP object identifiers and variable bindings: comparing, copying and
 * freeing. Most of the concern is ownership, since an identifier is a bare count and pointer, and
 * a binding's byte string carries a flag saying whether its bytes are to be freed. The free
 * functions also reset what they release, and the tests check those fields afterwards.
 */
#include "foundation/util/Snmp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// An identifier over a test-owned array (not to be freed).
struct Oid {
    explicit Oid(std::vector<uint32_t> parts) : ids(std::move(parts)) {
        oid.count = static_cast<uint32_t>(ids.size());
        // The pointer refers to this object's own vector, so an Oid must not be copied: the copy
        // would still point into the original's array.
        oid.ids = ids.data();
    }
    std::vector<uint32_t> ids;
    SnmpOid oid;
};

// The result is the difference at the first unequal place, so 9 against 7 gives 2 and not just a
// sign. Comparing stops at n or at the shorter identifier, whichever comes first. In the last case
// 0 - 0xFFFFFFFF wraps to 1 in 32 bits.
TEST(Snmp, CompareNLooksOnlyAtCommonPlaces) {
    const struct {
        std::vector<uint32_t> first, second;
        uint32_t n;
        int32_t expected;
    } cases[] = {
        {{1, 3, 6, 1}, {1, 3, 6, 1, 2}, 10, 0},
        {{1, 3, 6}, {1, 3, 7}, 10, -1},
        {{1, 3, 9}, {1, 3, 7}, 10, 2},
        {{1, 3, 9}, {1, 3, 7}, 2, 0},
        {{1, 3, 6}, {1, 3, 7}, 0, 0},
        {{0}, {0xFFFFFFFF}, 1, 1},  // the 32-bit difference
    };
    for (const auto& c : cases) {
        Oid a(c.first), b(c.second);
        EXPECT_EQ(SnmpOidCompareN(&a.oid, &b.oid, c.n), c.expected);
    }
}

TEST(Snmp, CopyDuplicatesAndFreeClears) {
    Oid source({1, 3, 6, 1, 4, 1});
    SnmpOid copy;
    ASSERT_EQ(SnmpOidCopy(&copy, &source.oid), 1);
    ASSERT_EQ(copy.count, 6u);
    // The copy must have an array of its own, or freeing it would hit the vector inside source.
    EXPECT_NE(copy.ids, source.oid.ids);
    EXPECT_EQ(std::memcmp(copy.ids, source.ids.data(), 6 * sizeof(uint32_t)), 0);
    SnmpOidFree(&copy);
    EXPECT_EQ(copy.ids, nullptr);
    EXPECT_EQ(copy.count, 0u);

    // An empty identifier copies successfully, and its copy can still be passed to the free
    // function.
    Oid empty({});
    ASSERT_EQ(SnmpOidCopy(&copy, &empty.oid), 1);
    EXPECT_EQ(copy.count, 0u);
    SnmpOidFree(&copy);
}

// Uses malloc because SnmpVarBindFree releases these arrays; memory from a vector could not be
// handed over.
uint32_t* AllocatedIds(std::vector<uint32_t> parts) {
    auto* ids = static_cast<uint32_t*>(std::malloc(parts.size() * sizeof(uint32_t)));
    std::memcpy(ids, parts.data(), parts.size() * sizeof(uint32_t));
    return ids;
}

TEST(Snmp, VarBindFreeReleasesWhatTheBindingOwns) {
    SnmpVarBind bind;
    bind.name = {3, AllocatedIds({1, 3, 6})};
    bind.value.type = kSnmpObjectId;
    bind.value.value.object = {2, AllocatedIds({1, 2})};
    SnmpVarBindFree(&bind);
    EXPECT_EQ(bind.name.ids, nullptr);
    EXPECT_EQ(bind.value.value.object.ids, nullptr);
    EXPECT_EQ(bind.value.type, kSnmpNull);

    for (uint8_t type : {kSnmpOctetString, kSnmpSequence, kSnmpIpAddress, kSnmpOpaque}) {
        SnmpVarBind owned;
        owned.value.type = type;
        // The final 1 marks the bytes as owned by the binding, while the 0 in the next test marks
        // them as borrowed.
        owned.value.value.string = {static_cast<uint8_t*>(std::malloc(4)), 4, 1};
        SnmpVarBindFree(&owned);  // the sanitizer build reports a leak if the bytes stay
        EXPECT_EQ(owned.value.type, kSnmpNull);
    }
}

TEST(Snmp, VarBindFreeLeavesBorrowedBytesAlone) {
    uint8_t bytes[4] = {1, 2, 3, 4};
    SnmpVarBind bind;
    bind.value.type = kSnmpOctetString;
    bind.value.value.string = {bytes, 4, 0};
    SnmpVarBindFree(&bind);
    EXPECT_EQ(bind.value.type, kSnmpNull);
    // The binding becomes null in type while its pointer stays, and the stack array, which must
    // never be freed, is unchanged.
    EXPECT_EQ(bind.value.value.string.bytes, bytes);
    EXPECT_EQ(bytes[3], 4);
}

}  // namespace
