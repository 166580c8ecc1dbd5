/*
 * Edits a serial-number rule in a dialog: the constructor copies the caller's rule, OnInitDialog
 * spreads it over the controls, and OnOK checks the entries and copies them back. Until OnOK
 * succeeds, the texts live only in the controls and Rule keeps its old values. Begin, end and mask
 * are tied together, because each change of the mask stamps its prefix into both serials and each
 * change of length refits all three. Bar-code mode is the exception to this flow, as it goes to
 * the serial-number file at once. The free functions ahead of the dialog hold the text and date
 * rules and use no controls.
 */
#include "ui/settings/SnSetting.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "foundation/ProgramHelpers.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Text.h"
#include "ui/production/Captions.h"
#include "ui/production/EditLock.h"

using production::ControlKind;
using production::PageRect;

namespace settings {

namespace {

constexpr const char* kSection = "SN Setting";
// List item n stands for a length of n + 12, so items 0..8 cover 12 to 20 characters.
constexpr int kLengthItems = 9;   // "12" .. "20"

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal digits of a text as a number (0 when there are none).
uint64_t LeadingNumber(std::string_view text)
{
    // There is no overflow check: 19 digits always fit in 64 bits, more may not. DigitPartGreater
    // therefore splits long numbers before calling this.
    uint64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c))
            break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// These are switched together by bar-code mode. The model and firmware rows and the OK and Cancel
// buttons are left out, so they stay as they are in that mode.
const int kRuleControls[] = {CSnSettingPage::kLengthList, CSnSettingPage::kDateList,    CSnSettingPage::kBeginEdit,
                             CSnSettingPage::kEndEdit,    CSnSettingPage::kMaskEdit,    CSnSettingPage::kDatePosEdit,
                             CSnSettingPage::kLengthLabel, CSnSettingPage::kDateBox,    CSnSettingPage::kBeginLabel,
                             CSnSettingPage::kEndLabel,   CSnSettingPage::kMaskLabel,   CSnSettingPage::kDatePosLabel,
                             CSnSettingPage::kBeginCount, CSnSettingPage::kEndCount,    CSnSettingPage::kMaskCount,
                             CSnSettingPage::kDateSample};

struct CaptionKey {
    int id;
    const char* key;
};
// A control without a row here, such as the date sample or a counter, keeps the text given in the
// constructor.
const CaptionKey kCaptionKeys[] = {
    {CSnSettingPage::kLengthLabel, "IDC_STATIC_SN_LEN"},      {CSnSettingPage::kBeginLabel, "IDC_STATIC_SN_START"},
    {CSnSettingPage::kEndLabel, "IDC_STATIC_SN_END"},         {CSnSettingPage::kMaskLabel, "IDC_STATIC_SN_MASK"},
    {CSnSettingPage::kDateBox, "IDC_CHECK_DATE"},             {CSnSettingPage::kOk, "IDC_BTN_SN_OK"},
    {CSnSettingPage::kCancel, "IDC_BTN_SN_CANCEL"},           {CSnSettingPage::kDatePosLabel, "IDC_STATIC_SN_DATE_POS"},
    {CSnSettingPage::kUsingBarCode, "IDC_CHECK_UsingBarcode"}, {CSnSettingPage::kBarCodeSet, "IDC_BTN_BarCodeSet"},
    {CSnSettingPage::kModelLabel, "IDC_STATIC_SN_MODELNAME"}, {CSnSettingPage::kFwLabel, "IDC_STATIC_SN_FWNAME"},
};

}  // namespace

std::string FitToLength(std::string_view text, int length, char pad)
{
    // A negative length counts as 0 and gives an empty text.
    const std::size_t n = static_cast<std::size_t>(std::max(length, 0));
    std::string out(text.substr(0, std::min(n, text.size())));
    // Only a short text is filled up here: "ABC" with length 5 and pad '0' becomes "ABC00".
    out.resize(n, pad);
    return out;
}

