#include "portmap/CtrlDevice.h"
#include "portmap/SysfsTree.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using tallis::ControllerNodeName;
using tallis::NextNodeName;

// Walks ports 1..n of a root hub the way the port walk does.
std::vector<std::string> RootPortNames(const std::string& ctrl, int n) {
  std::vector<std::string> names;
  std::string name = ctrl;
  for (int i = 1; i <= n; ++i) names.push_back(name = NextNodeName(name, 0, i));
  return names;
}

TEST(NodeName, RootHubPortsGoHexThenTwoDigitsFromPort16) {
  const auto names = RootPortNames("1", 18);
  const std::vector<std::string> want = {"11", "12", "13", "14", "15", "16", "17", "18", "19",
                                         "1A", "1B", "1C", "1D", "1E", "1F", "110", "111", "112"};
  EXPECT_EQ(names, want);
}

struct Case {
  const char* before;
  int depth;
  int port;
  const char* after;
};

TEST(NodeName, RuleTable) {
  const Case cases[] = {
      {"1", 0, 3, "13"},       // first port of a root hub: append
      {"13", 0, 4, "14"},      // next root port: replace one digit
      {"1F", 0, 16, "110"},    // port 16 needs two digits
      {"1303", 1, 1, "1301"},  // hub on port 3: its ports replace the "03"
      {"1301", 1, 16, "1310"},
      {"130202", 2, 1, "130201"},  // hub below a hub
      {"1C012", 1, 1, "1C001"},    // hub on port 12: name "1C" + "0" + "12"
      {"1C0", 0, 13, "10D"},       // after that hub, port 13 reads "10D"
  };
  for (const Case& c : cases) EXPECT_EQ(NextNodeName(c.before, c.depth, c.port), c.after) << c.before;
}

TEST(NodeName, ControllersPastTheNinthStayUnique) {
  std::set<std::string> seen;
  for (int k = 0; k < tallis::USB_DEVICE_HCD_MAX; ++k) {
    const std::string ctrl = ControllerNodeName(k);
    ASSERT_EQ(ctrl.size(), 1u);
    for (const std::string& n : RootPortNames(ctrl, 20)) EXPECT_TRUE(seen.insert(n).second) << n;
  }
  EXPECT_EQ(ControllerNodeName(0), "1");
  EXPECT_EQ(ControllerNodeName(8), "9");
  EXPECT_EQ(ControllerNodeName(9), "A");
}

TEST(SysfsNames, SortOrderIsAStrictWeakOrderForAnyNames) {
  // std::sort may run off its range with an order that is not one; folder
  // names come from outside.
  const std::vector<std::string> names = {"a10", "a9", "a1x", "a", "a01", "a1", "b2", "", "9", "x99999999999", "usb2",
                                          "usb10", "usb", "ata3", "ata12", "6:0:0:0", "6:0:0:10", "6:0:1:0"};
  const auto less = tallis::LessByTrailingNumber;
  for (const auto& a : names) {
    EXPECT_FALSE(less(a, a)) << a;
    for (const auto& b : names)
      for (const auto& c : names) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c)) << a << " < " << b << " < " << c;
        }
      }
  }
  EXPECT_TRUE(less("usb2", "usb10"));
  EXPECT_TRUE(less("6:0:0:2", "6:0:0:10"));
}

TEST(MassStorageDescription, Table) {
  const std::pair<std::string, bool> cases[] = {
      {"USB Mass Storage Device", true},
      {"USB Mass Storage Device (2)", true},  // prefix rule
      {"USB Attached SCSI (UAS) Mass Storage Device", true},
      {"USB Attached SCSI (UAS) Mass Storage Device 2", false},  // exact rule
      {"USB Attached SCSI (UAS)Mass Storage Device", true},
      {"USB Attached SCSI (UAS) \xB4\xF3\xC8\xDD\xC1\xBF\xB4\xA2\xC9\xE8\xB1\xB8", true},
      {"USB Attached SCSI (UAS) \xB4\xF3\xC8", true},
      {"USB \xB4\xF3\xC8\xDD\xC1\xBF", true},
      {"USB \xB4\xEB\xBF\xEB\xB7\xAE \xC0\xFA\xC0\xE5", true},
      {"\xC7\xE0\xEF\xEE\xEC\xE8\xED\xE0\xFE\xF9\xE5\xE5 \xF3\xF1\xF2\xF0\xEE\xE9\xF1\xF2\xE2\xEE", true},
      {"USB Keyboard", false},
      {"", false},
      {"usb mass storage device", false},
  };
  for (const auto& [desc, want] : cases) EXPECT_EQ(tallis::IsMassStorageDescription(desc), want) << desc;
}

}  // namespace
