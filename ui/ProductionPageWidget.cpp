/*
 * Puts the page's rules object on real widgets and runs its timers, dialogs and cross-thread
 * callbacks on the GUI thread. A user action goes through Handle: PullState copies checks and list
 * choices into the page, one rule method runs, and PushState writes the resulting state back to
 * the widgets. Work from the handler link, the arrival thread and the run is queued to this thread
 * first. m_Pushing separates the page's own writes from typing, while m_Initialised and
 * m_SettingUp hold back events until the page's set-up is done. The constructor installs
 * process-wide hooks that capture this page, so the destructor clears them before the page is
 * freed.
 */
#include "ui/ProductionPageWidget.h"

#include <QApplication>
#include <QCheckBox>

#include <algorithm>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTime>
#include <QTimer>

#include "device/OperatorServices.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Clock.h"
#include "platform/Ini.h"
#include "ui/IniPasswordDlg.h"
#include "ui/OperatorMessageBox.h"
#include "ui/PageControlWidgets.h"
#include "ui/QueuedOwnerExecutor.h"
#include "ui/QueuedSlotView.h"
#include "ui/controls/ColorEdit.h"
#include "ui/controls/ColorRef.h"
#include "ui/controls/DisplayText.h"
#include "ui/controls/StyledButton.h"
#include "ui/dialogs/EditPasswordDlg.h"
#include "ui/dialogs/SlotDialogs.h"
#include "ui/dialogs/SnSettingDlg.h"
#include "ui/production/StartupRules.h"

using namespace production;

// The page's rules with the window's dialogs and system colours.
class CProductionPageWidget::Rules : public CPropertyPage_MVMP {
public:
    // The owner is the page widget itself, which holds this object in m_Page. It therefore
    // outlives the rules and can serve as the parent of each dialog opened here.
    explicit Rules(QWidget* owner) : m_Owner(owner) {}

protected:
    int RunIniPasswordDialog() override
    {
        CIniPasswordDlg dialog(m_Owner);
        return dialog.Run();
    }
    int RunEditPasswordDialog() override
    {
        CEditPasswordDlg dialog(m_Owner);
        return dialog.Run();
    }
    bool RunSnSettingDialog(SnRule& rule) override
    {
        // The dialog starts from the current rule, and Run gets the same object by reference for
        // the result. The callback lets it open the bar-code dialog on top, with the same owner.
        CSNSettingDlg dialog(rule, [this] { RunSnBarCodeDialog(SlotDevices, m_Owner); }, m_Owner);
        return dialog.Run(rule);
    }
    uint32_t GrayTextColor() const override { return qui::SysColorRef(qui::SystemColor::GrayText); }
    // ---- Scan block: disk events count while the page is shown.
    bool PageIsActive() const override { return m_Owner->isVisible(); }

public:
    // ---- the run: the window shows each change of its state and runs the
    // page's timers 3, 4 and 5 when the page restarts them
    std::function<void()> runStateChanged;
    // Both callbacks stay empty until CreateRunTimers sets them. The overrides below test for
    // that, so a rule that fires earlier in the constructor does nothing instead of calling an
    // empty function, which would throw.
    std::function<void(int)> restartTimer;

protected:
    // The station combo sets the report folders up for the new station.
    void SetupStationFolders() override { SetupReportFolders(); }
    void RunStateChanged() override
    {
        if (runStateChanged)
            runStateChanged();
    }
    void RestartIdentifyTimer() override
    {
        // Timer 3 has its own hook without an id, so the number is supplied here. The removal hook
        // passes on its own id, 4 or 5.
        if (restartTimer)
            restartTimer(3);
    }
    void RestartRemovalTimer(int timerId) override
    {
        if (restartTimer)
            restartTimer(timerId);
    }

