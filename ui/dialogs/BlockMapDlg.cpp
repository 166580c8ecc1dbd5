/*
 * Builds the whole window at fixed pixel positions, then fills it once from a report file. The
 * constructor creates the two grids and the legend before it calls OnInitDialog, and that order
 * matters because OnInitDialog writes rows into all three. OnInitDialog settles the path first,
 * loads it into one shared map, and hands that map's rows to the lists. The arrow buttons change
 * no data; they move the horizontal scroll bar of their own channel's grid.
 */
#include "ui/dialogs/BlockMapDlg.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <filesystem>

#include "platform/Path.h"
#include "ui/ReportListCtrl.h"

namespace {

// 409 x 247 dialog units of the "System" font: two pixels a unit.
constexpr int kWidth = 818, kHeight = 494;

QPushButton* Button(QWidget* parent, int id, const char* text, QRect rect) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::number(id));
    b->setGeometry(rect);
    return b;
}

CReportListCtrl* MakeGrid(QWidget* parent, int id, QRect rect) {
    auto* g = new CReportListCtrl(parent);
    g->setObjectName(QString::number(id));
    g->setGeometry(rect);
    g->SetHeaderClickable(false);
    g->Model()->SetCentered(true);
    g->verticalHeader()->setDefaultSectionSize(18);
    return g;
}

}  // namespace

// When the report is missing, the file question comes up inside this constructor, before the
// dialog itself is shown. `files` must therefore be valid already; the dialog keeps the pointer
// but does not own it.
CBlockMapDlg::CBlockMapDlg(int port, std::string kind, production::PageView* files, QWidget* parent)
    : QDialog(parent), m_Port(port), m_Kind(std::move(kind)), m_Files(files) {
    setWindowTitle("BLOCK_MAP");
    setFixedSize(kWidth, kHeight);
    // This button has no click handler and stays hidden; the visible way out is Close, through
    // reject.
    auto* ok = Button(this, 1, "OK", QRect(0, 0, 1, 1));
    ok->setDefault(true);
    ok->hide();

    auto* ch0 = new QLabel("CH0", this);
    ch0->setObjectName("CH0");
    ch0->setGeometry(10, 6, 60, 22);
    connect(Button(this, 1307, "<- CE", QRect(648, 4, 75, 24)), &QPushButton::clicked, this, &CBlockMapDlg::OnCh0PrevCe);
    connect(Button(this, 1272, "CE ->", QRect(733, 4, 75, 24)), &QPushButton::clicked, this, &CBlockMapDlg::OnCh0NextCe);
    m_lstCh0 = MakeGrid(this, 1882, QRect(10, 30, 798, 168));

    // The legend is display only. At 18 pixels a row, its 78-pixel height holds four full rows,
    // and with both scroll bars off further rows would stay out of sight.
    m_lstLegend = new CReportListCtrl(this);
    m_lstLegend->setObjectName("1898");
    m_lstLegend->setGeometry(10, 204, 520, 78);
    m_lstLegend->SetHeaderShown(false);
    m_lstLegend->verticalHeader()->setDefaultSectionSize(18);
    m_lstLegend->setSelectionMode(QAbstractItemView::NoSelection);
    m_lstLegend->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lstLegend->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lstLegend->setEnabled(false);

    auto* ch1 = new QLabel("CH1", this);
    ch1->setObjectName("CH1");
    ch1->setGeometry(10, 290, 60, 22);
    connect(Button(this, 1897, "<- CE", QRect(648, 288, 75, 24)), &QPushButton::clicked, this, &CBlockMapDlg::OnCh1PrevCe);
    connect(Button(this, 1896, "CE ->", QRect(733, 288, 75, 24)), &QPushButton::clicked, this, &CBlockMapDlg::OnCh1NextCe);
    m_lstCh1 = MakeGrid(this, 1883, QRect(10, 314, 798, 140));

    connect(Button(this, 2, "Close", QRect(718, 462, 90, 26)), &QPushButton::clicked, this, &QDialog::reject);
    OnInitDialog();
}

void CBlockMapDlg::OnInitDialog() {
    m_Path = results::ResultReportPath(m_Kind, m_Port);
    std::error_code error;
    // MapPath is applied just for the file test, while m_Path keeps the unmapped form that Load
    // receives. The error_code overload makes a failed lookup count as missing instead of
    // throwing.
    if (!std::filesystem::is_regular_file(qp::MapPath(m_Path), error)) {
        m_Path = m_Files ? m_Files->AskOpenFile({"(*.txt)|*.txt||", results::ResultReportFolder(m_Kind), ""})
                         : std::string();
        // A chosen path must pass the same test; otherwise it is emptied, and Load still runs with
        // the empty path.
        if (!m_Path.empty() && !std::filesystem::is_regular_file(qp::MapPath(m_Path), error)) m_Path.clear();
    }
    m_Map.Load(m_Path);
    std::vector<int> widths;
    // Both grids take the same widths, so one scroll step suits either channel.
    for (int c = 0; c < results::kBlockMapColumns; ++c) widths.push_back(results::BlockMapColumnWidth(c));
    m_lstCh0->SetRows(m_Map.Grid(0), widths);
    m_lstCh1->SetRows(m_Map.Grid(1), widths);
    m_lstLegend->SetRows(m_Map.Legend(), m_Map.LegendWidths());
}

void CBlockMapDlg::Scroll(CReportListCtrl* grid, int pixels) {
    QScrollBar* bar = grid->horizontalScrollBar();
    // setValue clamps to the bar's range, so a step past either end stops there: at 0, a negative
    // step leaves it at 0.
    bar->setValue(bar->value() + pixels);
}

void CBlockMapDlg::OnCh0PrevCe() { Scroll(m_lstCh0, -results::kBlockMapGroupPixels); }
void CBlockMapDlg::OnCh0NextCe() { Scroll(m_lstCh0, results::kBlockMapGroupPixels); }
void CBlockMapDlg::OnCh1PrevCe() { Scroll(m_lstCh1, -results::kBlockMapGroupPixels); }
void CBlockMapDlg::OnCh1NextCe() { Scroll(m_lstCh1, results::kBlockMapGroupPixels); }
