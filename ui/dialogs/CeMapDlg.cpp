/*
 * Lays out the labels and two lists, then runs the drive start-up and copies its result texts into
 * them. The three text lines are set whatever the outcome, but the lists get rows only when
 * idsScanned is set and otherwise stay empty. CE 0 to 7 go to the left list and 8 to 15 to the
 * right one. The CE names are separate labels beside the lists, so they line up only while both
 * use the same row height.
 */
#include "ui/dialogs/CeMapDlg.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "ui/controls/DisplayText.h"

namespace {

// Label positions, item heights and list heights all derive from this: eight rows give 8 * 20 + 4
// = 164 pixels, the 4 leaving room for the frame.
constexpr int kRow = 20;   // one CE row of the lists and their labels

QLabel* Static(QWidget* parent, const QString& name, const QString& text, QRect rect)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(rect);
    return label;
}

QListWidget* CeList(QWidget* parent, int id, QRect rect)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::number(id));
    list->setGeometry(rect);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Uniform sizes let the view measure one item and reuse the result, so every item needs the
    // same size hint.
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    return list;
}

}  // namespace

CCeMapDlg::CCeMapDlg(int port, int deviceIndex, std::string mpBinName, QWidget* parent)
    : QDialog(parent), m_nPort(port), m_nDeviceIndex(deviceIndex), m_strMpBinName(std::move(mpBinName))
{
    setObjectName("338");
    setWindowTitle("CE Map");
    setFixedSize(500, 330);
    Static(this, "ScanLabel", "Scan CE :", QRect(12, 12, 90, 18));
    m_Scan = Static(this, "1911", results::kCeMapDigitsNone, QRect(104, 12, 380, 18));
    Static(this, "MapLabel", "CE Map :", QRect(12, 34, 90, 18));
    m_Map = Static(this, "1783", results::kCeMapDigitsNone, QRect(104, 34, 380, 18));
    Static(this, "DisableLabel", "Disable CE :", QRect(12, 56, 90, 18));
    m_Disable = Static(this, "1912", results::kCeMapDisableNone, QRect(104, 56, 380, 18));
    Static(this, "Channel0", "Channel 0", QRect(56, 84, 170, 18));
    Static(this, "Channel1", "Channel 1", QRect(296, 84, 170, 18));
    for (int ce = 0; ce < 16; ++ce) {
        const int x = ce < 8 ? 12 : 252;
        // CE10, for example, is row 2 of the right column: x is 252 and y is 106 + 20 * 2 + 1 =
        // 147, beside the list row that starts near 104 + 40 = 144.
        Static(this, QString("CE%1").arg(ce), QString("CE%1").arg(ce), QRect(x, 106 + kRow * (ce % 8) + 1, 42, 18));
    }
    m_Ch0 = CeList(this, 1784, QRect(56, 104, 170, 8 * kRow + 4));
    m_Ch1 = CeList(this, 1785, QRect(296, 104, 170, 8 * kRow + 4));
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    cancel->setGeometry(396, 292, 90, 26);
    // As the default button, Cancel also answers Enter, so Enter and Esc both end in reject.
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    OnInitDialog();
}

void CCeMapDlg::OnInitDialog()
{
    m_Texts = results::RunCeMapStartup(m_nDeviceIndex, m_strMpBinName);
    // Clearing first keeps a repeated call from appending a second set of rows.
    m_Ch0->clear();
    m_Ch1->clear();
    if (m_Texts.idsScanned) {
        for (int ce = 0; ce < 16; ++ce) {
            // A position with an empty text still gets its item, which keeps later rows level with
            // their labels.
            auto* item = new QListWidgetItem(qui::DisplayText(m_Texts.flashIds[std::size_t(ce)]));
            item->setSizeHint(QSize(160, kRow));
            (ce < 8 ? m_Ch0 : m_Ch1)->addItem(item);
        }
    }
    m_Scan->setText(qui::DisplayText(m_Texts.scanText));
    m_Map->setText(qui::DisplayText(m_Texts.mapText));
    m_Disable->setText(qui::DisplayText(m_Texts.disableText));
}
