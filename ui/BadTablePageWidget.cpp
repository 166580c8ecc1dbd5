/*
 * Shows the bad-table page and keeps its widgets in step with the CPropertyPage_DBT object that
 * holds the rules. Page code that touches controls runs between Host().PullState(), which takes in
 * the operator's input, and Host().PushState(), which writes the page back. Background jobs reach
 * the screen by two queued routes, the slot view for status and progress and the GUI executor for
 * other changes. The destructor joins the jobs before the widgets they report to are gone.
 */
#include "ui/BadTablePageWidget.h"

#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QProgressBar>

#include "ui/PageControlWidgets.h"
#include "ui/PageHost.h"
#include "ui/QueuedSlotView.h"
#include "ui/controls/ColorEdit.h"

using results::CPropertyPage_DBT;

CBadTablePageWidget::CBadTablePageWidget(QWidget* parent)
    : CSettingsPageWidget(std::make_unique<CPropertyPage_DBT>(), parent)
{
    CPropertyPage_DBT& page = TablePage();
    m_SlotView = new CQueuedSlotView(qobject_cast<CColorEdit*>(ControlWidget(CPropertyPage_DBT::kStatus)),
                                     qobject_cast<QProgressBar*>(ControlWidget(CPropertyPage_DBT::kProgress)),
                                     nullptr, this);
    page.Jobs().SetSlotView(m_SlotView);
    // The jobs' lists and enables, on the GUI thread between a read of the
    // operator's input and a write of the page.
    page.Jobs().SetGuiExecutor([this](std::function<void()> work) {
        // The call is queued, so the job goes on before its work has run. With this widget as
        // context, Qt drops work still pending when the widget is destroyed.
        QMetaObject::invokeMethod(
            this,
            [this, work = std::move(work)] {
                Host().PullState();
                work();
                Host().PushState();
            },
            Qt::QueuedConnection);
    });
    if (QWidget* list = ControlWidget(CPropertyPage_DBT::kTextList)) {
        QFont font("Courier New");
        font.setStyleHint(QFont::Monospace);
        font.setPixelSize(qui::EmPixels(15));
        list->setFont(font);
    }
    if (QWidget* disks = ControlWidget(CPropertyPage_DBT::kDiskList))
        disks->installEventFilter(this);
}

CBadTablePageWidget::~CBadTablePageWidget()
{
    // A job still running writes to this page's slot view and asks its dialogs.
    TablePage().Jobs().Join();
}

CPropertyPage_DBT& CBadTablePageWidget::TablePage() const
{
    return static_cast<CPropertyPage_DBT&>(Page());
}

void CBadTablePageWidget::AttachProductionPage(production::CPropertyPage_MVMP& production)
{
    CPropertyPage_DBT& page = TablePage();
    // Both callbacks keep a reference to the production page, which therefore has to outlive their
    // last use.
    page.DiskListSource = [&production] {
        return results::OpenDiskList(production.PortMap(), results::PortListOrder::AsText);
    };
    page.Jobs().SetShutdownRegistrar(
        [&production](std::function<void()> step) { production.AddShutdownStep(std::move(step)); });
}

bool CBadTablePageWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The list is about to open: it is filled anew first.
    bool opens = false;
    if (event->type() == QEvent::MouseButtonPress) {
        opens = true;
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        opens = key->key() == Qt::Key_F4 ||
                ((key->modifiers() & Qt::AltModifier) && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up));
    }
    // A disabled list does not open, so it is not refilled. The event still goes on to the base
    // class, and the list then opens with the new entries.
    if (opens && watched == ControlWidget(CPropertyPage_DBT::kDiskList) && static_cast<QWidget*>(watched)->isEnabled()) {
        Host().PullState();
        TablePage().OnDropdownDisk();
        Host().PushState();
    }
    return CSettingsPageWidget::eventFilter(watched, event);
}

void CBadTablePageWidget::showEvent(QShowEvent* event)
{
    // The size must be known before the base class handles the showing.
    TablePage().SetClientSize(width(), height());
    m_Arranged = true;
    CSettingsPageWidget::showEvent(event);
}

void CBadTablePageWidget::resizeEvent(QResizeEvent* event)
{
    CSettingsPageWidget::resizeEvent(event);
    TablePage().SetClientSize(width(), height());
    // Before the first showing a resize only records the size; afterwards it also lays the
    // controls out again.
    if (m_Arranged) {
        Host().PullState();
        TablePage().ArrangeControls();
        Host().PushState();
    }
}