std::string MaskPrefix(std::string_view mask)
{
    // A mask without '#' is a prefix as a whole, which leaves no digits to count.
    const std::size_t hash = mask.find('#');
    return std::string(hash == std::string_view::npos ? mask : mask.substr(0, hash));
}

std::string ApplyMaskPrefix(std::string_view prefix, std::string_view serial)
{
    if (prefix.empty())
        return std::string(serial);
    // Prefix "AB" on "123456789012" keeps the last 10 characters and gives "AB3456789012", so the
    // length is unchanged. If the serial is shorter than the prefix, nothing is kept and the
    // result is the prefix alone.
    const std::size_t keep = serial.size() > prefix.size() ? serial.size() - prefix.size() : 0;
    return std::string(prefix) + std::string(serial.substr(serial.size() - keep));
}

bool DigitPartGreater(std::string_view begin, std::string_view end)
{
    if (begin.size() <= 10 || end.size() <= 10)
        return LeadingNumber(end) > LeadingNumber(begin);
    // Twenty digits can exceed 64 bits, so the number is compared in two halves. For
    // "019999999999" and "020000000000" the heads are 1 and 2, which decides it; only equal heads
    // need the last ten digits.
    const uint64_t beginHead = LeadingNumber(begin.substr(0, begin.size() - 10));
    const uint64_t endHead = LeadingNumber(end.substr(0, end.size() - 10));
    if (endHead != beginHead)
        return endHead > beginHead;
    return LeadingNumber(end.substr(end.size() - 10)) > LeadingNumber(begin.substr(begin.size() - 10));
}

const std::vector<std::string>& DateFormatItems()
{
    // The position is the date type, shared with the lengths in DateLength and the cases in
    // DateSample; the three have to be changed together.
    static const std::vector<std::string> items = {"YYYYMMDD", "YYMMDD", "YMDD", "YYYYMM", "YYMM", "YYYYWW", "YYWW"};
    return items;
}

int DateLength(int type)
{
    static const int lengths[] = {8, 6, 4, 6, 4, 6, 4};
    return type >= 0 && type < 7 ? lengths[type] : 0;
}

// Takes a zero-based day of the year and a weekday with Sunday as 0. The term (dayOfWeek + 6) % 7
// counts the days since Monday. If 1 January is a Sunday, (0 + 7 - 6) / 7 gives "00", and the
// Monday after it gives (1 + 7 - 0) / 7, so "01".
std::string WeekOfYear(int dayOfYear, int dayOfWeek)
{
    // Days before the year's first Monday are week 00.
    const int week = (dayOfYear + 7 - (dayOfWeek + 6) % 7) / 7;
    return qp::Format("%02d", week);
}

std::string DateSample(int type, const SampleDate& d)
{
    switch (type) {
    case 0: return qp::Format("%04d%02d%02d", d.year, d.month, d.day);
    case 1: return qp::Format("%02d%02d%02d", d.year - 2000, d.month, d.day);
    // The month is a single hexadecimal digit to keep the text at four characters: 5 November 2024
    // gives "4B05". The mask of 15 keeps the index inside the digit string.
    case 2: return qp::Format("%d%c%02d", d.year % 10, "0123456789ABCDEF"[d.month & 15], d.day);
    case 3: return qp::Format("%04d%02d", d.year, d.month);
    case 4: return qp::Format("%02d%02d", d.year - 2000, d.month);
    case 5: return qp::Format("%04d%s", d.year, d.week.c_str());
    case 6: return qp::Format("%02d%s", d.year - 2000, d.week.c_str());
    default: return {};
    }
}

SampleDate SampleDateNow()
{
    const qp::CalendarTime utc = qp::UtcTimeNow();
    SampleDate d;
    d.year = utc.year;
    d.month = utc.month;
    d.day = utc.day;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_yday counts from 0 and tm_wday has Sunday as 0, which is the form WeekOfYear expects.
    d.week = WeekOfYear(local.tm_yday, local.tm_wday);
    return d;
}

