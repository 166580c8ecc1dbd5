// Includes run one way: every source folder may include only the folders
// below it in the build order. The device object's steps live in
// firmware/steps and badblock/steps but belong to the device library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The library a project-relative path belongs to.
std::string UnitOf(const std::string& rel)
{
    if (rel.rfind("firmware/steps/", 0) == 0 || rel.rfind("badblock/steps/", 0) == 0)
        return "device";
    for (const char* nested : {"ui/production/", "ui/settings/", "ui/results/"})
        if (rel.rfind(nested, 0) == 0)
            return std::string(nested, std::string_view(nested).size() - 1);
    return rel.substr(0, rel.find('/'));
}

const std::map<std::string, std::set<std::string>>& AllowedIncludes()
{
    static const std::set<std::string> device = {"platform", "foundation", "transport", "portmap",
                                                 "firmware", "badblock", "device"};
    static const std::map<std::string, std::set<std::string>> table = [] {
        std::map<std::string, std::set<std::string>> t;
        t["platform"] = {"platform"};
        t["sim"] = {"platform", "sim"};
        t["portmap"] = {"portmap"};
        t["foundation"] = {"platform", "foundation"};
        t["firmware"] = {"platform", "foundation", "firmware"};
        t["badblock"] = {"platform", "foundation", "firmware", "badblock"};
        t["transport"] = {"platform", "foundation", "portmap", "transport"};
        t["device"] = device;
        t["flows"] = device;
        t["flows"].insert("flows");
        // The production page's rules: above the flows, below the window.
        t["ui/production"] = t["flows"];
        t["ui/production"].insert("ui/production");
        // The settings editors' and the result pages' rules: on the
        // production page's seams, below the window, not on each other.
        t["ui/settings"] = t["ui/production"];
        t["ui/settings"].insert("ui/settings");
        t["ui/results"] = t["ui/production"];
        t["ui/results"].insert("ui/results");
        t["ui"] = t["ui/production"];
        t["ui"].insert({"ui", "ui/settings", "ui/results"});
        t["app"] = t["ui"];
        t["app"].insert({"app", "sim"});
        return t;
    }();
    return table;
}

struct Violation {
    std::string file;
    std::string include;
};

std::vector<Violation> FindViolations(const fs::path& root)
{
    static const std::regex includeLine(R"(^\s*#\s*include\s*"([A-Za-z0-9_]+/[^"]*)\")");
    std::vector<Violation> found;
    for (const auto& [unit, allowed] : AllowedIncludes()) {
        const fs::path folder = root / unit;
        if (!fs::is_directory(folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c"))
                continue;
            const std::string rel = fs::relative(entry.path(), root).generic_string();
            // A nested unit (ui/production inside ui) is checked on its own pass.
            if (UnitOf(rel).rfind(unit + "/", 0) == 0)
                continue;
            const std::set<std::string>& rules = AllowedIncludes().at(UnitOf(rel));
            std::ifstream in(entry.path());
            std::string line;
            std::smatch m;
            while (std::getline(in, line)) {
                if (!std::regex_search(line, m, includeLine))
                    continue;
                const std::string target = m[1].str();
                // Only includes of project folders are ruled; system headers
                // such as "linux/..." name no folder of ours.
                if (!fs::is_directory(root / target.substr(0, target.find('/'))))
                    continue;
                if (!rules.count(UnitOf(target)))
                    found.push_back({rel, target});
            }
        }
    }
    return found;
}

TEST(IncludeDirection, EveryFolderIncludesOnlyWhatLiesBelowIt)
{
    const auto violations = FindViolations(QUILLON_SOURCE_DIR);
    for (const auto& v : violations)
        ADD_FAILURE() << v.file << " includes " << v.include;
}

// The page rules (production page, settings editors, result pages) are
// tested without a display: no Qt header may reach them.
TEST(IncludeDirection, PageRulesIncludeNoQt)
{
    static const std::regex qtInclude(R"(^\s*#\s*include\s*[<"](Q[A-Za-z]*|Qt[A-Za-z]*/)[^>"]*[>"])");
    for (const char* sub : {"production", "settings", "results"}) {
        const fs::path folder = fs::path(QUILLON_SOURCE_DIR) / "ui" / sub;
        ASSERT_TRUE(fs::is_directory(folder)) << sub;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line))
                if (std::regex_search(line, qtInclude))
                    ADD_FAILURE() << entry.path().generic_string() << ": " << line;
        }
    }
    EXPECT_EQ(UnitOf("ui/production/ProductionPage.h"), "ui/production");
    EXPECT_EQ(UnitOf("ui/settings/SnSetting.h"), "ui/settings");
    EXPECT_EQ(UnitOf("ui/results/ResultSort.h"), "ui/results");
    EXPECT_FALSE(AllowedIncludes().at("ui/production").count("ui"));
    EXPECT_TRUE(AllowedIncludes().at("ui").count("ui/production"));
    // The seams lie below both; the window above them.
    for (const char* unit : {"ui/settings", "ui/results"}) {
        EXPECT_TRUE(AllowedIncludes().at(unit).count("ui/production")) << unit;
        EXPECT_FALSE(AllowedIncludes().at(unit).count("ui")) << unit;
        EXPECT_FALSE(AllowedIncludes().at("ui/production").count(unit)) << unit;
        EXPECT_TRUE(AllowedIncludes().at("ui").count(unit)) << unit;
    }
    EXPECT_FALSE(AllowedIncludes().at("ui/settings").count("ui/results"));
    EXPECT_FALSE(AllowedIncludes().at("ui/results").count("ui/settings"));
}

TEST(IncludeDirection, StepFoldersBelongToTheDeviceLibrary)
{
    EXPECT_EQ(UnitOf("firmware/steps/FlashProgram.cpp"), "device");
    EXPECT_EQ(UnitOf("badblock/steps/ScanBadBlock.cpp"), "device");
    EXPECT_EQ(UnitOf("firmware/BinFile.cpp"), "firmware");
    // A drive-free firmware file must not reach up into the device steps.
    EXPECT_FALSE(AllowedIncludes().at("firmware").count(UnitOf("firmware/steps/X.h")));
    EXPECT_FALSE(AllowedIncludes().at("sim").count(UnitOf("device/SsdDevice.h")));
}

}  // namespace