    // ---- slot buttons: the operator dialogs, run modally on the GUI thread
    int RunTestMessageDialog(const TestMessageRequest& request) override
    {
        CTestMessageDlg dialog(request, m_Owner);
        return dialog.Run();
    }
    bool RunFlashIdDialog(const std::string& firmwareCodeName, int slot, int deviceIndex) override
    {
        CFlashIdDlg dialog(firmwareCodeName, slot, deviceIndex, m_Owner);
        return dialog.exec() == QDialog::Accepted;
    }
    void RunErrorCodeListDialog() override
    {
        CErrorCodeListDlg dialog(m_Owner);
        dialog.exec();
    }
    // ----

private:
    QWidget* m_Owner;
};

namespace {

// 0xA6EBFF: the page's background in SATA-port mode.
constexpr uint32_t kSataModeColor = 0xA6EBFF;
constexpr uint32_t kWatermarkTextColor = 0x0000FF;   // red

// A caption wider than its label's box at the page font is drawn a little
// smaller, so it is shown whole inside the place the layout gives it.
QFont FittedFont(QFont font, const QString& text, int width)
{
    // Drops one pixel at a time until the text fits or the size reaches 8, so a 14-pixel font
    // shrinks by at most six steps and a very long caption can still be cut. A font sized in
    // points reports a pixel size of -1 and comes back unchanged.
    while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(text) > width)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

}  // namespace