// Returns at the first failure, so the order decides which message the operator sees. The length
// checks must stay ahead of the digit checks, which index begin and end by positions taken from
// the mask.
std::string CheckSnRule(const SnRuleEntry& e, int& datePos)
{
    if (e.modelName.find_first_of("/\\*%") != std::string::npos)
        return "Model can't have \\ / * %";
    const std::size_t length = static_cast<std::size_t>(e.lengthItem + 12);
    if (e.begin.size() != length)
        return "Start Length error!";
    if (e.end.size() != length)
        return "End Length error!";
    if (e.mask.size() != length)
        return "Mask Length error!";
    // Trimming can only shorten the mask, so `m` never exceeds the length already checked and the
    // indexes below stay inside both serials.
    const std::string mask = qp::Trim(e.mask);
    const std::size_t m = mask.size();
    const std::size_t hash = mask.find('#');
    // `p` is the number of prefix characters. Without a '#' it equals `m`, both loops are skipped
    // and zero digits remain; the comparison is then 0 against 0 and the rule is refused, so a
    // valid mask needs at least one '#'.
    const std::size_t p = hash == std::string::npos ? m : hash;
    for (std::size_t i = p; i < m; ++i)
        if (!IsDigit(e.begin[i]))
            return "Start SN error!";
    for (std::size_t i = p; i < m; ++i)
        if (!IsDigit(e.end[i]))
            return "End SN error!";
    // Everything from the first '#' on counts as number, even if other characters follow it in the
    // mask.
    const std::size_t digits = m - p;
    // With the mask "AB##########" the last 10 characters are compared, so "AB0000000001" to
    // "AB0000000100" passes as 1 to 100. Equal serials fail, because the end must be strictly
    // greater.
    if (!DigitPartGreater(std::string_view(e.begin).substr(e.begin.size() - digits),
                          std::string_view(e.end).substr(e.end.size() - digits)))
        return "End SN error!";
    if (e.addDate && !e.useBarCode) {
        // Set before the date checks, so it changes even when one of them fails; the caller should
        // use it only after an empty result.
        datePos = 1;
        const int dateLength = DateLength(e.dateItem);
        if (dateLength == 0)
            return "Date type error!";
        const std::size_t n = static_cast<std::size_t>(dateLength);
        // The mask must begin with the letters of the format itself, in either case: format
        // "YYMMDD" needs a mask such as "YYMMDD######".
        if (e.mask.size() < n || !qp::EqualsNoCase(std::string_view(e.mask).substr(0, n), e.dateText))
            return "Date Pos or Type Error!";
    }
    return {};
}

// ---- the dialog

