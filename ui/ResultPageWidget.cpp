/*
 * Connects a result page's rules to real widgets. The constructor builds one hidden table for each
 * list and fills the page's callbacks, through which the page asks for ports, jobs, dialogs and
 * redraws. Page code that reads or changes controls runs between PullState and PushState, which
 * carry the state from the widgets to the page and back. A job reports through the queued slot
 * view while it works, and its outcome is handed to the page's completion callback at the end.
 */
#include "ui/ResultPageWidget.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>

#include "ui/MainWindow.h"
#include "ui/PageHost.h"
#include "ui/ProductionPageWidget.h"
#include "ui/QueuedSlotView.h"
#include "ui/controls/ColorEdit.h"
#include "ui/controls/DisplayText.h"
#include "ui/dialogs/BlockMapDlg.h"
#include "ui/dialogs/CeMapDlg.h"
#include "ui/production/SlotDialogs.h"
#include "ui/results/PortPicker.h"

using results::CPropertyPage_LBResult;
using results::CPropertyPage_RDTResult;

namespace {

// Both result pages share this widget but number their controls differently. Dialog 326 is the
// LaterBad page; any other id is taken as the RDT page.
int StatusId(const results::ResultPage& page)
{
    return page.DialogId() == 326 ? int(CPropertyPage_LBResult::kStatus) : int(CPropertyPage_RDTResult::kStatus);
}

int ProgressId(const results::ResultPage& page)
{
    return page.DialogId() == 326 ? int(CPropertyPage_LBResult::kProgress) : int(CPropertyPage_RDTResult::kProgress);
}

}  // namespace

