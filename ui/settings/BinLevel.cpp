/*
 * Keeps nine capacity bins in step between the page's controls and the parameter file. Activation
 * publishes the file paths, fills the controls from the file and saves them straight back; if Bin1
 * is stored as "0", the attached drive is asked for a proposal first. Pressing Save checks the
 * bins against the drive's size and against each other, writes them in one transaction and loads
 * them again. The controls themselves hold the state between these steps, so the load has to fill
 * them before a save can write them.
 */
#include "ui/settings/BinLevel.h"

#include <cstdlib>

#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/FileReplace.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Text.h"
#include "transport/TransportMode.h"

using production::ControlKind;
using production::PageRect;

namespace settings {

namespace {

constexpr const char* kSection = "Options";
constexpr const char* kParamPath = ".\\param.ini";
constexpr const char* kParamFdbPath = ".\\paramFDB.ini";

// Bin numbers start at 1 here and in the control ids, while arrays and the proposal start at 0,
// hence the "bin - 1" in the callers.
std::string BinKey(int bin) { return qp::Format("SetBin%dCap", bin); }

// One object serves one operation. The device exists only once ReadSize has got past the path
// check; until then both getters answer 0. A failed ReadSize may still leave a device behind, so
// callers go by its result before they use the size.
class DeviceBinProbe : public BinDriveProbe {
public:
    bool ReadSize() override
    {
        // A slot without a path would open nothing usable; do not try.
        if (DrivePathText(1).empty())
            return false;
        m_pDevice = std::make_unique<CSsdDevice>(1, 11, std::string(), uint8_t{0});
        m_pDevice->m_ProductionRun = 1;
        return m_pDevice->GetSystemInfo();
    }
    uint32_t SizeGb() const override { return m_pDevice ? m_pDevice->m_PhysicalSize / 1024 : 0; }
    uint8_t MaxBadPercentForSize(uint32_t capacityGb) override
    {
        return m_pDevice ? m_pDevice->GetMaxBadPercentForSize(capacityGb) : 0;
    }

private:
    std::unique_ptr<CSsdDevice> m_pDevice;
};

}  // namespace

const std::vector<int>& BinCapacityList()
{
    // The order is the order on screen, and a combo's selection is an index into it. "0" has to
    // stay last, because the constructor and the load select the last entry to mean an unused bin.
    static const std::vector<int> list = {1024, 1000, 960, 896, 840, 768, 750, 720, 640, 600, 512, 500, 480, 448,
                                          420,  384,  360, 320, 300, 256, 240, 220, 192, 180, 160, 128, 120, 110,
                                          100,  90,   64,  60,  44,  32,  30,  28,  24,  20,  16,  8,   0};
    return list;
}

const std::vector<int>& BinProposalCandidates()
{
    // Has to stay in falling order: ProposeBins appends in this order, and CheckBinOrder accepts
    // falling capacities only. Each value is also in BinCapacityList, so a combo can select it.
    static const std::vector<int> list = {1024, 960, 896, 840, 720, 600, 480, 420, 384, 360, 320, 300,
                                          240,  220, 180, 120, 90,  60,  44,  30,  20,  16,  8};
    return list;
}

int BinCapacityIndex(std::string_view text)
{
    // The comparison is by text, not by number: "480" gives 12, while "0480" or "480 " gives -1.
    // Callers trim first.
    const auto& list = BinCapacityList();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (text == std::to_string(list[i]))
            return static_cast<int>(i);
    return -1;
}

// With 512 GB and a non-zero percentage throughout, the result is 512, 480, 420, 384, 360, 320,
// 300, 240, 220, and the limit of nine ends the loop. A small drive gives fewer entries.
std::vector<int> ProposeBins(uint32_t sizeGb, const std::function<uint8_t(uint32_t)>& maxBadPercent)
{
    std::vector<int> bins{static_cast<int>(sizeGb)};
    for (int candidate : BinProposalCandidates()) {
        if (bins.size() >= static_cast<std::size_t>(CPropertyPage_BinLevel::kBins))
            break;
        // Strictly below the size, so the first entry is not repeated. The size test comes first
        // and spares the drive a question about capacities it cannot hold.
        if (static_cast<uint32_t>(candidate) < sizeGb && maxBadPercent(static_cast<uint32_t>(candidate)) != 0)
            bins.push_back(candidate);
    }
    return bins;
}

std::string CheckBinOrder(const std::array<int, 9>& bins)
{
    for (int i = 1; i <= 8; ++i) {
        const int next = bins[static_cast<std::size_t>(i)];
        // Equal neighbours are refused too. 512, 256, 0, 0 passes; 512, 0, 256 fails at Bin3,
        // because 256 >= 0, which is how a gap of zero is caught. Nine zeros pass.
        if (next != 0 && next >= bins[static_cast<std::size_t>(i - 1)])
            return qp::Format("Error : Bin%d Capacity > Bin%d Capacity!", i + 1, i);
    }
    return {};
}

std::unique_ptr<BinDriveProbe> MakeDeviceBinProbe() { return std::make_unique<DeviceBinProbe>(); }

// ---- the page

CPropertyPage_BinLevel::CPropertyPage_BinLevel() : EditorPage(342)
{
    AddControl(kShowGroup, ControlKind::GroupBox, "Show Bin Level", {});
    AddControl(kSettingGroup, ControlKind::GroupBox, "Bin Level Setting", {});
    AddControl(kButtonGroup, ControlKind::GroupBox, "", {});
    AddControl(kEnable, ControlKind::CheckBox, "Enable", {});
    AddControl(kCapacityLabel, ControlKind::CentredLabel, "Capacity", {});
    for (int bin = 1; bin <= kBins; ++bin) {
        AddControl(BinLabel(bin), ControlKind::CentredLabel, qp::Format("Bin%d", bin), {});
        production::PageControl& combo = AddControl(BinCombo(bin), ControlKind::DropList, "", {});
        combo.dropHeight = 200;
        AddControl(GbLabel(bin), ControlKind::Label, "GB", {});
    }
    AddControl(kSave, ControlKind::PushButton, "Save", {});
    AddControl(kEdit, ControlKind::PushButton, "Edit", {});
    AddControl(kCancel, ControlKind::PushButton, "Cancel", {});
    for (int bin = 1; bin <= kBins; ++bin) {
        Control(BinCombo(bin)).items.clear();
        for (int capacity : BinCapacityList())
            Control(BinCombo(bin)).items.push_back(std::to_string(capacity));
        Control(BinCombo(bin)).selection = static_cast<int>(BinCapacityList().size()) - 1;
    }
    // Starts the page in viewing mode. It comes last because it sets the state of controls added
    // above.
    SetEditButtons(false, true);
}

void CPropertyPage_BinLevel::SetClientSize(int width, int height)
{
    m_Width = width;
    m_Height = height;
}

// Computes all positions from the stored client size, so SetClientSize has to come first. For 1000
// x 600 the panel is 400 wide and 344 high, and the settings group starts at x 110 with a width of
// 292.
void CPropertyPage_BinLevel::ArrangeControls()
{
    const int W = m_Width;
    const int H = m_Height;
    const bool small = H < 500 || W < 800;
    const int M = small ? 5 : 10;
    const int G = small ? 5 : 8;
    const int R = small ? 15 : 20;
    const int s = 2;
    const int row = R + 8;

    // Left panel: the "Show Bin Level" group.
    const int px = M, py = M;
    const int pw = W * 4 / 10;
    // Eleven row heights cover the group's top, the heading and the nine bins; the rest is margin.
    // With 28 per row this is 308 + 8 + 20 + 8 = 344.
    const int ph = 11 * row + 8 + 2 * M + 8;
    Control(kShowGroup).rect = PageRect{px, py, pw, ph};

    // "Enable" at its top left, the "Bin Level Setting" group over the rest.
    const int quarter = pw / 4;
    Control(kEnable).rect = PageRect{px + M, py + M + G + s, quarter - M - G, R};
    const int gx = px + quarter;
    const int gy = py + M + G;
    const int gw = pw - quarter - G;
    const int gh = ph - M - 2 * G;
    Control(kSettingGroup).rect = PageRect{gx, gy, gw, gh};

    // The heading and nine rows: label, list, "GB" of equal widths.
    const int inner = gw - 2 * M;
    // Two gaps separate three equal columns: (272 - 16) / 3 = 85, and the remainder of the
    // division stays unused at the right.
    const int cw = (inner - 2 * G) / 3;
    const int x0 = gx + M;
    const int x1 = x0 + cw + G;
    const int x2 = x1 + cw + G;
    const int top = gy + R + G;
    Control(kCapacityLabel).rect = PageRect{x1, top, cw, R};
    for (int bin = 1; bin <= kBins; ++bin) {
        // Row 0 is the "Capacity" heading, so Bin1 begins one row below it.
        const int y = top + bin * row;
        Control(BinLabel(bin)).rect = PageRect{x0, y, cw, R};
        Control(BinCombo(bin)).rect = PageRect{x1, y, cw, R};
        Control(GbLabel(bin)).rect = PageRect{x2, y, cw, R};
    }

    // Right of the panel: the buttons in their box.
    const int bx = px + pw + G;
    const int bw = pw / 5;
    const int bh = R + G + 3 * R + 2 * s + M;
    Control(kButtonGroup).rect = PageRect{bx, py, bw, bh};
    const int ids[] = {kSave, kEdit, kCancel};
    for (int i = 0; i < 3; ++i)
        Control(ids[i]).rect = PageRect{bx + M, py + R + G + i * (R + s), bw - 2 * M, R};
}

void CPropertyPage_BinLevel::OnInitDialog()
{
    ArrangeControls();
    Changed();
}

// The paths come first because the load reads ParamIniPath. The load's result is not needed here:
// the page is shown locked either way, with whatever the load put into the controls.
void CPropertyPage_BinLevel::OnSetActive()
{
    ParamIniPath.Set(kParamPath);
    ParamFdbIniPath.Set(kParamFdbPath);
    LoadBinSettings();
    EnableEditing(false);
    Changed();
}

void CPropertyPage_BinLevel::OnCommand(int id)
{
    switch (id) {
    // Edit and Cancel go to inherited handlers; the other two are handled in this class.
    case kEdit: OnBtnEdit(); break;
    case kSave: OnBtnSave(); break;
    case kCancel: OnBtnCancel(); break;
    case kEnable: OnChkEnable(); break;
    default: break;
    }
}

// Lets the bin rows follow the check box at once, without leaving the edit cycle.
void CPropertyPage_BinLevel::OnChkEnable()
{
    const bool on = Control(kEnable).checked;
    Control(kCapacityLabel).enabled = on;
    for (int bin = 1; bin <= kBins; ++bin) {
        Control(BinLabel(bin)).enabled = on;
        Control(BinCombo(bin)).enabled = on;
        Control(GbLabel(bin)).enabled = on;
    }
    Changed();
}

void CPropertyPage_BinLevel::EnableEditing(bool on)
{
    // The rows need both edit mode and a ticked box. Entering edit mode with the box clear leaves
    // them grey until OnChkEnable turns them on.
    const bool rows = on && Control(kEnable).checked;
    Control(kEnable).enabled = on;
    Control(kSettingGroup).enabled = on;
    Control(kCapacityLabel).enabled = rows;
    for (int bin = 1; bin <= kBins; ++bin) {
        Control(BinLabel(bin)).enabled = rows;
        Control(BinCombo(bin)).enabled = rows;
        Control(GbLabel(bin)).enabled = rows;
    }
    Control(kShowGroup).enabled = on;
    Control(kButtonGroup).enabled = on;
    Control(kSave).enabled = on;
    Control(kCancel).enabled = on;
}

void CPropertyPage_BinLevel::SetEditButtons(bool on, bool all)
{
    Control(kSave).enabled = on;
    Control(kCancel).enabled = on;
    // With `all` false just the two buttons change; the check box, groups and rows keep their
    // state.
    if (all)
        EnableEditing(on);
}

bool CPropertyPage_BinLevel::LoadBinSettings()
{
    const std::string file = ParamIniPath.Get();
    // A missing file does not end the load. The reads below go on with their defaults, and the "0"
    // for Bin1 then leads to the drive.
    if (!qp::FileExists(file))
        qp::ShowOperatorMessage("Cannot find Param File!!");

    Control(kEnable).checked = qp::IniReadInt(kSection, "ShowBinLevel", 0, file) == 1;
    const int last = static_cast<int>(BinCapacityList().size()) - 1;
    for (int bin = 1; bin <= kBins; ++bin) {
        production::PageControl& combo = Control(BinCombo(bin));
        // Rebuilding the list drops an extra item left by an earlier load. Selecting "0" in
        // advance means that a load stopped at Bin1 leaves all nine bins at 0.
        combo.items.clear();
        for (int capacity : BinCapacityList())
            combo.items.push_back(std::to_string(capacity));
        combo.selection = last;
    }

    std::vector<int> proposal;
    for (int bin = 1; bin <= kBins; ++bin) {
        std::string value = qp::Trim(qp::IniReadString(kSection, BinKey(bin), "0", 20, file));
        if (bin == 1 && value == "0") {
            // A running job owns the drive: showing the tab must not send
            // it commands. The load ends as when no drive answers.
            if (RunInProgress)
                return false;
            // The probe lives until the end of this block. ProposeBins calls the lambda before it
            // returns, so capturing the probe by reference holds, and the device object is gone
            // before the save below.
            std::unique_ptr<BinDriveProbe> probe = Probe ? Probe() : nullptr;
            if (!probe || !probe->ReadSize()) {
                qp::ShowOperatorMessage("Please scan first!");
                return false;
            }
            proposal = ProposeBins(probe->SizeGb(),
                                   [&probe](uint32_t gb) { return probe->MaxBadPercentForSize(gb); });
        }
        production::PageControl& combo = Control(BinCombo(bin));
        // A proposal overrides the stored values for as many bins as it has entries. If it is 30,
        // 20, 16, 8, Bin5 to Bin9 still take theirs from the file.
        const bool proposed = static_cast<std::size_t>(bin - 1) < proposal.size();
        if (proposed)
            value = std::to_string(proposal[static_cast<std::size_t>(bin - 1)]);
        const int index = BinCapacityIndex(value);
        if (index >= 0) {
            combo.selection = index;
        } else if (!proposed) {
            // A stored value the list cannot show (edited by hand) stays as
            // it is: shown as an extra item, written back unless changed.
            combo.items.push_back(value);
            combo.selection = static_cast<int>(combo.items.size()) - 1;
        }
    }

    std::string error;
    // A failed save is only traced here, since the operator did not ask for one; OnBtnSave shows
    // the same error in a message.
    if (!SaveBinSettings(error)) {
        DebugTrace("Bin Level: %s", error.c_str());
        return false;
    }
    return true;
}

bool CPropertyPage_BinLevel::SaveBinSettings(std::string& error)
{
    const std::string file = qp::Format("%sparam.ini", WorkDirPrefix.Get().c_str());
    ParamIniPath.Set(kParamPath);
    ParamFdbIniPath.Set(kParamFdbPath);
    qp::IniTransaction write(file);
    if (!write.IsOpen()) {
        error = qp::Format("%s not written: %s", file.c_str(), write.Error().c_str());
        return false;
    }
    bool staged = true;
    // With the box clear only the flag is written, so the capacities already in the file survive
    // switching the display off.
    if (!Control(kEnable).checked) {
        staged = write.WriteString(kSection, "ShowBinLevel", "0");
    } else {
        staged = write.WriteString(kSection, "ShowBinLevel", "1");
        for (int bin = 1; bin <= kBins && staged; ++bin)
            staged = write.WriteString(kSection, BinKey(bin), qp::Trim(Control(BinCombo(bin)).SelectedText()));
    }
    // The first failed write ends the loop above and skips the commit, so no half-filled set of
    // bins is put in place.
    if (!staged || !write.Commit()) {
        const std::string why = write.Error().empty() ? qp::LastFileError() : write.Error();
        error = qp::Format("%s not written: %s", file.c_str(), why.c_str());
        return false;
    }
    return true;
}

void CPropertyPage_BinLevel::OnBtnSave()
{
    std::array<int, 9> bins{};
    for (int bin = 1; bin <= kBins; ++bin)
        bins[static_cast<std::size_t>(bin - 1)] = std::atoi(Control(BinCombo(bin)).SelectedText().c_str());

    // The drive is needed only when the bins are in use; with the box clear the operator can save
    // without one.
    if (Control(kEnable).checked) {
        std::unique_ptr<BinDriveProbe> probe = Probe ? Probe() : nullptr;
        if (!probe || !probe->ReadSize()) {
            qp::ShowOperatorMessage("Please scan first!");
            return;
        }
        const uint32_t size = probe->SizeGb();
        // Releases the device object before any message waits for the operator, and before the
        // reload below, which may create a probe of its own.
        probe.reset();
        // Checking Bin1 is enough, as the order check holds the later bins below it. Both sides
        // are signed here, so the comparison does not turn unsigned.
        if (bins[0] > static_cast<int64_t>(size)) {
            qp::ShowOperatorMessage(qp::Format("Error : Bin1 Size(%d GB) > Device Size(%d GB)", bins[0],
                                               static_cast<int>(size)));
            return;
        }
    }
    const std::string order = CheckBinOrder(bins);
    if (!order.empty()) {
        qp::ShowOperatorMessage(order);
        return;
    }

    std::string error;
    if (!SaveBinSettings(error)) {
        // Nothing was written: the operator may try again.
        qp::ShowOperatorMessage(error);
        Changed();
        return;
    }
    SetEditButtons(false, true);
    EndEditing();
    // Shows what the file now holds. If Bin1 was saved as "0", this load asks the drive for a
    // proposal again.
    LoadBinSettings();
    SetEditButtons(false, true);
    Changed();
}

}  // namespace settings
