/*
 * Implements four dialogs: the test message of a slot, its flash ID, the error code list and the
 * bar-code entry of serial numbers. Data comes from helpers such as ReadBlockFile,
 * ReadFlashIdView, LoadErrorCodeList and LoadBarCodes, and the dialogs lay it out in controls
 * named by their ids. The flash ID and error code views are filled once in the constructor,
 * whereas the test message keeps following its report by a timer and reads its block file again at
 * each view change. The bar-code dialog holds the edited texts in its line edits until OnSave
 * checks and writes them.
 */
#include "ui/dialogs/SlotDialogs.h"

#include <QEvent>

#include <algorithm>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "ui/PageControlWidgets.h"
#include "ui/controls/DisplayText.h"
#include "ui/dialogs/ReportList.h"

using namespace production;
using qui::DisplayText;

namespace {

// A caption the language file lacks is the built-in English one (a value
// that is there, even empty, is taken as it is).
QString Caption(const char* section, const char* key, const char* builtIn = "")
{
    return DisplayText(qp::Trim(qp::IniReadString(section, key, builtIn, 260, GetLanguageIniPath())));
}

template <class W>
W* Named(W* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

QTableWidget* BlockList(int id, QWidget* parent)
{
    auto* list = Named(new QTableWidget(8, 6, parent), id);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setHorizontalHeaderLabels({"CE", "All", "P0", "P1", "P2", "P3"});
    list->verticalHeader()->hide();
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);   // the columns share the width
    return list;
}

void SizeBlockColumns(QTableWidget* list)
{
    // Splits the width into 11 units: one for CE, two each for All to P2, and the rest for P3,
    // which also takes what the division drops. At 250 pixels the unit is 22, so the columns are
    // 22, four of 44 and 52, which add up to 250 and leave no gap.
    const int width = list->viewport()->width();
    const int unit = width / 11;
    list->setColumnWidth(0, unit);
    for (int c = 1; c <= 4; ++c)
        list->setColumnWidth(c, 2 * unit);
    list->setColumnWidth(5, width - 9 * unit);
}

}  // namespace

// ---- Test Message