CSnSettingPage::CSnSettingPage(const production::SnRule& rule) : ControlPage(320), Rule(rule)
{
    constexpr int L = 12, LW = 124, E = 142, EW = 300, C = 450, CW = 40, B = 500, BW = 88, H = 24;
    // Rows are 34 apart, starting at 14, so row(2) lies at 82.
    auto row = [](int n) { return 14 + 34 * n; };
    AddControl(kUsingBarCode, ControlKind::CheckBox, "Using BarCode", PageRect{L, row(0), 150, H});
    AddControl(kBarCodeSet, ControlKind::PushButton, "SN Set (BarCode)", PageRect{E + 30, row(0), 150, H + 2});
    AddControl(kOk, ControlKind::PushButton, "OK", PageRect{B, row(1), BW, H + 2});
    AddControl(kCancel, ControlKind::PushButton, "Cancel", PageRect{B, row(2), BW, H + 2});
    AddControl(kLengthLabel, ControlKind::Label, "SN Length :", PageRect{L, row(1), LW, H});
    production::PageControl& length = AddControl(kLengthList, ControlKind::EditableDrop, "", PageRect{E, row(1), 80, H});
    // The item order must match the "item + 12" arithmetic used wherever a length is read or set.
    for (int n = 12; n <= 20; ++n)
        length.items.push_back(std::to_string(n));
    AddControl(kBeginLabel, ControlKind::Label, "Begin Serial  :", PageRect{L, row(2), LW, H});
    AddControl(kBeginEdit, ControlKind::Edit, "", PageRect{E, row(2), EW, H});
    AddControl(kBeginCount, ControlKind::Label, "20", PageRect{C, row(2), CW, H});
    AddControl(kEndLabel, ControlKind::Label, "End Serial  :", PageRect{L, row(3), LW, H});
    AddControl(kEndEdit, ControlKind::Edit, "", PageRect{E, row(3), EW, H});
    AddControl(kEndCount, ControlKind::Label, "20", PageRect{C, row(3), CW, H});
    AddControl(kMaskLabel, ControlKind::Label, "Serial Mask :", PageRect{L, row(4), LW, H});
    AddControl(kMaskEdit, ControlKind::Edit, "", PageRect{E, row(4), EW, H});
    AddControl(kMaskCount, ControlKind::Label, "20", PageRect{C, row(4), CW, H});
    AddControl(kDateBox, ControlKind::CheckBox, "Date :", PageRect{L, row(5), LW, H});
    production::PageControl& date = AddControl(kDateList, ControlKind::EditableDrop, "", PageRect{E, row(5), 130, H});
    date.items = DateFormatItems();
    AddControl(kDateSample, ControlKind::Label, "YYYYMMDD", PageRect{E + 145, row(5), 150, H});
    AddControl(kModelLabel, ControlKind::Label, "Model Name  :", PageRect{L, row(6), LW, H});
    AddControl(kModelEdit, ControlKind::Edit, "", PageRect{E, row(6), EW, H});
    AddControl(kModelCount, ControlKind::Label, "40", PageRect{C, row(6), CW, H});
    AddControl(kFwLabel, ControlKind::Label, "FW Name  :", PageRect{L, row(7), LW, H});
    AddControl(kFwEdit, ControlKind::Edit, "", PageRect{E, row(7), 140, H});
    AddControl(kFwUnlock, ControlKind::PushButton, "...", PageRect{E + 150, row(7), 40, H + 2});
    AddControl(kDatePosLabel, ControlKind::Label, "Start Date Pos :", PageRect{B, row(5), BW, H}, false);
    AddControl(kDatePosEdit, ControlKind::Edit, "", PageRect{B, row(6), BW, H}, false);
}

// Null when no view is attached or the view is of another type; callers have to test for it.
SnSettingView* CSnSettingPage::SnView() const { return dynamic_cast<SnSettingView*>(View()); }

void CSnSettingPage::LoadCaptions()
{
    for (const CaptionKey& c : kCaptionKeys)
        production::SetCaption(Control(c.id), kSection, c.key);
}

void CSnSettingPage::SetRuleControlsEnabled(bool enabled)
{
    for (int id : kRuleControls)
        Control(id).enabled = enabled;
}

// Runs the same handler as a typed change, so counters and the mask's effect on the serials
// follow. Writing the control's text directly would skip both.
void CSnSettingPage::SetEditText(int id, std::string text)
{
    Control(id).text = std::move(text);
    OnEditChange(id);
}

void CSnSettingPage::ShowCount(int editId)
{
    static const std::pair<int, int> counters[] = {
        {kBeginEdit, kBeginCount}, {kEndEdit, kEndCount}, {kMaskEdit, kMaskCount}, {kModelEdit, kModelCount}};
    // Counts the characters left after trimming. An edit without a counter, such as the firmware
    // name, matches no pair and changes nothing.
    for (const auto& [edit, counter] : counters)
        if (edit == editId)
            Control(counter).text = std::to_string(qp::Trim(Control(edit).text).size());
}

int CSnSettingPage::LengthItem() const { return Control(kLengthList).selection; }