CResultPageWidget::CResultPageWidget(std::unique_ptr<results::ResultPage> page, QWidget* parent)
    : CSettingsPageWidget(std::move(page), parent)
{
    results::ResultPage& p = ResultPage();
    for (const auto& [id, place] : p.Lists()) {
        auto* table = new QTableWidget(this);
        table->setObjectName(QString::number(id));
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setShowGrid(true);
        table->verticalHeader()->hide();
        table->verticalHeader()->setDefaultSectionSize(18);
        table->horizontalHeader()->setSectionsClickable(place.sortable);
        table->horizontalHeader()->setHighlightSections(false);
        // Stays hidden until RefreshLists gives it a place and the page wants it shown.
        table->hide();
        // A plain copy for the lambda, which lives on after the loop has moved to the next list.
        const int listId = id;
        connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this,
                [this, listId](int column) { ResultPage().OnColumnClick(listId, column); });
        m_Tables[id] = table;
    }
    auto* status = qobject_cast<CColorEdit*>(ControlWidget(StatusId(p)));
    auto* bar = qobject_cast<QProgressBar*>(ControlWidget(ProgressId(p)));
    if (status)
        status->SetColors(0x000000, 0xFFFFFF);   // black on white
    if (bar)
        bar->setRange(0, 100);
    // These pages have no elapsed-time button, hence the null. The view is a child of this widget
    // and goes with it.
    m_SlotView = new CQueuedSlotView(status, bar, nullptr, this);
    m_Runner.SetSlotView(m_SlotView);
    // Work handed over by the runner is queued to this widget's thread and runs from its event
    // loop, not inside the call. As the widget is the receiver, work still queued when it goes is
    // dropped.
    m_Runner.SetGuiExecutor([this](std::function<void()> work) {
        QMetaObject::invokeMethod(this, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
    });

    // The filter lets the page renew the drive list before the box handles the click or key that
    // opens it.
    if (QWidget* disk = ControlWidget(p.DiskListId()))
        disk->installEventFilter(this);
    p.SetScrollBarWidth(style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    p.ListsChanged = [this] { RefreshLists(); };
    // The page's direct way to the status box, beside the job's queued one. The box may be
    // missing, so the pointer is tested at each call; the bar is treated alike.
    p.ShowStatus = [status](const std::string& text) {
        if (status)
            status->setText(qui::DisplayText(text));
    };
    p.ShowProgress = [bar](int position) {
        if (bar)
            bar->setValue(position);
    };
    p.ListPorts = [this] { return ListPorts(); };
    p.StartJob = [this](const std::string& kind, const results::ResultJobInput& in, results::ResultJobWork work,
                        std::function<void(results::ResultJobOutcome)> done) {
        return StartJob(kind, in, std::move(work), std::move(done));
    };
    p.OpenBlockMap = [this](int port, const std::string& kind) {
        CBlockMapDlg dialog(port, kind, &Host(), this);
        dialog.exec();
    };
    p.OpenFile = [](const std::string& path) { return production::OpenWithDesktop("open", path); };
    // Only the LaterBad page offers the CE map. Mind the order: the callback gets the device index
    // first, the dialog takes the position first.
    if (auto* lb = dynamic_cast<CPropertyPage_LBResult*>(&p)) {
        lb->OpenCeMap = [this](int deviceIndex, int position, const std::string& mpBin) {
            CCeMapDlg dialog(position, deviceIndex, mpBin, this);
            dialog.exec();
        };
    }
}

CResultPageWidget::~CResultPageWidget()
{
    // A job still running ends before the page it reports to.
    m_Runner.Join();
    // The page belongs to the base class and outlives the tables of this one, so it must not ask
    // for a redraw while the rest is torn down.
    ResultPage().ListsChanged = nullptr;
}

results::ResultPage& CResultPageWidget::ResultPage() const
{
    // The cast holds because the constructor hands the base class nothing but a ResultPage.
    return static_cast<results::ResultPage&>(Page());
}

QTableWidget* CResultPageWidget::ListWidget(int id) const
{
    const auto it = m_Tables.find(id);
    return it == m_Tables.end() ? nullptr : it->second;
}

results::PortListing CResultPageWidget::ListPorts()
{
    results::PortListing listing;
    // The port map belongs to the production page, reached through the sheet this widget sits in.
    // Outside such a sheet the listing comes back empty.
    auto* sheet = qobject_cast<CPropertySheetWithLogoDlg*>(window());
    if (!sheet || !sheet->ProductionPage())
        return listing;
    const bool rdt = ResultPage().DialogId() == 324;
    const auto order = rdt ? results::PortListOrder::AsText : results::PortListOrder::ByPort;
    const auto rules = rdt ? results::PickerRules::RdtResult : results::PickerRules::Shared;
    const results::PortPick pick = results::OpenDiskList(sheet->ProductionPage()->Page().PortMap(), order, rules);
    listing.items = pick.items;
    // Copies only as many entries as both arrays have; those beyond keep the listing's initial
    // values.
    for (std::size_t i = 0; i < listing.portDevice.size() && i < pick.portDevice.size(); ++i)
        listing.portDevice[i] = pick.portDevice[i];
    return listing;
}

bool CResultPageWidget::StartJob(const std::string& kind, const results::ResultJobInput& in,
                                 results::ResultJobWork work, std::function<void(results::ResultJobOutcome)> done)
{
    // Looked up at each start, because the window depends on where the widget sits at that moment.
    // Without a production page the job still starts, only no registrar is set here.
    if (auto* sheet = qobject_cast<CPropertySheetWithLogoDlg*>(window()); sheet && sheet->ProductionPage()) {
        production::CPropertyPage_MVMP* production = &sheet->ProductionPage()->Page();
        m_Runner.SetShutdownRegistrar([production](std::function<void()> step) { production->AddShutdownStep(step); });
    }
    // Shared by the two callbacks below: the work fills it and the completion moves it out, so the
    // completion can use it only once.
    auto outcome = std::make_shared<results::ResultJobOutcome>();
    results::PageJobRunner::Request request;
    request.kind = kind;
    request.runMode = results::kShowResultRunMode;
    request.deviceIndex = in.deviceIndex;
    request.port = in.port;
    // A local copy, so that the work captures the slot view and not this widget.
    SlotView* view = m_SlotView;
    return m_Runner.Start(
        request,
        [work = std::move(work), in, outcome, view](results::PageJob& job) {
            // The caller's input lacks the folder and report path of this run; they are known only
            // once the job exists, so they are filled into a copy here.
            results::ResultJobInput input = in;
            input.workFolder = job.Paths().workFolder;
            input.reportPath = job.Paths().reportPath;
            *outcome = work(job.Device(), input, view);
        },
        [done = std::move(done), outcome] { done(std::move(*outcome)); });
}

// Redraws each list from the model: place, headings, cells, widths, visibility. The lists must be
// those the constructor saw, as at() throws for an id without a table.
void CResultPageWidget::RefreshLists()
{
    const results::ResultPage& p = ResultPage();
    for (const auto& [id, place] : p.Lists()) {
        QTableWidget* table = m_Tables.at(id);
        const results::ResultList list = p.Model().List(place.name);
        table->setGeometry(place.rect.x, place.rect.y, place.rect.width, place.rect.height);
        table->setColumnCount(int(list.columns.size()));
        QStringList headings;
        for (const auto& c : list.columns)
            headings << qui::DisplayText(c);
        table->setHorizontalHeaderLabels(headings);
        table->setRowCount(int(list.rows.size()));
        for (int r = 0; r < int(list.rows.size()); ++r) {
            const auto& row = list.rows[std::size_t(r)];
            for (int c = 0; c < int(row.size()); ++c) {
                auto* item = table->item(r, c);
                // Items are made once and reused, so a redraw only sets their text. The table owns
                // them and deletes those of rows cut off by a smaller row count.
                if (!item) {
                    item = new QTableWidgetItem;
                    table->setItem(r, c, item);
                }
                item->setText(qui::DisplayText(row[std::size_t(c)].text));
            }
        }
        // Widths may be more or fewer than the columns: with five widths and three columns the
        // last two are ignored. A negative width becomes 0.
        for (int c = 0; c < int(place.widths.size()) && c < table->columnCount(); ++c)
            table->setColumnWidth(c, std::max(place.widths[std::size_t(c)], 0));
        table->setVisible(place.visible && place.rect.width > 0);
    }
}

bool CResultPageWidget::eventFilter(QObject* watched, QEvent* event)
{
    // A mouse press, F4, or any key pressed with Alt counts as opening the list. The event type is
    // tested first, since only a key event may be cast to QKeyEvent.
    const bool opens = event->type() == QEvent::MouseButtonPress ||
                       (event->type() == QEvent::KeyPress &&
                        (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F4 ||
                         (static_cast<QKeyEvent*>(event)->modifiers() & Qt::AltModifier)));
    if (opens && watched == ControlWidget(ResultPage().DiskListId()) && static_cast<QWidget*>(watched)->isEnabled()) {
        Host().PullState();
        ResultPage().OnDropdownDisk();
        Host().PushState();
    }
    // The event is passed on in every case, so the box still opens, now with the renewed drives.
    return CSettingsPageWidget::eventFilter(watched, event);
}

void CResultPageWidget::showEvent(QShowEvent* event)
{
    // Size and flag are set before the base class handles the showing, so the layout finds the
    // real size. Later showings skip this and only redraw the lists.
    if (!m_Shown) {
        // The first showing lays the page out in the size it was given.
        ResultPage().SetClientSize(width(), height());
        m_ArrangedSize = size();
        m_Shown = true;
    }
    CSettingsPageWidget::showEvent(event);
    RefreshLists();
}

void CResultPageWidget::resizeEvent(QResizeEvent* event)
{
    CSettingsPageWidget::resizeEvent(event);
    // Only a real change of size re-arranges (the RDT page's layout empties
    // its port list and status box).
    if (!m_Shown || size() == m_ArrangedSize)
        return;
    // Noted before arranging, so another resize event with the same size does nothing. The new
    // client size must reach the page before ArrangeControls, which lays out by it.
    m_ArrangedSize = size();
    ResultPage().SetClientSize(width(), height());
    Host().PullState();
    ResultPage().ArrangeControls();
    Host().PushState();
}

// The parent owns the new page; without one the caller must delete it. The same goes for the RDT
// page.
CResultPageWidget* MakeLaterBadResultPage(QWidget* parent)
{
    return new CResultPageWidget(std::make_unique<CPropertyPage_LBResult>(), parent);
}

CResultPageWidget* MakeRdtResultPage(QWidget* parent)
{
    return new CResultPageWidget(std::make_unique<CPropertyPage_RDTResult>(), parent);
}
