// The record crosses a shared-library boundary: check the bytes land where the
// other side reads them, not just that the compiler agrees with itself.
#include "portmap/RootDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::uint32_t ReadLe32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

TEST(RootDeviceLayout, FieldsLandAtTheirByteOffsets) {
  std::vector<unsigned char> raw(sizeof(ROOT_Device), 0);
  auto* rec = reinterpret_cast<ROOT_Device*>(raw.data());
  rec->LogEnable = 0x5A;
  rec->TotalPort = 0x01020304u;
  rec->TotalMapping = -2;
  rec->TotalLinked = 0x11223344;
  rec->Port[0].IsMassStorage = 1;
  rec->Port[1].IsHub = 1;
  std::strcpy(rec->Port[1].NodeName, "1302");
  std::strcpy(rec->Port[127].SymbolicLink, "/dev/sdz");
  std::strcpy(rec->Mapping[0].NodeName, "13");
  std::strcpy(rec->Mapping[127].SymbolicLink, "NULL");

  EXPECT_EQ(raw[2], 0x5A);
  EXPECT_EQ(ReadLe32(&raw[4]), 0x01020304u);
  EXPECT_EQ(ReadLe32(&raw[8]), 0xFFFFFFFEu);
  EXPECT_EQ(ReadLe32(&raw[12]), 0x11223344u);
  EXPECT_EQ(raw[16], 1);
  EXPECT_EQ(raw[16 + 522 + 1], 1);
  EXPECT_EQ(std::memcmp(&raw[16 + 522 + 2], "1302", 5), 0);
  EXPECT_EQ(std::memcmp(&raw[16 + 127 * 522 + 262], "/dev/sdz", 9), 0);
  EXPECT_EQ(std::memcmp(&raw[66832], "13", 3), 0);
  EXPECT_EQ(std::memcmp(&raw[66832 + 127 * 520 + 260], "NULL", 5), 0);
  // The last byte of the record is the last byte of the last mapping link.
  EXPECT_EQ(66832 + 128 * 520, 133392);
  EXPECT_EQ(sizeof(ROOT_Device), 133392u);
}

}  // namespace
