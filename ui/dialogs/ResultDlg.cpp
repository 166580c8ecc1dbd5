/*
 * Builds the report window and keeps its list in step with the report file: a timer on the GUI
 * thread calls PollReport, which hands the tail and the list to PollReportList. The tail carries
 * the reading state from one step to the next, so it lives as long as the dialog. The folder
 * button takes its caption from the language file, and Space asks for the test station at the
 * moment it is pressed.
 */
#include "ui/dialogs/ResultDlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "ui/controls/DisplayText.h"
#include "ui/dialogs/ReportList.h"

namespace {

constexpr int kResultList = 1660;
constexpr int kOpenFolderButton = 1272;
constexpr int kHorizontalExtent = 1500;
constexpr uint32_t kTailMs = 100;

// A list box whose lines scroll sideways over a fixed width, whatever the
// width of their texts. Its scroll bar stays: one that came and went with the
// range would change the view's size and so the range again.
class ExtentList : public QListWidget {
public:
    ExtentList(int extent, QWidget* parent) : QListWidget(parent), m_Extent(extent)
    {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }

protected:
    // The base class sets the bar from the item widths, so the fixed range has to be put in after
    // it. With an extent of 1500 and a viewport of 600 the bar runs from 0 to 900 in pages of 600;
    // a viewport of 1500 or more gives the range 0 to 0.
    void updateGeometries() override
    {
        QListWidget::updateGeometries();
        QScrollBar* bar = horizontalScrollBar();
        bar->setPageStep(viewport()->width());
        bar->setRange(0, std::max(0, m_Extent - viewport()->width()));
    }

private:
    int m_Extent;
};

}  // namespace

// m_Tail is built from the member path, since the parameter has been moved from by then;
// m_ReportPath must therefore stay declared before m_Tail.
CResultDlg::CResultDlg(int slot, std::string reportPath, std::string folder, QWidget* parent)
    : QDialog(parent), m_Slot(slot), m_ReportPath(std::move(reportPath)), m_Folder(std::move(folder)),
      m_Tail(m_ReportPath)
{
    setObjectName("302");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Result", this);
    auto* groupLayout = new QVBoxLayout(group);
    m_List = new ExtentList(kHorizontalExtent, group);
    m_List->setObjectName(QString::number(kResultList));
    groupLayout->addWidget(m_List);
    layout->addWidget(group);
    auto* buttons = new QHBoxLayout;
    m_OpenFolder = new QPushButton("Open the File folder", this);
    m_OpenFolder->setObjectName(QString::number(kOpenFolderButton));
    auto* close = new QPushButton("Close", this);
    close->setObjectName("2");
    for (QPushButton* b : {m_OpenFolder, close}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    resize(640, 480);

    setWindowTitle(qui::DisplayText(qp::Format("Result :  Tester [ %d ]", m_Slot)));
    m_List->clear();
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, this, &CResultDlg::OnAccelSpace);
    LoadCaption(kOpenFolderButton);
    connect(m_OpenFolder, &QPushButton::clicked, this, &CResultDlg::OnBtnOpenFolder);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // The tail runs on this (the GUI) thread: only it touches the list.
    m_TailTimer = new QTimer(this);
    m_TailTimer->setInterval(static_cast<int>(qp::RealIntervalMs(kTailMs)));
    connect(m_TailTimer, &QTimer::timeout, this, &CResultDlg::PollReport);
    m_TailTimer->start();
    // The first step is taken at once, so the list does not wait for the first tick.
    PollReport();
}

// Finds the control by its object name, so the constructor names the button before it calls this.
// For an id without a button the text is just returned.
QString CResultDlg::LoadCaption(int id)
{
    const char* key = id == kOpenFolderButton ? "IDC_BUTTON_Open" : "Unknown";
    const QString text =
        qui::DisplayText(qp::Trim(qp::IniReadString("Result Dialog", key, "", 260, GetLanguageIniPath())));
    if (auto* control = findChild<QWidget*>(QString::number(id)))
        if (auto* button = qobject_cast<QPushButton*>(control))
            button->setText(text);
    return text;
}

void CResultDlg::OnBtnOpenFolder() { production::OpenWithDesktop("explore", m_Folder); }

void CResultDlg::OnAccelSpace()
{
    if (GetTestStation() == int(Station::RDTResult))
        reject();
}

void CResultDlg::PollReport() { qui::PollReportList(m_Tail, m_List); }