CProductionPageWidget::CProductionPageWidget(QWidget* parent)
    : QWidget(parent), m_Page(std::make_unique<Rules>(this))
{
    setObjectName("307");
    // The widgets must exist before anything below: the slot views take pointers to them, and the
    // event filters are installed through ControlWidget without a null test.
    CreateControls();
    auto* elapsed = qobject_cast<QAbstractButton*>(ControlWidget(kElapsedTime));
    for (int k = 0; k < kMaxSlots; ++k) {
        // All slot views share the one elapsed-time button, while each has its own edit and
        // progress bar. The views are children of this widget and are deleted with it.
        auto* view = new CQueuedSlotView(static_cast<CColorEdit*>(ControlWidget(kSlotEditFirst + k)),
                                         static_cast<QProgressBar*>(ControlWidget(kSlotBarFirst + k)), elapsed,
                                         this);
        m_SlotViews[static_cast<std::size_t>(k)] = view;
        // The page counts slots from 1 and the array from 0, so k = 0 serves slot 1.
        m_Page->SetSlotDisplay(k + 1, view);
    }
    CreateRunTimers();
    // ---- slot buttons: the right-button popup and the time button's toggle
    for (int k = 0; k < kMaxSlots; ++k)
        ControlWidget(kSlotButtonFirst + k)->installEventFilter(this);
    ControlWidget(kElapsedTime)->installEventFilter(this);
    // Space (the page's accelerator 32771): in RDTResult the one-shot start.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    // The shortcut works while the focus is on the page or one of its children, not from elsewhere
    // in the window.
    space->setContext(Qt::WidgetWithChildrenShortcut);
    connect(space, &QShortcut::activated, this, [this] {
        PullState();
        m_Page->OnAccelSpace();
        PushState();
    });
    // ----
    // Worker threads read the mask's copy, never the edit.
    Rules* rules = m_Page.get();
    // The lambda holds a bare pointer to the rules, so the source has to be cleared before m_Page
    // is freed. The destructor does that.
    device::SetFlashIdMaskSource([rules] { return rules->FlashIdMaskCopy(); });
    // ---- handler link: its commands run here on the GUI thread, as the
    // operator's actions do (a delay on the program's clock).
    m_Page->HandlerLink.SetPost([this](std::function<void()> work, uint32_t delayMs) {
        // A zero delay stays zero and skips the clock scaling. Other delays are scaled before the
        // work is queued.
        const int ms = delayMs == 0 ? 0 : static_cast<int>(qp::RealIntervalMs(delayMs));
        // Two steps are needed because the caller may be on another thread: the queued call moves
        // to the GUI thread, and the timer is then started there. With this widget as context in
        // both steps, work still pending when the widget goes is dropped. The outer lambda is
        // mutable so that it can move the work on.
        QMetaObject::invokeMethod(
            this,
            [this, work = std::move(work), ms]() mutable {
                QTimer::singleShot(ms, this, [this, work = std::move(work)] {
                    PullState();
                    work();
                    PushState();
                });
            },
            Qt::QueuedConnection);
    });
    // A handler's Scan and Start wait while a message box is open or the
    // page's set-up (start-up, the page shown again) has not finished: they
    // would run inside it, on folders not yet set up.
    m_Page->HandlerLink.SetStartBlockedQuery(
        [this] { return !m_Initialised || m_SettingUp || QApplication::activeModalWidget() != nullptr; });
    // ----
    // ---- Scan block: work of the arrival thread runs on the GUI thread.
    m_Page->SetGuiExecutor([this](std::function<void()> work) {
        // Queued even when the caller is already on the GUI thread, so the work runs after the
        // current event and not inside the caller's own step.
        QMetaObject::invokeMethod(this, [this, work = std::move(work)] {
            work();
            PushState();
        }, Qt::QueuedConnection);
    });
    // Disk arrivals and removals, polled on the GUI thread.
    auto* diskEvents = new QTimer(this);
    // The timer runs from construction on, but polling waits for Initialise, since the page's
    // rules are not set up before it. The 500 ms here is real time, not scaled by the program's
    // clock as the run timers are.
    connect(diskEvents, &QTimer::timeout, this, [this] {
        if (!m_Initialised)
            return;
        m_Page->PollDiskEvents();
        PushState();
    });
    diskEvents->start(500);
    // ---- machine mode: messages become the page's notice.
    m_Notice = new QLabel(this);
    m_Notice->setObjectName("machineNotice");
    m_Notice->setWordWrap(true);
    m_Notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_Notice->setFrameShape(QFrame::Box);
    m_Notice->setStyleSheet("QLabel { background: #FFF4C0; color: #A00000; padding: 3px; }");
    m_Notice->hide();
    // Returns true when the message has been taken for the notice, and false when SemiAutoMachine
    // is 0. The setting is asked for with each message, not once at start-up.
    qui::SetUnattendedNotice([this](const qp::OperatorMessage& message) {
        if (qp::IniReadInt("General Info", "SemiAutoMachine", 0, kToolSettingPath) == 0)
            return false;
        std::string text = message.text;
        if (!message.caption.empty())
            text = message.caption + ": " + text;
        const QString shown = qui::DisplayText(text);
        // The text is converted first and captured by value, so the queued call does not depend on
        // the caller's message still being there. The label is then touched on the GUI thread
        // only.
        QMetaObject::invokeMethod(this, [this, shown] { ShowNotice(shown); }, Qt::QueuedConnection);
        return true;
    });
}

void CProductionPageWidget::ShowNotice(const QString& text)
{
    // Line ends become a single \n, because the blank line \n\n is what separates the entries in
    // the label's text.
    QString line = QTime::currentTime().toString("HH:mm:ss ") + QString(text).replace("\r\n", "\n");
    // Long paths wrap at their separators in the narrow notice.
    line.replace("\\", QString("\\") + QChar(0x200B)).replace("/", QString("/") + QChar(0x200B));
    // The latest few, newest first: enough to read what went wrong.
    QStringList lines = m_Notice->text().isEmpty() ? QStringList() : m_Notice->text().split("\n\n");
    lines.prepend(line);
    // The label's text is the only store of earlier notices: it is split, trimmed and joined again
    // each time. With four entries shown, a fifth pushes out the oldest, which is last in the
    // list.
    while (lines.size() > 4)
        lines.removeLast();
    m_Notice->setText(lines.join("\n\n"));
    // Placed before it is shown, as the Start button may have moved or been hidden since the last
    // notice. It is raised because it shares its parent with the page's controls and may overlap
    // them.
    PlaceNotice();
    m_Notice->show();
    m_Notice->raise();
}