void CSnSettingPage::OnInitDialog()
{
    LoadCaptions();
    // A length outside the list is moved to its nearest end: 0 selects item 0 (12 characters), 30
    // selects item 8 (20 characters).
    const int item = std::clamp(Rule.length - 12, 0, kLengthItems - 1);
    Control(kLengthList).selection = item;
    for (int id : {kBeginEdit, kEndEdit, kMaskEdit})
        Control(id).typingLimit = item + 12;
    // A type above 6 falls back to the first format, while a negative one leaves the list without
    // a selection.
    Control(kDateList).selection = Rule.dateType > 6 ? 0 : (Rule.dateType < 0 ? -1 : Rule.dateType);
    Control(kDateBox).checked = Rule.addDate;
    SetEditText(kBeginEdit, Rule.start);
    SetEditText(kEndEdit, Rule.end);
    // The mask comes after the two serials because setting it stamps its prefix into them; in the
    // reverse order the rule's own texts would overwrite the prefix.
    SetEditText(kMaskEdit, Rule.mask);
    Control(kModelEdit).typingLimit = 40;
    SetEditText(kModelEdit, Rule.modelName);
    Control(kFwEdit).typingLimit = 8;
    Control(kFwEdit).text = Rule.firmwareName;

    for (int id : {kModelLabel, kModelCount, kModelEdit})
        Control(id).visible = Rule.modelRowEnabled;
    for (int id : {kFwLabel, kFwEdit, kFwUnlock})
        Control(id).visible = Rule.firmwareRowEnabled;
    // The firmware name starts locked each time the dialog opens; OnUnlockFwName can enable it.
    Control(kFwLabel).enabled = false;
    Control(kFwEdit).enabled = false;

    const std::string file = GetSerialNumberFilePath();
    // Only "1" turns the mode on; a missing key reads as empty and so as off. The line after next
    // writes the result back, so the key then holds "1" or "0".
    const bool barCode = qp::Trim(qp::IniReadString("Options", "UseBarCode", "", 20, file)) == "1";
    Control(kUsingBarCode).checked = barCode;
    qp::IniWriteString("Options", "UseBarCode", barCode ? "1" : "0", file);
    Control(kBarCodeSet).enabled = barCode;
    SetRuleControlsEnabled(!barCode);

    OnDateTypeChange();
    // Refits the three texts to the selected length, since those loaded from the rule may be
    // shorter or longer.
    OnLengthChange();
    Changed();
}

void CSnSettingPage::OnCommand(int id)
{
    switch (id) {
    case kLengthList: OnLengthChange(); break;
    case kDateList: OnDateTypeChange(); break;
    case kUsingBarCode: OnUsingBarCode(); break;
    case kBarCodeSet:
        if (SnSettingView* view = SnView())
            view->RunBarCodeDialog();
        break;
    case kFwUnlock: OnUnlockFwName(); break;
    case kOk: OnOK(); break;
    // Leaves without Changed(), whereas OK still reaches it, including when a failed check keeps
    // the dialog open.
    case kCancel: OnCancel(); return;
    default: break;   // "Date :" reads the box and changes nothing
    }
    Changed();
}

void CSnSettingPage::OnEditChange(int id)
{
    // OnMaskChange updates the mask's counter itself, so ShowCount is not needed here as well.
    if (id == kMaskEdit)
        OnMaskChange();
    else
        ShowCount(id);
}

void CSnSettingPage::OnCancel()
{
    // Rule is untouched at this point, but a bar-code setting already written to the file is not
    // taken back.
    if (View())
        View()->EndDialog(kIdCancel);
}

void CSnSettingPage::OnLengthChange()
{
    const int item = LengthItem();
    if (item < 0)
        return;
    const int length = item + 12;
    for (int id : {kBeginEdit, kEndEdit, kMaskEdit})
        Control(id).typingLimit = length;
    // Padding goes on the right and so changes the number: going from 12 to 14 characters turns a
    // final "01" into "0100". Shortening drops the last digits.
    SetEditText(kBeginEdit, FitToLength(Control(kBeginEdit).text, length, '0'));
    SetEditText(kEndEdit, FitToLength(Control(kEndEdit).text, length, '0'));
    // Last, because it puts the prefix back into the refitted serials. New places are filled with
    // '#', so they become part of the number.
    SetEditText(kMaskEdit, FitToLength(Control(kMaskEdit).text, length, '#'));
}

