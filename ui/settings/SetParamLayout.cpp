// The Set Param page's layout, editor switch, station layout and edit cycle.
#include "ui/settings/SetParam.h"

#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "ui/production/EditLock.h"

using production::PageRect;

namespace settings {

namespace {

using Placed = std::vector<std::pair<int, PageRect>>;

// A placed control with a caption key gets its caption from the language
// file; the others keep their template text.
bool PlacedWithCaption(int id) { return SetParamCaptionKey(id) != "Unknown"; }

}  // namespace

// Only computes: it returns pairs of control id and rectangle and touches no control, which leaves
// applying them to ArrangeLayout. Sizes come from integer division, so a few pixels can be lost to
// rounding.
Placed ArrangeSetParamControls(const SetParamGeometry& g)
{
    Placed out;
    const auto put = [&out](int id, int x, int y, int w, int h) { out.emplace_back(id, PageRect{x, y, w, h}); };
    const int L = g.L, T = g.T, W = g.W, H = g.H;
    const int A = g.A(), x2 = g.X2(), K = g.K(), R = g.R();

    // Upper left: the standard group.
    put(1766, L, T, A, H / 3);
    // Label and editor left edges for the two columns of the group. The second column starts at
    // x2, with its editors 90 further right.
    const int lx = L + 10, ex = L + 100, rx = x2, rex = x2 + 90;
    // y is the top of the current row and is moved down after each one. Labels are mostly placed 2
    // lower than the editors beside them.
    int y = T + 15;
    put(1540, lx, y + 2, 90, 20);
    put(1521, ex, y, 90, 13);
    put(1648, rx, y + 2, 90, 20);
    put(1235, rex, y, 180, 20);
    y += 30;
    put(1768, lx, y + 2, 90, 20);
    put(1216, ex, y, 180, 20);
    put(1769, rx, y + 2, 90, 20);
    put(1217, rex, y, 180, 20);
    y += 25;
    put(1559, lx, y + 2, 90, 20);
    put(1218, ex, y, 155, 20);
    put(1779, L + 259, y, 20, 20);
    put(1770, rx, y + 2, 90, 20);
    put(1520, rex, y, 180, 20);
    y += 25;
    put(1561, lx, y + 2, 90, 20);
    put(1536, ex, y, 180, 20);
    put(1664, x2, y, 14, 20);
    put(1554, x2 + 15, y + 5, 75, 20);
    put(1530, x2 + 90, y, 180, 20);
    y += 25;
    put(1541, lx, y + 2, 160, 20);
    put(1219, L + 172, y, 60, 20);
    put(1542, L + 234, y + 2, 70, 20);
    put(1545, x2, y + 2, 60, 20);
    put(1224, x2 + 60, y, 60, 20);
    put(1546, x2 + 120, y + 2, 60, 20);
    y += 25;
    put(1553, lx, y + 2, 100, 20);
    put(1221, L + 112, y, 45, 20);
    put(1567, L + 159, y + 2, 45, 20);
    put(1641, x2, y, x2 / 2, 20);
    put(1640, x2 + x2 / 2, y, x2 / 2, 20);
    y += 25;
    put(1761, lx, y + 2, 90, 20);
    put(1535, ex, y, 360, 20);
    put(1777, L + 465, y, 45, 20);
    put(1780, L + 515, y, 45, 20);
    put(1778, R, y, 90, 20);

    // Upper right: Create Ini, its busy indicator, the command buttons.
    put(1307, L + A + 10, T, 40, 35);
    put(1550, L + A + 5, T + 5, 40, 35);
    put(1773, L + A + 60, T, 60, 130);
    const int commands[] = {1504, 1505, 1507, 1508};
    // Buttons 25 high at a pitch of 30 leave gaps of 5. The last one ends at T + 125, still within
    // the 130 high frame placed just before.
    for (int i = 0; i < 4; ++i)
        put(commands[i], L + A + 65, T + 10 + 30 * i, 50, 25);

    // The two firmware groups.
    y = H / 3 + 5;
    // Each firmware frame is 40 high with its contents 16 below its top. For H = 600 the frames
    // start at 205 and 251, and the next group starts at 302.
    put(1771, L, y, A, 40);
    y += 16;
    put(1571, L + 10, y, 50, 20);
    put(1220, L + 60, y, A - 120, 20);
    put(1272, L + A - 55, y, 50, 20);
    y += 30;
    put(1568, L, y, A, 40);
    y += 16;
    put(1549, L + 10, y, 100, 20);
    put(1225, L + 110, y, A - 180, 20);
    put(1275, L + A - 55, y, 50, 20);
    y += 35;

    // "Other Feature Setting": three cells per row.
    put(1774, L, y, A, T + H - 10 - y);
    const int cx[3] = {L + 10, L + 10 + K, L + 10 + 2 * K};
    // Distances from one row to the next, summed up in the loop: the rows lie 0, 20, 40, 60, 80,
    // 100, 122, 144, 164, 186 and 208 below the first. Changing one step moves all rows after it.
    const int steps[] = {0, 20, 20, 20, 20, 20, 22, 22, 20, 22, 22};
    int rows[11];
    int ry = y + 15;
    for (int r = 0; r < 11; ++r) {
        ry += steps[r];
        rows[r] = ry;
    }
    // Rows count from 1 and cells from 0 in box and pair. The direct put calls index rows itself,
    // so rows[5] there is the same line as row 6 here.
    const auto box = [&](int id, int row, int cell) { put(id, cx[cell], rows[row - 1], K, 20); };
    // Splits a cell between a label and its combo. With K = 150, cells 0 and 1 give a label of 100
    // and a combo of 40 starting at 102; the last cell gives a label of 75 and a combo of 50
    // starting at 75.
    const auto pair = [&](int label, int combo, int row, int cell) {
        const int x = cx[cell];
        const int yy = rows[row - 1];
        if (cell < 2) {
            put(label, x, yy, K / 3 * 2, 20);
            put(combo, x + K / 3 * 2 + 2, yy, K / 3 - 10, 20);
        } else {
            put(label, x, yy, K / 2, 20);
            put(combo, x + K - K / 2, yy, K / 3, 20);
        }
    };
    box(1533, 1, 0);
    box(1534, 1, 1);
    box(1569, 1, 2);
    box(1551, 2, 0);
    put(1892, cx[1], rows[1], K / 3, 20);
    put(1893, cx[1] + K / 3 + 2, rows[1], K / 3 * 2 - 10, 20);
    box(1547, 3, 0);
    box(1543, 3, 1);
    pair(1812, 1557, 3, 2);
    box(1570, 4, 0);
    box(1572, 4, 1);
    // Shares its cell with 1572, as 1577 does with 1576 further down. ApplyStationLayout never
    // shows both of a pair together, and a change there has to keep it so.
    box(1583, 4, 1);
    box(1573, 5, 0);
    box(1574, 5, 1);
    box(1575, 5, 2);
    pair(1810, 1519, 6, 0);
    box(1576, 6, 1);
    box(1577, 6, 1);
    // Three controls share this cell, so pair cannot be used. With K = 150 they start at 0, 60 and
    // 113 and are 60, 42 and 27 wide.
    put(1818, cx[2], rows[5], K - K / 2 - 15, 20);
    put(1566, cx[2] + K - K / 2 - 15, rows[5], K / 4 + 5, 20);
    put(1933, cx[2] + K - K / 4, rows[5], K / 4 - 10, 20);
    pair(1811, 1556, 7, 0);
    box(1578, 7, 1);
    pair(1890, 1891, 7, 2);
    put(1930, cx[0], rows[7], K / 3 * 2, 20);
    // Each line holds one row's three controls from left to right; they fill rows 9 to 11 of the
    // first cell.
    const int failRows[3][3] = {{1815, 1215, 1563}, {1816, 1931, 1564}, {1817, 1932, 1565}};
    for (int i = 0; i < 3; ++i) {
        const int yy = rows[8 + i];
        put(failRows[i][0], cx[0], yy, K / 2, 20);
        put(failRows[i][1], cx[0] + K / 2, yy, K / 5 - 10, 20);
        put(failRows[i][2], cx[0] + K / 3 * 2 + 2, yy, K / 3 - 10, 20);
    }
    box(1579, 9, 1);
    box(1580, 9, 2);
    pair(1813, 1558, 10, 1);
    box(1581, 10, 2);
    pair(1814, 1562, 11, 1);
    box(1582, 11, 2);

    // Right column: RDT setting, then the CE map.
    y = H / 3 + 5;
    put(1589, R, y, W / 3 - 20, 120);
    // A 0 in the third column means the row has no third control, and the loop skips it.
    const int rdtRows[4][3] = {{1602, 1600, 1601}, {1607, 1609, 1610}, {1762, 1537, 0}, {1763, 1555, 0}};
    int rowY = y + 15;
    for (int i = 0; i < 4; ++i, rowY += 25) {
        put(rdtRows[i][0], R + 10, rowY, 120, 20);
        put(rdtRows[i][1], R + 130, rowY, 60, 20);
        if (rdtRows[i][2])
            put(rdtRows[i][2], R + 192, rowY, 120, 20);
    }
    // The loop leaves rowY one step past the last row, hence the 25 taken off. For H = 600 the
    // frame runs from 205 to 325, rowY ends at 320, and the CE map starts at 330.
    y = rowY - 25 + 35;
    put(1900, R, y, W / 3 - 20, 165);
    put(1901, R + 10, y + 15, 120, 20);
    const int groups[2] = {1905, 1914};
    int gy = y + 15 + 20;
    for (int ch = 0; ch < 2; ++ch, gy += 60) {
        put(groups[ch], R + 10, gy, W / 3 - 40, 60);
        // Four boxes to a line, two lines to a group. For ch = 1 and i = 5 this is box 13, in the
        // second column (R + 76) and the second line (gy + 35).
        for (int i = 0; i < 8; ++i)
            put(CThirdPropertyPage::CeBox(ch * 8 + i), R + 20 + 56 * (i % 4), gy + 15 + (i / 4) * 20, 56, 20);
    }
    return out;
}

// Only stores the geometry; the controls move when ArrangeLayout next runs.
void CThirdPropertyPage::SetClientRect(int left, int top, int width, int height)
{
    m_Client = SetParamGeometry{left, top, width, height};
}

void CThirdPropertyPage::ArrangeLayout()
{
    m_bFontMade = true;
    // The path group and the message list are not part of this page's face.
    Show({kPathGroup, kOpenConfigFile, kPathLabel, kPath, kPathBrowse, kMessages}, false);
    for (const auto& [id, rect] : ArrangeSetParamControls(m_Client)) {
        production::PageControl& c = Control(id);
        c.rect = rect;
        // Makes nearly every placed control visible, including those the station layout had
        // hidden. ApplyStationLayout therefore has to run after a layout, not before it.
        c.visible = id != kAnimation && id != kDetectId;
        if (PlacedWithCaption(id))
            GetUIText(id);
    }
    Changed();
}

// Keeps the left and top edges and takes the new size. The controls are placed again only while
// m_bLayoutPending is set.
void CThirdPropertyPage::OnSize(int width, int height)
{
    SetClientRect(m_Client.L, m_Client.T, width, height);
    if (m_bLayoutPending)
        ArrangeLayout();
}

// Switches the editors in bulk and then corrects the groups that depend on more than the enable
// flag. It knows nothing of the station, so callers that enable the editors run ApplyStationLayout
// afterwards.
void CThirdPropertyPage::ApplyRdtLimitMode(bool enable)
{
    static const int kEditors[] = {
        1768, 1216, 1769, 1217, 1559, 1218, 1779, 1770, 1520, 1561, 1536, 1664, 1554, 1530, 1541, 1219, 1542,
        1553, 1221, 1567, 1640, 1571, 1220, 1272, 1549, 1225, 1275, 1533, 1534, 1569, 1551, 1547, 1543, 1570,
        1572, 1602, 1600, 1601, 1607, 1609, 1610, 1762, 1537, 1763, 1555, 1583, 1573, 1577, 1574, 1575, 1810,
        1519, 1576, 1811, 1556, 1818, 1566, 1933, 1578, 1648, 1235, 1812, 1557, 1890, 1891, 1579, 1813, 1558,
        1814, 1562, 1580, 1901, 1815, 1816, 1817, 1930, 1581, 1582, 1892, 1893};
    for (int id : kEditors)
        Control(id).enabled = enable;
    // These are turned off in both modes, which is why enable is not passed on.
    Enable({kUsePartialSize, kFlashLabel, kFlash, kDetect, kManual}, false);
    // The CE boxes need both edit mode and the map's own tick.
    const bool ce = enable && Checked(kCeMapEnable);
    Enable({kCh0Group, kCh1Group}, ce);
    for (int i = 0; i < 16; ++i)
        Control(CeBox(i)).enabled = ce;
    // The mode comes from the file, not from the check box, so the box is brought back in line
    // with what is stored. With enable set, 0 opens the ratio editors and any other value the
    // count editors; without it both sets stay off.
    const int32_t limit = qp::IniReadInt("General Info", "RDTLimit", 0, kToolSettingPath);
    Control(kCountPercent).checked = limit != 0;
    Enable({kRdtEraseRatio, kRdtProgRatio, kRdtReadRatio}, enable && limit == 0);
    Enable({kRdtEraseCount, kRdtProgCount, kRdtReadCount}, enable && limit != 0);
}

// First sets a common state that hides or disables the station-specific controls, then lets the
// switch turn on what this station needs. That way nothing shown for the previous station is left
// behind. A station without a case, such as 6, keeps just the common state.
void CThirdPropertyPage::ApplyStationLayout(int s)
{
    // The common part.
    Enable({1216, 1218, 1779}, true);
    Enable({1217, 1520}, false);
    Show({1561, 1536}, true);
    Show({1541, 1219, 1542, 1545, 1224, 1546, 1553, 1567, 1221}, false);
    Show({1664, 1554, 1530}, true);
    Enable({1664, 1554, 1530}, false);
    Show({1641}, true);
    Show({1533, 1534, 1551, 1572, 1543, 1570}, false);
    // Puts the normal caption back, since station 5 replaces it with the PC burn-in one further
    // down.
    GetUIText(kSelfBurnInTable);
    Show({1547, 1548, 1526, 1527, 1528, 1529, 1532, 1549, 1568, 1225, 1275, 1589, 1602, 1600, 1601, 1607, 1609,
          1610, 1762, 1537, 1763, 1555, 1573, 1574, 1583, 1577},
         false);
    GetUIText(kRdtGroup);
    Show({1575, 1810, 1519, 1576, 1811, 1556, 1818, 1566, 1933, 1569, 1578, 1648, 1235, 1890, 1891, 1579, 1813,
          1558, 1814, 1562, 1580, 1815, 1563, 1816, 1564, 1817, 1565, 1215, 1931, 1932, 1581, 1582, 1892, 1893},
         false);

    // Shared by the stations with size fields. 1567 and 1221 appear only while the set size box is
    // ticked, the same condition OnChkSetSsdSize uses.
    const auto sizeRows = [this] {
        Show({1541, 1219, 1542, 1545, 1224, 1546, 1553}, true);
        if (Checked(kSetSsdSize))
            Show({1567, 1221}, true);
    };
    // Set by the cases for stations 0, 1, 3, 4, 7, 8 and 9, and acted on once after the switch;
    // stations 2 and 5 leave 1892 and 1893 hidden.
    bool pretest = false;
    switch (s) {
    case 0:
        Enable({1218, 1779}, false);
        Show({1561, 1536, 1641, 1572, 1551, 1534, 1533}, false);
        Clear({1570, 1579, 1547});
        pretest = true;
        break;
    case 1:
    case 7:
    case 9:
        Enable({1218, 1779}, false);
        sizeRows();
        Show({1533, 1534, 1551}, false);
        Show({1570}, true);
        Enable({1570}, false);
        Clear({1570});
        Show({1547}, true);
        Enable({1547}, false);
        // Ticked while disabled, so the operator cannot untick it at stations 1, 7 and 9.
        Control(1547).checked = true;
        OnChkSelfBurnInPreTest();
        // Has to follow the handler call, which shows or hides controls by itself; placed here,
        // this line has the last word.
        Show({1568, 1549, 1225, 1275, 1589, 1602, 1600, 1601, 1607, 1609, 1610, 1762, 1537, 1763, 1555}, true);
        GetUIText(kRdtGroup);
        Show({1810, 1519}, false);
        Show({1576, 1811, 1556, 1890, 1891}, true);
        Clear({1579});
        Show({1815, 1563, 1816, 1564, 1817, 1565, 1215, 1931, 1932}, true);
        pretest = true;
        break;
    case 2:
        Enable({1218, 1779}, false);
        sizeRows();
        Show({1641}, false);
        Show({1547}, true);
        Enable({1547}, false);
        Clear({1547});
        Enable({1219, 1533, 1534}, true);
        Show({1810, 1519}, true);
        Clear({1570, 1579});
        break;
    case 3:
    case 4:
    case 8:
        Enable({1217}, true);
        sizeRows();
        Show({1533}, false);
        Show({1534}, true);
        Show({1551}, false);
        Show({1570, 1547}, true);
        Enable({1547}, false);
        Clear({1547});
        Show({1573, 1574, 1583, 1577}, true);
        Enable({1573, 1574, 1583, 1577}, true);
        Show({1575}, true);
        Enable({1575}, true);
        Show({1810, 1519, 1543, 1818, 1566, 1933}, true);
        Show({1578}, true);
        Enable({1578}, true);
        Show({1648, 1235}, true);
        Enable({1648, 1235}, true);
        Show({1890, 1891, 1813, 1558, 1814, 1562, 1580, 1581}, true);
        // The one difference between these three stations: 3 keeps the tick in 1579, while 4 and 8
        // clear it.
        if (s == 3) {
            Clear({1570});
        } else {
            Clear({1570, 1579});
        }
        Show({1579}, true);
        Enable({1570}, false);
        Show({1582}, true);
        Enable({1582}, true);
        pretest = true;
        break;
    case 5:
        Enable({1217}, true);
        Enable({1218, 1779}, false);
        sizeRows();
        Show({1554, 1530}, true);
        Show({1551}, true);
        Show({1570}, false);
        GetUIText(kSelfBurnInTable, kCaptionPcBurnInMark);
        Enable({1570}, false);
        Show({1543}, false);
        Clear({1570, 1579, 1547});
        break;
    default:
        break;
    }
    if (pretest)
        Show({1892, 1893}, true);
}

bool CThirdPropertyPage::AskExitWithoutSaving()
{
    return qp::ShowOperatorMessage("Exit without saving?", "", qp::MessageButtons::OkCancel) ==
           qp::MessageAnswer::Ok;
}

// Resets the edit flags and the command buttons but leaves the editors as they are; OnBtnCancel
// disables those itself.
void CThirdPropertyPage::EndEditing()
{
    m_bEditingClosed = true;
    m_bEditing = false;
    Enable({kSave, kSaveAs, kCreateIni}, false);
    Control(kEdit).enabled = true;
    Enable({kStation, kStationLabel, kCancel}, false);
}

// False refuses to leave the page and keeps the edit open. With no edit in progress the question
// is not asked.
bool CThirdPropertyPage::OnKillActive()
{
    if (m_bEditing && !m_bEditingClosed) {
        if (!AskExitWithoutSaving())
            return false;
        EndEditing();
        Changed();
    }
    return true;
}

void CThirdPropertyPage::OnBtnCancel()
{
    // The question stands last so that short-circuit evaluation asks it only while an edit is
    // open.
    if (!m_bEditing || m_bEditingClosed || !AskExitWithoutSaving())
        return;
    // The edited values stay on screen, disabled, until the next load.
    EndEditing();
    ApplyRdtLimitMode(false);
    Changed();
}

void CThirdPropertyPage::SetEditMode(bool enable, bool editorsToo)
{
    Enable({kSave, kSaveAs, kCreateIni, kCancel}, enable);
    if (editorsToo) {
        ApplyRdtLimitMode(enable);
        // Must come after ApplyRdtLimitMode, which enables editors regardless of station; this
        // call then disables or hides those the station does not use.
        if (enable)
            ApplyStationLayout(m_nStationComboPos);
    }
    Changed();
}

void CThirdPropertyPage::OnBtnEdit()
{
    // Nothing has been changed yet at this point, so a refused password leaves the page exactly as
    // it was.
    if (!production::PassEditLock(true, RunEditPasswordDialog))
        return;
    m_bEditing = true;
    m_bEditingClosed = false;
    Enable({kSave, kSaveAs, kCancel, kCreateIni}, true);
    Control(kEdit).enabled = false;
    // The station cannot change while editing.
    Enable({kStation, kStationLabel}, false);
    ApplyRdtLimitMode(true);
    // Takes the station from the combo again and applies its layout over the bulk enabling. In the
    // opposite order 1520, for one, would end up enabled although the station layout disables it.
    OnSelchangeTestStation();
    Changed();
}

}  // namespace settings