void CProductionPageWidget::PlaceNotice()
{
    if (!m_Notice)
        return;
    const QWidget* start = ControlWidget(kStart);
    // Without a visible Start button the notice becomes a strip along the bottom. On a page 400
    // wide and 600 high it is 384 wide and runs from 510 to 590.
    if (!start || !start->isVisible() || start->geometry().isEmpty()) {
        m_Notice->setGeometry(8, height() - 90, width() - 16, 80);
        return;
    }
    const QRect below = start->geometry();
    // QRect::bottom() is the last row inside the rectangle. A button at y = 100 with height 40
    // ends at 139, so the notice starts at 151, and on a page 600 high it gets 600 - 151 - 12 =
    // 437. The floor of 60 keeps it readable when little room is left, even if it then runs past
    // the edge.
    const int top = below.bottom() + 12;
    m_Notice->setGeometry(below.left(), top, below.width(), std::max(60, height() - top - 12));
}

CProductionPageWidget::~CProductionPageWidget()
{
    // The outside callers are detached first, while m_Page and the widgets still exist. Members
    // are freed after this body and the child widgets later still, in the base class, so OnDestroy
    // below can still rely on both. It is skipped for a page that was not initialised.
    qui::SetUnattendedNotice({});
    m_Page->HandlerLink.CloseListenSocket();   // handler link: no post to a widget going away
    device::SetFlashIdMaskSource({});
    // Scan block: the page goes (temporary links, and the mapping file unless locked).
    if (m_Initialised)
        m_Page->OnDestroy();
}

QWidget* CProductionPageWidget::ControlWidget(int id) const
{
    const auto it = m_Widgets.find(id);
    return it == m_Widgets.end() ? nullptr : it->second;
}

SlotView* CProductionPageWidget::SlotDisplay(int slot) const
{
    if (slot < 1 || slot > kMaxSlots)
        return nullptr;
    return m_SlotViews[static_cast<std::size_t>(slot - 1)];
}

void CProductionPageWidget::CreateControls()
{
    // Group boxes first, so every other control stands above its frame.
    for (int pass = 0; pass < 2; ++pass) {
        // Siblings created later are stacked above earlier ones, so pass 0 makes the group boxes
        // and pass 1 everything else.
        for (const auto& [id, control] : m_Page->Controls()) {
            const bool group = control.kind == ControlKind::GroupBox;
            if (group != (pass == 0))
                continue;
            QWidget* w = id == kElapsedTime && control.kind == ControlKind::PushButton
                             ? new CStyledButton(this)
                             : qui::CreatePageControlWidget(control.kind, this);
            if (auto* button = qobject_cast<QPushButton*>(w))
                button->setText(qui::DisplayText(control.text));
            // The name is more than a label: eventFilter turns it back into the control id, so it
            // has to stay the plain decimal number.
            w->setObjectName(QString::number(id));
            // Hidden until PushState shows it according to the page's state.
            w->setVisible(false);
            m_Widgets[id] = w;
            Connect(id);
        }
    }
}

void CProductionPageWidget::Connect(int id)
{
    QWidget* w = m_Widgets.at(id);
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        // clicked, and activated for the lists below, are sent for user actions and not when code
        // sets a check or an index. PushState can therefore write these widgets without starting a
        // handler.
        connect(box, &QCheckBox::clicked, this, [this, id] { Handle(id); });
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this, id] { Handle(id); });
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        connect(button, &QPushButton::clicked, this, [this, id] { Handle(id); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !qobject_cast<CColorEdit*>(w)) {
        // textChanged is also sent for text set by code, hence the m_Pushing test, without which a
        // push would write its own text back into the page. The colour edits are left out because
        // the slot views write them.
        connect(edit, &QLineEdit::textChanged, this, [this, id, edit] {
            if (m_Pushing)
                return;
            m_Page->Control(id).text = qui::SystemText(edit->text());
            // The mask has a second copy for worker threads, which has to follow each keystroke
            // along with the control's text.
            if (id == kFlashIdMaskEdit)
                m_Page->SetFlashIdMaskText(m_Page->Control(id).text);
        });
    }
}

