// The Set Param page's control handlers, captions and SMART ID list.
#include "ui/settings/SetParam.h"

#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/FileReplace.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Text.h"
#include "ui/production/Captions.h"

namespace settings {

namespace {

// Both SmartIDArray and RDTLimit live in this section of the tool setting file. ApplyRdtLimitMode
// reads RDTLimit with its own literal of the same name, so a rename has to cover both places.
constexpr const char* kGeneralInfo = "General Info";

// Stations 1, 7 and 9 also share one branch in ApplyStationLayout, so a station added here needs a
// place there too.
bool RdtStation(int s) { return s == 1 || s == 7 || s == 9; }
bool MpStation(int s) { return s == 3 || s == 4 || s == 8; }

}  // namespace

// ---- captions

std::string CThirdPropertyPage::GetUIText(int id, int choice)
{
    // The key follows from the id, and the two special choices then replace it, so one control can
    // carry different captions at different stations.
    std::string key(SetParamCaptionKey(id));
    if (choice == kCaptionPcBurnInMark)
        key = "STR_CheckPCBurnInMark";
    else if (choice == kCaptionFixedSerialNum)
        key = "STR_FixedSerialNum";
    const std::string text = production::ReadCaption(kSetParamSection, key);
    // Id 0, or an id the page has no control for, only returns the text. The count test comes
    // first so that Control() is not asked for an id the page does not hold.
    if (id != 0 && Controls().count(id)) {
        production::PageControl& c = Control(id);
        c.text = text;
        c.textFromLanguage = true;
    }
    return text;
}

// ---- SMART IDs

void CThirdPropertyPage::LoadSmartIdArray()
{
    m_SmartIdArray =
        ParseSmartIdArray(qp::Trim(qp::IniReadString(kGeneralInfo, "SmartIDArray", "", 260, kToolSettingPath)));
}

// Searches the list in memory, not the file, so call LoadSmartIdArray first, as the two callers
// here do.
bool CThirdPropertyPage::HasSmartId(uint8_t id) const
{
    for (uint8_t held : m_SmartIdArray)
        if (held == id)
            return true;
    return false;
}

// Changes the list in memory and then writes the whole list back. If the write fails, the memory
// copy keeps the change and differs from the file until the next LoadSmartIdArray. Adding makes no
// duplicate check; UpdateSmartIdArray does that beforehand.
bool CThirdPropertyPage::SaveSmartIdArray(uint8_t id, bool add)
{
    if (add) {
        m_SmartIdArray.push_back(id);
    } else {
        // Takes out the first match only: C3, C5, C3 without C3 becomes C5, C3. The loop must stop
        // after erase, which invalidates the iterator. An id that is not held leaves the list as
        // it was, and it is still written.
        for (auto it = m_SmartIdArray.begin(); it != m_SmartIdArray.end(); ++it) {
            if (*it == id) {
                m_SmartIdArray.erase(it);
                break;
            }
        }
    }
    return qp::IniWriteString(kGeneralInfo, "SmartIDArray", FormatSmartIdArray(m_SmartIdArray), kToolSettingPath);
}

// The boxes are the inverse of the list: a ticked box means the id is absent. Ticked and held
// removes the id, unticked and not held adds it, and the two remaining cases write nothing. The
// result is false as soon as one write has failed.
bool CThirdPropertyPage::UpdateSmartIdArray()
{
    bool written = true;
    for (const auto& [id, box] : {std::pair<uint8_t, int>{0xC3, kSmartC3}, {0xC5, kSmartC5}}) {
        // Reloaded for each id, so the second pass builds on what the file really holds and does
        // not carry along a change whose write failed.
        LoadSmartIdArray();
        const bool held = HasSmartId(id);
        // The save call stands left of "&& written" on purpose: the other way round, a failed C3
        // write would skip the C5 write.
        if (Checked(box) && held)
            written = SaveSmartIdArray(id, false) && written;
        else if (!Checked(box) && !held)
            written = SaveSmartIdArray(id, true) && written;
    }
    return written;
}

// Uses the same inverse rule as UpdateSmartIdArray. Ids other than C3 and C5 map to box 0 and
// change no control, though the list is still reloaded.
void CThirdPropertyPage::ShowSmartIdBox(uint8_t id)
{
    LoadSmartIdArray();
    const int box = id == 0xC3 ? kSmartC3 : id == 0xC5 ? kSmartC5 : 0;
    if (box)
        Control(box).checked = !HasSmartId(id);
}

// ---- settings written at the click

bool CThirdPropertyPage::WriteOrRestore(std::string_view section, std::string_view key, const std::string& value,
                                        const std::string& file, int comboId, int storedSelection)
{
    if (qp::IniWriteString(section, key, value, file))
        return true;
    // The error text is fetched before the message is built and shown, so that no later file call
    // can replace it.
    const std::string why = qp::LastFileError();
    qp::ShowOperatorMessage(qp::Format("%s not written: %s", file.c_str(), why.c_str()));
    // A comboId of 0 means there is no combo to put back; such a caller restores its own control,
    // as OnChkCountPercent does.
    if (comboId)
        Control(comboId).selection = storedSelection;
    return false;
}

// Stores the mode at the click, without waiting for Save: ticked writes "1" and opens the count
// editors, unticked writes "0" and opens the ratio editors.
void CThirdPropertyPage::OnChkCountPercent()
{
    bool count = Checked(kCountPercent);
    if (!WriteOrRestore(kGeneralInfo, "RDTLimit", count ? "1" : "0", kToolSettingPath, 0, 0)) {
        // The mode stays what the file holds.
        count = qp::IniReadInt(kGeneralInfo, "RDTLimit", 0, kToolSettingPath) != 0;
        Control(kCountPercent).checked = count;
    }
    // Must follow the fallback above, because count may have changed there. If ticking fails to be
    // written and the file holds 0, the box is unticked again and the ratio editors are the ones
    // enabled.
    Enable({kRdtEraseRatio, kRdtProgRatio, kRdtReadRatio}, !count);
    Enable({kRdtEraseCount, kRdtProgCount, kRdtReadCount}, count);
}

void CThirdPropertyPage::OnSelchangeBoardType()
{
    const int s = m_nStation;
    if (!(s == 1 || s == 3 || s == 4 || s == 7 || s == 8 || s == 9) || !Control(kBoardType).enabled)
        return;
    const std::string file = ParamIniPath.Get();
    const int32_t stored = qp::IniReadInt("Device Info", "MP_BoardType", 0, file);
    // The old value is read before the write so there is something to go back to. A value outside
    // the list becomes 0: with three items, a stored 2 stays 2 and a stored 3 gives 0. The cast
    // keeps the comparison signed.
    const int storedSelection = stored >= 0 && stored < static_cast<int>(Control(kBoardType).items.size()) ? stored : 0;
    WriteOrRestore("Device Info", "MP_BoardType", qp::Format("%d", Control(kBoardType).selection), file, kBoardType,
                   storedSelection);
}

// ---- small handlers

void CThirdPropertyPage::OnBtnSnSetting()
{
    // The dialog works on a copy, so cancelling it, or having no dialog callback set, leaves
    // m_SnRule untouched.
    production::SnRule rule = m_SnRule;
    rule.modelRowEnabled = false;
    rule.firmwareRowEnabled = false;
    if (!RunSnSettingDialog || !RunSnSettingDialog(rule))
        return;
    // Copied field by field, because assigning the whole rule would also bring over the two row
    // flags that were turned off for the dialog.
    m_SnRule.length = rule.length;
    m_SnRule.start = rule.start;
    m_SnRule.end = rule.end;
    m_SnRule.mask = rule.mask;
    m_SnRule.addDate = rule.addDate;
    m_SnRule.dateType = rule.dateType;
    m_strStartSerial = rule.start;
    Control(kStartSn).text = rule.start;
}

// Turning the map off also unticks the 16 boxes, so turning it on again starts from an empty map.
void CThirdPropertyPage::OnChkCeMapEnable()
{
    const bool on = Checked(kCeMapEnable);
    Enable({kCh0Group, kCh1Group}, on);
    for (int ce = 0; ce < 16; ++ce) {
        Control(CeBox(ce)).enabled = on;
        if (!on)
            Control(CeBox(ce)).checked = false;
    }
    Changed();
}

// ---- controller, station, device type, speed, firmware characters

void CThirdPropertyPage::OnSelchangeControllerType()
{
    const int s = m_nStation;
    m_bControllerSelected = false;
    // Everything that depends on the station is hidden first; the branches further down then only
    // have to show what their station uses.
    Show({kFlashClk200, kFwNameLabel, kFwName, kSbfLabel, kSelfBurnInPreTest, kCheckBurnInMark, kSelfBurnInTable},
         false);
    Clear({kSelfBurnInTable});
    Show({kSetSsdSize, kSsdSizeUnit, kSsdSize}, false);
    Enable({kMpBin, kMpBinLoad}, true);
    Show({kRdtGroup, kTestingCycle, kLoop, kLoopLabel, kSlcTestingCycle, kSlcLoop, kSlcLoopLabel, kEccLabel, kEcc,
          kSlcEccLabel, kSlcEcc, kPutThermalSensor, kUsePartialSize},
         false);
    if (!m_bEditing)
        Enable({kStationLabel, kStation}, false);
    Show({kDevslpControl}, false);
    Control(kSataSpeed).selection = 1;
    Clear({kSetSsdSize});

    // From here on a fixed preset is applied. The combo's own selection is not read but set to
    // entry 0.
    Control(kController).selection = 0;
    m_strControllerType = "MV5180";
    m_nDeviceMode = 11;
    m_bControllerSelected = true;
    Control(kSataSpeed).selection = 2;
    Control(kFw1).selection = Control(kBurnFw1).selection = 22;
    Control(kFw2).selection = 0;
    Control(kFw3).selection = 1;
    Control(kFw4).selection = Control(kBurnFw4).selection = 36;
    Control(kDevslpControl).text = "DEVSLP Enable";
    Control(kDevslpControl).textFromLanguage = false;
    Control(kDeviceType).selection = 0;
    // Called directly so that the form factor, DDR size and model name follow the position just
    // set; position 0 gives the 2.5" form factor.
    OnSelchangeDeviceType();
    Control(kModelName).text = "SATA SSD";
    if (s == 2) {
        Show({kFlashClk200}, true);
    } else if (s != 0) {
        Show({kDeviceTypeLabel, kDeviceType, kSetSsdSize}, true);
    }
    // kSetSsdSize was cleared above, so this call hides the size field and its unit until the box
    // is ticked.
    OnChkSetSsdSize();
    if (s != 0)
        Show({kPutThermalSensor}, true);
    const bool burnInStations = s == 1 || s == 3 || s == 4 || s == 5 || s == 7 || s == 8 || s == 9;
    if (burnInStations) {
        Show({kSelfBurnInTable}, true);
        GetUIText(kSelfBurnInTable, s == 5 ? kCaptionPcBurnInMark : 0);
    }
    // Not the same set as burnInStations: station 2 is added and station 5 left out.
    if (s == 1 || s == 2 || s == 3 || s == 4 || s == 7 || s == 8 || s == 9) {
        Show({kSelfBurnInPreTest}, true);
        Clear({kSelfBurnInPreTest});
    }
    if (burnInStations)
        Show({kCheckBurnInMark, kUsePartialSize}, true);
    OnSelchangeSataSpeed();
    Changed();
}

// The combo position is used as the station number itself, so the order of the combo's entries
// must match the station numbers tested in this class.
void CThirdPropertyPage::OnSelchangeTestStation()
{
    m_nStationComboPos = Control(kStation).selection;
    Enable({kStartSn, kSnSetting}, false);
    m_nStation = m_nStationComboPos;
    ApplyStationLayout(m_nStationComboPos);
}

void CThirdPropertyPage::OnSelchangeDeviceType()
{
    Clear({kUsePartialSize});
    static const char* const kFormFactors[] = {"2.5\"", "1.8\"", "Module", "CFast",  "mSATA",   "BGA_NAND_uSSD",
                                               "M.2",   "Module", "Module", "Module", "2.5 Lite"};
    const int pos = Control(kDeviceType).selection;
    // Keeps the table index within its 11 entries. Outside that range only the partial size box
    // has been cleared, and the earlier form factor stays.
    if (pos < 0 || pos > 10)
        return;
    m_strFormFactor = kFormFactors[pos];
    Control(kDdrSize).text = "32";
    Control(kModelName).text = pos == 3 ? "CFast" : "SATA SSD";
}

void CThirdPropertyPage::OnSelchangeSataSpeed()
{
    const int pos = Control(kSataSpeed).selection;
    // The speed is the position plus one, so positions 0 to 2 give 1 to 3. Any other position
    // keeps the previous speed.
    if (pos >= 0 && pos <= 2)
        m_nSataSpeed = pos + 1;
}

// Five of the combos each own one character of the kSbfLabel text, at indexes 3 to 7. With label
// ABC12345, picking an entry that starts with 7 in kFw2 replaces index 4 and gives ABC17345.
void CThirdPropertyPage::OnSelchangeFwVersion(int comboId)
{
    int at = 0;
    switch (comboId) {
    case kFw1: at = 3; break;
    case kFw2: at = 4; break;
    case kFw3: at = 5; break;
    case kFw4: at = 6; break;
    case kFw5: at = 7; break;
    default: return;
    }
    if (comboId == kFw2)
        m_bUltraMlc = Control(kFw2).selection == 30;
    const std::string entry = Control(comboId).SelectedText();
    std::string label = qp::Trim(Control(kSbfLabel).text);
    // Without this test an empty entry or a short label would be indexed past its end. The length
    // is that of the trimmed label.
    if (entry.empty() || static_cast<std::size_t>(at) >= label.size())
        return;
    label[static_cast<std::size_t>(at)] = entry[0];
    Control(kSbfLabel).text = label;
}

void CThirdPropertyPage::OnSelchangeBurnInFwVersion(int /*comboId*/)
{
    // The selection is already in the control; the burn-in characters have
    // no other use on this page.
}

// ---- check boxes

void CThirdPropertyPage::OnChkSelfBurnInPreTest()
{
    m_bSelfBurnInPreTest = false;
    Control(kMpBinLabel).text = "MP BIN";
    Control(kMpBinLabel).textFromLanguage = false;
    const bool on = Checked(kSelfBurnInPreTest);
    if (on) {
        m_bSelfBurnInPreTest = true;
        if (RdtStation(m_nStation))
            Enable({kSelfBurnInTable}, false);
    }
    Show({kBurnInGroup, kRdtBinLabel, kRdtBin, kRdtBinLoad}, on);
    // The burn-in combos go back to these presets on ticking and on unticking alike, so an earlier
    // choice in them is lost.
    Control(kBurnFw1).selection = 22;
    Control(kBurnFw2).selection = 0;
    Control(kBurnFw3).selection = 1;
    Control(kBurnFw5).selection = 0;
    Show({kRdtGroup, kTestingCycle, kLoop, kLoopLabel, kSlcTestingCycle, kSlcLoop, kSlcLoopLabel, kEccLabel, kEcc,
          kSlcEccLabel, kSlcEcc},
         on);
    GetUIText(kRdtGroup);
}

// Writes the same m_bSelfBurnInPreTest flag as OnChkSelfBurnInPreTest, so whichever handler ran
// last decides it. The flag needs both the tick and position 12 in kFw1; the burn-in group
// additionally needs station 3, 4 or 8.
void CThirdPropertyPage::OnChkSelfBurnInTable()
{
    m_bSelfBurnInPreTest = false;
    bool show = false;
    const bool checked = Checked(kSelfBurnInTable);
    if (checked && Control(kFw1).selection == 12) {
        m_bSelfBurnInPreTest = true;
        show = MpStation(m_nStation);
    }
    Show({kBurnInGroup, kRdtBinLabel, kRdtBin, kRdtBinLoad}, show);
    if (MpStation(m_nStation) && checked) {
        Clear({kSelfBurnInPreTest});
        Enable({kSelfBurnInPreTest}, false);
    }
}

void CThirdPropertyPage::OnChkDevslpControl()
{
    m_bDevslpControl = Checked(kDevslpControl);
}

void CThirdPropertyPage::OnChkSataSpeedOverride()
{
    Enable({kSataSpeed}, Checked(kSataOverride));
}

void CThirdPropertyPage::OnChkSetSsdSize()
{
    Show({kSsdSizeUnit, kSsdSize}, Checked(kSetSsdSize));
}

void CThirdPropertyPage::OnChkUseSameSerialNum()
{
    GetUIText(kStartSnLabel, Checked(kUseSameSn) ? kCaptionFixedSerialNum : 0);
}

void CThirdPropertyPage::OnChkScanBarCode()
{
    if (Checked(kScanBarCode)) {
        Enable({kUseSameSn}, false);
        Clear({kUseSameSn});
        // The tick was removed by code, so the handler is called here to take the fixed serial
        // number caption off the start serial label.
        OnChkUseSameSerialNum();
        Enable({kStartSn}, false);
    } else {
        Enable({kUseSameSn, kStartSn}, true);
    }
}

}  // namespace settings