CTestMessageDlg::CTestMessageDlg(const CPropertyPage_MVMP::TestMessageRequest& request, QWidget* parent)
    : QDialog(parent), m_Request(request), m_Tail(request.reportFile)
{
    setObjectName("319");
    setWindowTitle(DisplayText(TestMessageCaption(request.slot)));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    auto label = [&](int id, const char* key, const char* builtIn, int row, int column) {
        auto* l = Named(new QLabel(Caption("Result Dialog", key, builtIn), this), id);
        grid->addWidget(l, row, column);
    };
    label(1787, "IDC_STATIC_STATE", "State :", 0, 0);
    label(1788, "IDC_STATIC_ERR_CODE", "Error Code :", 1, 0);
    label(1789, "IDC_STATIC_ERR_MSG", "Error Message:", 2, 0);
    grid->setColumnStretch(1, 1);
    const auto [line1, line2] = SplitErrorMessage(request.errorMessage);
    grid->addWidget(Named(new QLabel(DisplayText(request.stateText), this), 1790), 0, 1);
    grid->addWidget(Named(new QLabel(DisplayText(request.errorCode), this), 1791), 1, 1);
    grid->addWidget(Named(new QLabel(DisplayText(line1), this), 1792), 2, 1);
    grid->addWidget(Named(new QLabel(DisplayText(line2), this), 1793), 3, 1);

    auto* group = Named(new QGroupBox(Caption("Result Dialog", "IDC_STATIC_RDT_LOG", "RDT Result"), this), 1794);
    auto* groupLayout = new QVBoxLayout(group);
    auto* viewRow = new QHBoxLayout;
    m_ViewLabel = Named(new QLabel(group), 1795);
    viewRow->addWidget(m_ViewLabel);
    viewRow->addWidget(Named(new QLabel(group), 1797));   // the limit text stays empty
    groupLayout->addLayout(viewRow);
    auto* lists = new QHBoxLayout;
    m_Ch0 = BlockList(1784, group);
    m_Ch1 = BlockList(1785, group);
    lists->addWidget(m_Ch0);
    lists->addWidget(m_Ch1);
    groupLayout->addLayout(lists);
    layout->addWidget(group);

    m_Report = Named(new QListWidget(this), 1803);
    layout->addWidget(m_Report);

    auto* buttons = new QHBoxLayout;
    auto* openFile = Named(new QPushButton(Caption("Result Dialog", "IDC_BTN_OPEN_FILE", "Open File"), this), 3);
    auto* openFolder = Named(new QPushButton(Caption("Result Dialog", "IDC_BTN_OPEN_FOLDER", "Open Folder"), this), 4);
    // The caption is more than a label: OnBad reads it to learn which view comes next, so the
    // first caption picks the view the station opens with.
    m_ViewButton = Named(new QPushButton(DisplayText(InitialViewCaption(GetTestStation())), this), 1272);
    auto* cancel = Named(new QPushButton("Cancel", this), 2);
    for (QPushButton* b : {openFile, openFolder, m_ViewButton, cancel}) {
        // An auto-default button would be pressed by Enter; with this off, Enter leaves the dialog
        // open.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    resize(640, 560);

    // Without a desktop opener (or when it fails) the operator is told where
    // the file is, rather than nothing happening.
    connect(openFile, &QPushButton::clicked, this, [this] {
        if (!OpenWithDesktop("open", m_Request.reportFile))
            qp::ShowOperatorMessage("Cannot open the report file " + qp::MapPath(m_Request.reportFile) +
                                        ": no program to open it was found.",
                                    "Open File", qp::MessageButtons::Ok, qp::MessageIcon::Warning);
    });
    connect(openFolder, &QPushButton::clicked, this, [this] {
        if (!OpenWithDesktop("explore", m_Request.reportFolder))
            qp::ShowOperatorMessage("Cannot open the report folder " + qp::MapPath(m_Request.reportFolder) +
                                        ": no program to open it was found.",
                                    "Open Folder", qp::MessageButtons::Ok, qp::MessageIcon::Warning);
    });
    connect(m_ViewButton, &QPushButton::clicked, this, &CTestMessageDlg::OnBad);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, this, &CTestMessageDlg::OnAccelSpace);

    FillTables(EmptyBlockTables());
    // Acts as the first press of the view button: it sets the label, fills the lists and moves the
    // button on to the following view. It uses the label, the button and both lists, so it has to
    // come after they are built.
    OnBad();
    // Outside that station the lists are greyed out but still filled, and the view button keeps
    // switching them.
    if (!request.rdtResultStation) {
        m_Ch0->setEnabled(false);
        m_Ch1->setEnabled(false);
    }
    // The tail runs on this (the GUI) thread: only it touches the list.
    m_TailTimer = new QTimer(this);
    connect(m_TailTimer, &QTimer::timeout, this, &CTestMessageDlg::PollReport);
    m_TailTimer->start(100);
    PollReport();
}

// The block lists' columns follow the lists' widths, known once shown.
void CTestMessageDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    SizeBlockColumns(m_Ch0);
    SizeBlockColumns(m_Ch1);
}

void CTestMessageDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    SizeBlockColumns(m_Ch0);
    SizeBlockColumns(m_Ch1);
}

int CTestMessageDlg::Run()
{
    // The code exec() returns is dropped; the caller gets m_Result, which OnAccelSpace sets to 1
    // before it closes the dialog.
    exec();
    return m_Result;
}