void CProductionPageWidget::PullState()
{
    // Edits are not read here, since Connect stores their text as it changes. A list with nothing
    // chosen gives a selection of -1.
    for (auto& [id, w] : m_Widgets) {
        PageControl& c = m_Page->Control(id);
        if (auto* box = qobject_cast<QCheckBox*>(w))
            c.checked = box->isChecked();
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            c.selection = combo->currentIndex();
    }
}

void CProductionPageWidget::Handle(int id)
{
    PullState();
    Rules& p = *m_Page;
    switch (id) {
    case kLock: p.OnLock(); break;
    case kMappingByHub: p.OnMappingByHub(); break;
    case kMappingByDriveNo: p.OnMappingByDriveNo(); break;
    case kMappingLockBox: p.OnMappingLock(); break;
    case kSlotCountList: p.OnSlotCountSelChange(); break;
    case kSnEditButton: p.OnEditSerialNumber(); break;
    case kKeepSn: p.OnKeepSn(); break;
    case kStationList: p.OnStationSelChange(); break;
    case kSizeList: p.OnSizeSelChange(); break;
    case kClassList: p.OnClassSelChange(); break;
    case kShort: p.OnShort(); break;
    case kIL2B: p.OnIL2B(); break;
    case kAutoRun: p.OnAutoRun(); break;
    case kBoardTypeList: p.OnBoardTypeSelChange(); break;
    case kFlashCountList: p.OnFlashCountSelChange(); break;
    case kOrg: p.OnOrg(); break;
    case kRdtEditButton: p.OnRdtEdit(); break;
    case kCopyButton: p.OnClearIniFilePath(); break;
    // ---- Scan block
    case kScan: p.OnScan(); break;
    case kResetMap: p.OnResetMap(); break;
    case kElapsedTime:
        // The slot views and the elapsed timer write the caption straight to the button, so the
        // page's copy can be old. It is refreshed before the handler, which works from the page's
        // text.
        if (auto* button = qobject_cast<QAbstractButton*>(ControlWidget(kElapsedTime)))
            p.Control(kElapsedTime).text = qui::SystemText(button->text());
        p.OnTimeButton();
        break;
    // ---- the run
    case kStart: p.OnStart(); break;
    case kResetYield: p.OnResetYield(); break;
    // ---- slot buttons and the error-code list
    case kErrorList: p.OnErrorList(); break;
    default:
        if (id >= kSlotButtonFirst && id < kSlotButtonFirst + kMaxSlots) {
            // The id offset counts from 0 and the slots from 1, so kSlotButtonFirst + 4 clicks
            // slot 5.
            p.ClickSlotButton(id - kSlotButtonFirst + 1);
            break;
        }
        return;   // Scan, Start, the slot buttons... come with their own parts
    }
    PushState();
}

void CProductionPageWidget::Initialise()
{
    if (m_Initialised)
        return;
    // Set before the set-up starts, not after it: a dialog opened by OnInitDialog runs an event
    // loop, and a show event arriving there would otherwise begin the set-up a second time.
    // m_SettingUp covers the same stretch for the handler link, whose Scan and Start have to wait.
    m_Initialised = true;
    m_SettingUp = true;
    m_Page->OnInitDialog(width(), height());
    m_SettingUp = false;
    if (m_Page->BlinkTimerStarted)
        m_BlinkTimer->start();
    PushState();
}

void CProductionPageWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // ---- the page made active again refreshes its run logs
    if (m_Initialised) {
        // Reactivation counts as set-up too, so a handler's commands wait here just as they do at
        // start-up. The first showing takes the other path, through Initialise.
        m_SettingUp = true;
        m_Page->OnSetActive();
        m_SettingUp = false;
        PushState();
        return;
    }
    Initialise();
}

