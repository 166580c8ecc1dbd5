#pragma once
// CPropertyPage_BinLevel's rules (dialog 342, tab "Set BinLevel"), without a
// display: the nine capacity bins of section "Options" of the parameter file
// ("SetBin1Cap".."SetBin9Cap", ShowBinLevel), the proposal from the attached
// drive when Bin1 is stored as "0", Save's checks and the edit cycle.
//
// The bins are read from ParamIniPath and written to "<WorkDirPrefix>param.ini"
// in one transaction. Every activation ends its load with a save, so a page
// that is only looked at writes its file (the proposal lands there too).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/settings/EditorPage.h"

namespace settings {

// The 41 capacities (GB) of every Bin list, in list order; "0" last.
const std::vector<int>& BinCapacityList();
// The 23 capacities a proposal may hold below the drive's size, in order.
const std::vector<int>& BinProposalCandidates();

// The position of `text` in the capacity list (exact text), -1 when absent.
int BinCapacityIndex(std::string_view text);

// The proposal for a drive of `sizeGb`: the size itself, then each candidate
// below it for which `maxBadPercent` answers non-zero; nine at most.
std::vector<int> ProposeBins(uint32_t sizeGb, const std::function<uint8_t(uint32_t)>& maxBadPercent);

// Save's order check: "" when the non-zero bins fall strictly from Bin1 on and
// a 0 is followed by zeros only, else the message for the first pair out of
// order.
std::string CheckBinOrder(const std::array<int, 9>& bins);

// The attached drive as the page asks it (the device object of one probe).
class BinDriveProbe {
public:
    virtual ~BinDriveProbe() = default;
    // Reads the drive's system information; false when no drive answered.
    virtual bool ReadSize() = 0;
    // Capacity in MB / 1024, rounded down (after ReadSize).
    virtual uint32_t SizeGb() const = 0;
    // The largest bad-block percentage the auto-capacity settings allow for
    // `capacityGb` (0: none).
    virtual uint8_t MaxBadPercentForSize(uint32_t capacityGb) = 0;
};
using BinDriveProbeFactory = std::function<std::unique_ptr<BinDriveProbe>()>;

// The probe of the program: drive index 1 through the interface device object
// in mode 11 (production flag). A drive index without a path (a bridge slot
// not mapped) answers false without opening anything.
std::unique_ptr<BinDriveProbe> MakeDeviceBinProbe();

class CPropertyPage_BinLevel : public EditorPage {
public:
    enum ControlId : int {
        kBin1 = 1519,           // ..1527
        kEnable = 1945,
        kShowGroup = 1935,
        kSettingGroup = 1972,
        kButtonGroup = 1773,
        kCapacityLabel = 1771,
        kBinLabel1 = 1973,      // 1973, 1975, .. 1989
        kGbLabel1 = 1974,       // 1974, 1976, .. 1990
        kSave = 1504,
        kEdit = 1507,
        kCancel = 1508,
    };
    static constexpr int kBins = 9;
    static int BinCombo(int bin) { return kBin1 + bin - 1; }
    static int BinLabel(int bin) { return kBinLabel1 + 2 * (bin - 1); }
    static int GbLabel(int bin) { return kGbLabel1 + 2 * (bin - 1); }

    CPropertyPage_BinLevel();

    // The drive probe (the device object of one operation); tests give a fake.
    BinDriveProbeFactory Probe = MakeDeviceBinProbe;
    // The page's client rectangle; ArrangeControls lays out inside it.
    void SetClientSize(int width, int height);
    void ArrangeControls();

    void OnInitDialog() override;
    void OnSetActive() override;
    void OnCommand(int id) override;

    void OnBtnSave();
    void OnChkEnable();
    void EnableEditing(bool on) override;
    void SetEditButtons(bool on, bool all);
    // Fills the page from ParamIniPath (proposing when Bin1 is "0") and ends
    // with SaveBinSettings. False when the load stopped (no drive) or its
    // save failed.
    bool LoadBinSettings();
    // Writes the page's bins; false (with `error` set) when the file was not
    // written.
    bool SaveBinSettings(std::string& error);

private:
    int m_Width = 0;
    int m_Height = 0;
};

}  // namespace settings