void CTestMessageDlg::FillTables(const BlockTables& tables)
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 6; ++c) {
            // The table owns the new item and deletes the one it replaces, so refilling at each
            // view change does not pile up items.
            m_Ch0->setItem(r, c, new QTableWidgetItem(DisplayText(tables.ch0[r][c])));
            m_Ch1->setItem(r, c, new QTableWidgetItem(DisplayText(tables.ch1[r][c])));
            m_Ch0->item(r, c)->setTextAlignment(Qt::AlignCenter);
            m_Ch1->item(r, c)->setTextAlignment(Qt::AlignCenter);
        }
    SizeBlockColumns(m_Ch0);
    SizeBlockColumns(m_Ch1);
}

void CTestMessageDlg::OnBad()
{
    // The button's caption is the state: NextBlockView turns it into the view to show, that view's
    // label and the caption for the next press. The block file is read anew each time, so a press
    // also picks up what was written since.
    const BlockViewStep step = NextBlockView(qui::SystemText(m_ViewButton->text()));
    m_ViewLabel->setText(DisplayText(step.label));
    m_ViewButton->setText(DisplayText(step.nextCaption));
    FillTables(FillBlockTables(ReadBlockFile(BlockFilePath(m_Request.slot)), step.view));
}

void CTestMessageDlg::PollReport() { qui::PollReportList(m_Tail, m_Report); }

void CTestMessageDlg::OnAccelSpace()
{
    if (GetTestStation() != int(Station::RDTResult))
        return;
    m_Result = 1;
    reject();
}

// ---- Flash ID

CFlashIdDlg::CFlashIdDlg(const std::string& firmwareCodeName, int slot, int deviceIndex, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("318");
    setWindowTitle(QString("Flash ID - Slot %1").arg(slot));
    // Read once here; the fields below show that moment and do not follow later changes.
    m_View = ReadFlashIdView(deviceIndex, firmwareCodeName);
    auto* grid = new QGridLayout(this);
    auto field = [&](int id, const char* caption, const std::string& text, int row) {
        grid->addWidget(new QLabel(caption, this), row, 0);
        auto* edit = Named(new QLineEdit(DisplayText(text), this), id);
        edit->setReadOnly(true);
        grid->addWidget(edit, row, 1);
    };
    field(1967, "P/N   :", m_View.partName, 0);
    field(1806, "SN :", m_View.serial, 1);
    field(1215, "Model :", m_View.model, 2);
    field(1216, "FW :", m_View.firmware, 3);
    field(1781, "Flash ID :", m_View.flashId, 4);
    field(1782, "Error :", m_View.error, 5);
    // Places a caption in row 6 and its list in row 7. When the view was not scanned the list
    // stays empty, so blank rows cannot be taken for a result.
    auto list = [&](int id, const std::array<std::string, 8>& rows, int column, const char* caption) {
        grid->addWidget(new QLabel(caption, this), 6, column);
        auto* l = Named(new QListWidget(this), id);
        if (m_View.scanned)
            for (const auto& row : rows)
                l->addItem(DisplayText(row));
        grid->addWidget(l, 7, column);
    };
    list(1784, m_View.ch0, 0, "Channel 0");
    list(1785, m_View.ch1, 1, "Channel 1");
    auto* ok = Named(new QPushButton("OK", this), 1);
    auto* cancel = Named(new QPushButton("Cancel", this), 2);
    grid->addWidget(ok, 8, 0);
    grid->addWidget(cancel, 8, 1);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// ---- Error Code List

CErrorCodeListDlg::CErrorCodeListDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("323");
    setWindowTitle("Error Code List");
    auto* layout = new QVBoxLayout(this);
    m_List = Named(new QTableWidget(0, 3, this), 1811);
    m_List->setHorizontalHeaderLabels({"Code", "Description", "Other"});
    m_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_List->setShowGrid(true);
    m_List->verticalHeader()->hide();
    m_List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_List);
    auto* cancel = Named(new QPushButton("Cancel", this), 2);
    layout->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(700, 500);
    for (const auto& row : LoadErrorCodeList()) {
        const int r = m_List->rowCount();
        m_List->insertRow(r);
        for (int c = 0; c < 3; ++c)
            m_List->setItem(r, c, new QTableWidgetItem(DisplayText(row[std::size_t(c)])));
    }
    SizeColumns();
}

void CErrorCodeListDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The list's width is known only once the dialog is shown.
    SizeColumns();
}

void CErrorCodeListDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    SizeColumns();
}

// Code, Description and Other in 1 : 6 : 3 of the list's width, each at
// least as wide as its header and the code and other texts whole.
void CErrorCodeListDlg::SizeColumns()
{
    // At a width of 700 the unit is 70, giving 70, 420 and 210. If a code text needs 90, Code
    // becomes 90 and Description gives way to 400. Description goes no lower than its header, so
    // in a narrow list the three may add up to more than the width and the list scrolls.
    const int width = m_List->viewport()->width();
    const int unit = width / 10;
    const QFontMetrics metrics = m_List->horizontalHeader()->fontMetrics();
    auto headerWidth = [&](int column) {
        const QTableWidgetItem* item = m_List->horizontalHeaderItem(column);
        return (item ? metrics.horizontalAdvance(item->text()) : 0) + 24;   // text, margins, sort mark
    };
    // sizeHintForColumn() is protected in QTableView but public in QAbstractItemView, so it is
    // called through a base pointer.
    const QAbstractItemView* view = m_List;
    auto least = [&](int column) { return std::max(headerWidth(column), view->sizeHintForColumn(column)); };
    const int code = std::max(unit, least(0));
    const int other = std::max(3 * unit, least(2));
    const int description = std::max(width - code - other, headerWidth(1));
    m_List->setColumnWidth(0, code);
    m_List->setColumnWidth(1, description);
    m_List->setColumnWidth(2, other);
}

// ---- SN Setting(Bar Code)

int CSNBarCodeDlg::PortEditId(int port)
{
    // Ports are counted from 1. Ports 1 and 2 have ids of their own; from port 3 on the ids run in
    // sequence, so port 3 is 1846 and port 24 is 1867.
    if (port == 1)
        return 1215;
    if (port == 2)
        return 1842;
    return 1846 + (port - 3);
}

CSNBarCodeDlg::CSNBarCodeDlg(std::function<bool(int)> present, std::string file, QWidget* parent)
    : QDialog(parent), m_Present(std::move(present)), m_File(std::move(file))
{
    setObjectName("328");
    setWindowTitle("SN Setting(Bar Code)");
    auto* grid = new QGridLayout(this);
    const BarCodeTexts stored = LoadBarCodes(m_File);
    const struct {
        int id;
        const char* text;
        const char* key;
    } groups[] = {{1875, "Serial Number(1-8)", "IDC_STATIC_SN1_8"},
                  {1876, "Serial Number(9-16)", "IDC_STATIC_SN9_16"},
                  {1877, "Serial Number(17-24)", "IDC_STATIC_SN17_24"}};
    // Three blocks of eight ports stand side by side, each with a label and an edit column. For g
    // = 1 and k = 2 the port is 1 * 8 + 2 + 1 = 11, placed in grid row 3 with its label in column
    // 2 and its edit in column 3; row 0 holds the block titles.
    for (int g = 0; g < 3; ++g) {
        grid->addWidget(Named(new QLabel(Caption("SN BarCode", groups[g].key), this), groups[g].id), 0, g * 2, 1, 2);
        for (int k = 0; k < 8; ++k) {
            const int port = g * 8 + k + 1;
            grid->addWidget(new QLabel(QString("Port %1:").arg(port, 2, 10, QChar('0')), this), k + 1, g * 2);
            auto* edit = Named(new QLineEdit(DisplayText(stored[std::size_t(port - 1)]), this), PortEditId(port));
            // Only typing is limited: a longer stored code is shown and saved whole.
            qui::LimitTyping(edit, kBarCodeMaxLength);
            edit->installEventFilter(this);
            grid->addWidget(edit, k + 1, g * 2 + 1);
            m_Edits[port - 1] = edit;
        }
    }
    auto* reset = Named(new QPushButton(Caption("SN BarCode", "IDC_BTN_ResetSN"), this), 1272);
    auto* save = Named(new QPushButton(Caption("SN BarCode", "IDC_BTN_Save"), this), 1307);
    auto* cancel = Named(new QPushButton(Caption("SN BarCode", "IDCANCEL"), this), 2);
    auto* ok = Named(new QPushButton("OK", this), 1);   // the hidden default button
    ok->setDefault(true);
    ok->hide();
    // With the focus on one of these buttons Enter must not press it, or a code that ends in Enter
    // could reset or save by accident.
    for (QPushButton* b : {reset, save, cancel})
        b->setAutoDefault(false);
    grid->addWidget(reset, 9, 0, 1, 2);
    grid->addWidget(save, 9, 2, 1, 2);
    grid->addWidget(cancel, 9, 4, 1, 2);
    connect(reset, &QPushButton::clicked, this, &CSNBarCodeDlg::OnResetSn);
    connect(save, &QPushButton::clicked, this, &CSNBarCodeDlg::OnSave);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &CSNBarCodeDlg::accept);
    m_Edits[0]->setFocus();
}