// ---- the run and the page's timers

void CProductionPageWidget::CreateRunTimers()
{
    m_RunExecutor = new CQueuedOwnerExecutor(this);
    // The page gets the executor before any run can start; its tasks then come back on this
    // thread. As a child of the widget, the executor is deleted after m_Page.
    m_Page->SetRunExecutor(m_RunExecutor);
    m_Page->runStateChanged = [this] { OnRunStateChanged(); };
    m_ElapsedTimer = new QTimer(this);
    m_ElapsedTimer->setInterval(static_cast<int>(qp::RealIntervalMs(1000)));
    connect(m_ElapsedTimer, &QTimer::timeout, this, [this] { OnElapsedTick(); });
    m_BlinkTimer = new QTimer(this);
    m_BlinkTimer->setInterval(static_cast<int>(qp::RealIntervalMs(500)));
    connect(m_BlinkTimer, &QTimer::timeout, this, [this] {
        // The page decides the blink phase, and its result becomes the label's enabled state.
        if (QWidget* label = ControlWidget(kWatermarkLabel))
            label->setEnabled(m_Page->OnBlinkTimer());
    });
    m_IdentifyTimer = new QTimer(this);
    m_IdentifyTimer->setInterval(static_cast<int>(qp::RealIntervalMs(500)));
    connect(m_IdentifyTimer, &QTimer::timeout, this, [this] {
        // The page's method returns true when it has finished, which ends the repeating timer. The
        // removal timers below follow the same rule.
        if (m_Page->OnIdentifyTimer())
            m_IdentifyTimer->stop();
    });
    // start() on a running QTimer begins its interval again, so a repeated request postpones the
    // next tick instead of adding a second timer.
    m_Page->restartTimer = [this](int id) {
        if (id == 3)
            m_IdentifyTimer->start();
        else
            StartRemovalTimer(id);
    };
    for (int id : {4, 5}) {
        QTimer* timer = new QTimer(this);
        timer->setInterval(static_cast<int>(qp::RealIntervalMs(100)));
        connect(timer, &QTimer::timeout, this, [this, id, timer] {
            if (m_Page->OnRemovalTimer(id))
                timer->stop();
        });
        // Timer 4 goes to index 0 and timer 5 to index 1, the same mapping StartRemovalTimer uses.
        m_RemovalTimers[static_cast<std::size_t>(id - 4)] = timer;
    }
}

void CProductionPageWidget::StartRemovalTimer(int timerId)
{
    // Other ids are ignored, which also keeps the index within the array of two.
    if (timerId == 4 || timerId == 5)
        m_RemovalTimers[static_cast<std::size_t>(timerId - 4)]->start();
}

void CProductionPageWidget::OnRunStateChanged()
{
    PushState();
    // The run reports many changes while the timer is going. Without the isActive test, each one
    // would restart the interval and could hold back the tick. PushState leaves the elapsed
    // caption alone, so the page's starting text is put on the button here.
    if (m_Page->ElapsedTimerRunning && !m_ElapsedTimer->isActive()) {
        if (auto* button = qobject_cast<QAbstractButton*>(ControlWidget(kElapsedTime)))
            button->setText(QString::fromStdString(m_Page->Control(kElapsedTime).text));
        m_ElapsedTimer->start();
    } else if (!m_Page->ElapsedTimerRunning) {
        m_ElapsedTimer->stop();
    }
}

void CProductionPageWidget::OnElapsedTick()
{
    const std::string text = m_Page->OnElapsedTimer();
    if (auto* button = qobject_cast<QAbstractButton*>(ControlWidget(kElapsedTime)))
        button->setText(QString::fromStdString(text));
}

void CProductionPageWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Sizes before initialisation can be ignored, because Initialise passes the current size
    // itself. PlaceNotice comes after PushState, which may have moved the Start button.
    if (!m_Initialised)
        return;
    m_Page->OnSize(width(), height());
    PushState();
    PlaceNotice();
}

void CProductionPageWidget::PushState()
{
    // Marks the text changes caused below as the page's own, so the edits' textChanged slot skips
    // them. It has to be cleared at the end, or typing would no longer reach the page.
    m_Pushing = true;
    const std::string languageEncoding = LanguageEncodingOf(GetLanguageIniPath());
    QFont small("Arial");
    small.setPixelSize(qui::EmPixels(14));
    QFont watermark("Arial");
    watermark.setBold(true);
    watermark.setPixelSize(qui::EmPixels(m_Page->WatermarkHeight));
    const bool sataMode = SataPortMode != 0;
    setAutoFillBackground(sataMode);
    if (sataMode) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, qui::ColorFromRef(kSataModeColor));
        pal.setColor(QPalette::Button, qui::ColorFromRef(kSataModeColor));
        setPalette(pal);
    }

    for (auto& [id, w] : m_Widgets) {
        const PageControl& c = m_Page->Control(id);
        const QString text = qui::PageControlText(c, languageEncoding);
        // Each push starts again from the full small size, and the fitting below shrinks from
        // there. A caption that becomes shorter thus regains its size instead of staying small.
        if (c.font == ControlFont::Small)
            w->setFont(small);
        else if (c.font == ControlFont::Watermark)
            w->setFont(watermark);
        // The elapsed time is the slot view's.
        qui::ShowPageControl(w, c, text, id == kElapsedTime);
        if (auto* box = qobject_cast<QCheckBox*>(w); box && c.font == ControlFont::Small) {
            // The box's caption: what its indicator leaves of the place.
            QStyleOptionButton option;
            option.initFrom(box);
            option.rect = QRect(0, 0, c.rect.width, std::max(c.rect.height, 1));
            // The style is asked how much width remains beside the indicator, and 2 pixels are
            // kept free. If 80 pixels of the box remain, the caption is fitted to 78.
            const int room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
            box->setFont(FittedFont(small, text, room - 2));
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A label has no indicator, so its caption may use the full width of its place.
            if (c.font == ControlFont::Small)
                label->setFont(FittedFont(small, text, c.rect.width));
            if (id == kWatermarkLabel) {
                QPalette pal = label->palette();
                pal.setColor(QPalette::WindowText, qui::ColorFromRef(kWatermarkTextColor));
                label->setPalette(pal);
            }
        }
    }
    m_Pushing = false;
}

CPropertyPage_MVMP& CProductionPageWidget::Page()
{
    return *m_Page;
}

// ---- slot buttons: a right press on slot buttons 1..24 offers "Get Flash ID";
// a right double click on the elapsed-time button toggles its caption.
bool CProductionPageWidget::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // Recovers the id from the object name given in CreateControls. A name that is not a number
    // gives 0.
    const int id = widget ? widget->objectName().toInt() : 0;
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton && Rules::SlotButtonHasPopup(id)) {
        QMenu menu(this);
        QAction* item = menu.addAction("Get Flash ID");
        // exec blocks until the menu closes and returns null when nothing was picked. The command
        // is then 0 and is still passed on, so the page's method handles both outcomes.
        const int command = menu.exec(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()) == item ? 1 : 0;
        PullState();
        m_Page->OpenSlotFlashIdDialog(command, id - kSlotButtonFirst + 1);
        PushState();
        // The press is consumed, so the button does not see it as well.
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick && id == kElapsedTime &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // As for a normal click, the button holds the current caption, so it is copied to the
            // page before the toggle. The result is written back directly because PushState does
            // not write this button's text.
            m_Page->Control(kElapsedTime).text = qui::SystemText(button->text());
            m_Page->ToggleTimeButton();
            button->setText(qui::DisplayText(m_Page->Control(kElapsedTime).text));
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