void CSnSettingPage::OnMaskChange()
{
    ShowCount(kMaskEdit);
    const std::string prefix = MaskPrefix(Control(kMaskEdit).text);
    // Clearing the prefix does not bring back the serial characters it replaced earlier.
    if (prefix.empty())
        return;
    // These two calls end in ShowCount and not in this method, so the handlers do not call each
    // other endlessly.
    SetEditText(kBeginEdit, ApplyMaskPrefix(prefix, Control(kBeginEdit).text));
    SetEditText(kEndEdit, ApplyMaskPrefix(prefix, Control(kEndEdit).text));
}

void CSnSettingPage::OnDateTypeChange()
{
    const int type = Control(kDateList).selection;
    // Falls back to SampleDateNow when Clock has been set to an empty function.
    Control(kDateSample).text = type < 0 ? std::string() : DateSample(type, Clock ? Clock() : SampleDateNow());
}

void CSnSettingPage::OnUsingBarCode()
{
    const std::string file = GetSerialNumberFilePath();
    const bool barCode = Control(kUsingBarCode).checked;
    qp::IniWriteString("Options", "UseBarCode", barCode ? "1" : "0", file);
    Control(kBarCodeSet).enabled = barCode;
    SetRuleControlsEnabled(!barCode);
}

void CSnSettingPage::OnUnlockFwName()
{
    SnSettingView* view = SnView();
    // Without a view the answer is 2, the same as a closed password dialog. The outcome is applied
    // in both directions, so an attempt that does not pass locks the name again.
    const bool unlocked =
        production::PassEditLock(false, [view] { return view ? view->RunEditPasswordDialog() : 2; });
    Control(kFwLabel).enabled = unlocked;
    Control(kFwEdit).enabled = unlocked;
}

void CSnSettingPage::OnOK()
{
    SnRuleEntry entry;
    entry.modelName = Control(kModelEdit).text;
    entry.begin = Control(kBeginEdit).text;
    entry.end = Control(kEndEdit).text;
    entry.mask = Control(kMaskEdit).text;
    entry.lengthItem = LengthItem();
    entry.addDate = Control(kDateBox).checked;
    entry.useBarCode = Control(kUsingBarCode).checked;
    entry.dateItem = Control(kDateList).selection;
    entry.dateText = Control(kDateList).SelectedText();
    // A local copy starting from the rule's value: a rule without a date check keeps its old
    // position, and a failed check leaves Rule unchanged.
    int datePos = Rule.datePos;
    const std::string failure = CheckSnRule(entry, datePos);
    if (!failure.empty()) {
        qp::ShowOperatorMessage(failure);
        return;
    }
    // A new rule clears the used-up mark of the old range; without it every
    // drive of the new rule would be refused a number.
    const std::string file = GetSerialNumberFilePath();
    // Written before Rule is touched, so a failed write leaves the old rule in place and the
    // dialog open for another try.
    if (!qp::IniWriteString("General Info", "SN_Overflow", "0", file)) {
        qp::ShowOperatorMessage(qp::Format("Serial number settings not written: %s", file.c_str()));
        return;
    }
    Rule.datePos = datePos;
    Rule.length = entry.lengthItem + 12;
    Rule.addDate = entry.addDate;
    Rule.dateType = entry.dateItem;
    Rule.start = entry.begin;
    Rule.end = entry.end;
    Rule.mask = entry.mask;
    Rule.modelName = entry.modelName;
    // Taken directly from the control, since CheckSnRule does not look at the firmware name.
    Rule.firmwareName = Control(kFwEdit).text;
    if (View())
        View()->EndDialog(kIdOk);
}

}  // namespace settings