bool CSNBarCodeDlg::eventFilter(QObject* watched, QEvent* event)
{
    // FocusIn covers the mouse, Tab and setFocus() alike, so Enter goes on from the edit the
    // operator is in. Moving to a button leaves the port as it was.
    if (event->type() == QEvent::FocusIn)
        for (int port = 1; port <= kBarCodePorts; ++port)
            if (watched == m_Edits[port - 1])
                m_FocusedPort = port;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter is used up here, so the edit and the dialog do not handle it as well.
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Replaces the closing accept() of QDialog: OK and Enter move the focus to the next port instead.
// From port 5 it goes to port 6; at the last port nothing happens, and the dialog stays open. A
// scanner that ends each code with Enter thus fills the ports in order.
void CSNBarCodeDlg::accept()
{
    if (m_FocusedPort >= 1 && m_FocusedPort < kBarCodePorts) {
        ++m_FocusedPort;
        m_Edits[m_FocusedPort - 1]->setFocus();
    }
}

// Empties the edits only; the file keeps its codes until OnSave writes.
void CSNBarCodeDlg::OnResetSn()
{
    for (QLineEdit* edit : m_Edits)
        edit->clear();
}

// Checks, then writes, then closes; a failure at either of the first two leaves the dialog open
// with the texts as typed. Both steps are given m_Present, so they can ask which ports are
// present.
void CSNBarCodeDlg::OnSave()
{
    BarCodeTexts texts;
    for (int port = 1; port <= kBarCodePorts; ++port)
        texts[std::size_t(port - 1)] = qui::SystemText(m_Edits[port - 1]->text());
    const std::string empty = CheckBarCodes(texts, m_Present);
    if (!empty.empty()) {
        qp::ShowOperatorMessage(empty);
        return;
    }
    if (!SaveBarCodes(texts, m_Present, m_File)) {
        // The serial numbers are not on the disk: the dialog stays open.
        qp::ShowOperatorMessage("Save serial numbers fail: " + m_File);
        return;
    }
    // Closes through reject() after a good save too, because accept() here moves the focus and
    // does not close.
    reject();
}

void RunSnBarCodeDialog(const SlotDeviceTables& tables, QWidget* parent)
{
    // The tables are captured by reference and looked up at each call, so they must outlive the
    // dialog; it is gone by the time this function returns to the caller that holds them.
    CSNBarCodeDlg dialog([&tables](int port) { return tables.PortPresentTable(port) != 0; }, BarCodeFilePath(),
                         parent);
    dialog.exec();
}
