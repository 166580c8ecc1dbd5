#pragma once
// CSNSettingDlg's rules (dialog 320 "SN Setting"), without a display: the
// serial-number rule of production::SnRule edited through the dialog's
// controls, the checks of OK with their messages, the length cut and pad,
// the mask prefix, the date samples, bar-code mode and the FW Name unlock.
// The dialog writes two keys itself, into the serial-number file
// (GetSerialNumberFilePath): [Options] UseBarCode at opening and at each
// click of "Using BarCode", and [General Info] SN_Overflow = "0" on OK.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/production/ControlPage.h"

namespace settings {

// ---- the rule's pure pieces

// The text cut to `length` characters, or padded on the right with `pad`.
std::string FitToLength(std::string_view text, int length, char pad);
// The mask's characters before its first '#'.
std::string MaskPrefix(std::string_view mask);
// `serial` with its start replaced by a non-empty prefix: the prefix followed
// by the serial's last (its length - the prefix's length) characters.
std::string ApplyMaskPrefix(std::string_view prefix, std::string_view serial);
// Whether the digit part `end` is greater than `begin` as decimal numbers; a
// part of more than 10 characters is compared by its leading part, then by
// its last 10 digits.
bool DigitPartGreater(std::string_view begin, std::string_view end);

// Date formats 0..6 ("YYYYMMDD" .. "YYWW"); a length of 0 for any other index.
const std::vector<std::string>& DateFormatItems();
int DateLength(int type);
struct SampleDate {
    int year = 0, month = 0, day = 0;   // system clock, UTC
    std::string week;                   // "%W" of the local time: "00".."53"
};
// "%W": the week of the year with Monday as its first day.
std::string WeekOfYear(int dayOfYear, int dayOfWeek);
// Today's date in format `type`; "" for no format.
std::string DateSample(int type, const SampleDate& date);
SampleDate SampleDateNow();

// What OK checks, in its order.
struct SnRuleEntry {
    std::string modelName;
    std::string begin, end, mask;
    int lengthItem = 8;          // -1: none selected
    bool addDate = false;
    bool useBarCode = false;
    int dateItem = 0;            // -1: none selected
    std::string dateText;        // the date combo's text
};
// The failure's message, "" when the rule passes. Sets `datePos` to 1 when
// the date was checked.
std::string CheckSnRule(const SnRuleEntry& entry, int& datePos);

// ---- the dialog

class SnSettingView : public production::PageView {
public:
    // "SN Set (BarCode)": the bar-code dialog, modal.
    virtual void RunBarCodeDialog() {}
    // "...": the edit password dialog (0 matched, 1 another text, 2 closed).
    virtual int RunEditPasswordDialog() { return 2; }
};

class CSnSettingPage : public production::ControlPage {
public:
    enum ControlId : int {
        kUsingBarCode = 1878,
        kBarCodeSet = 1272,
        kOk = 1804,
        kCancel = 1805,
        kLengthLabel = 1795,
        kLengthList = 1519,
        kBeginLabel = 1796,
        kBeginEdit = 1215,
        kBeginCount = 1799,
        kEndLabel = 1797,
        kEndEdit = 1216,
        kEndCount = 1800,
        kMaskLabel = 1798,
        kMaskEdit = 1217,
        kMaskCount = 1801,
        kDateBox = 1802,
        kDateList = 1520,
        kDateSample = 1803,
        kModelLabel = 1807,
        kModelEdit = 1219,
        kModelCount = 1808,
        kFwLabel = 1809,
        kFwEdit = 1220,
        kFwUnlock = 1307,
        kDatePosLabel = 1806,
        kDatePosEdit = 1218,
    };
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 290;

    explicit CSnSettingPage(const production::SnRule& rule);

    // The rule: filled by the caller, read back after IDOK.
    production::SnRule Rule;
    // The clock of the date samples.
    std::function<SampleDate()> Clock = SampleDateNow;

    void OnInitDialog() override;
    void OnCommand(int id) override;
    void OnEditChange(int id) override;
    void OnCancel() override;

    void OnLengthChange();
    void OnMaskChange();
    void OnDateTypeChange();
    void OnUsingBarCode();
    void OnUnlockFwName();
    void OnOK();

private:
    SnSettingView* SnView() const;
    void LoadCaptions();
    void SetRuleControlsEnabled(bool enabled);
    void SetEditText(int id, std::string text);
    void ShowCount(int editId);
    int LengthItem() const;
};

}  // namespace settings
