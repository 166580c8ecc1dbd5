/*
 * Puts the production page on the screen: it makes one widget for each control the
 * CFirstPropertyPage model lists and carries state between the two. An operator's action pulls
 * check boxes and selections into the model, runs the matching handler and pushes the whole model
 * back to the widgets. In the other direction the model calls this object as its view, for
 * refreshes, the elapsed timer and dialogs, and its runs report through queued slot views and an
 * owner executor. At destruction the runs must end before the view and slot displays are detached.
 */
#include "ui/FirstPageWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include "platform/Clock.h"
#include "platform/Path.h"
#include "ui/PageControlWidgets.h"
#include "ui/QueuedOwnerExecutor.h"
#include "ui/QueuedSlotView.h"
#include "ui/controls/ColorEdit.h"
#include "ui/controls/DisplayText.h"
#include "ui/controls/SkinButton.h"
#include "ui/controls/StyledButton.h"
#include "ui/dialogs/ResultDlg.h"

using production::CFirstPropertyPage;
using production::ControlKind;
using production::PageControl;
using Model = production::CFirstPropertyPage;

namespace {

// Places of the controls the page does not lay out itself (the slot grid
// is the page's): the station buttons along the top, the pictures, model
// list, parameter display and counters in a column right of the grid.
struct Place {
    int id;
    int x, y, width, height;
};
// Looked up by id while the controls are created. An id without an entry gets no geometry here, as
// with the slot grid.
constexpr Place kPlaces[] = {
    {Model::kReloadParam, 10, 10, 100, 64},  {Model::kInitial, 115, 10, 100, 64},
    {Model::kQc, 220, 10, 100, 64},          {Model::kClearRecord, 325, 10, 100, 64},
    {Model::kPretest, 430, 10, 100, 64},     {Model::kBadBlock, 535, 10, 100, 64},
    {Model::kTime, 640, 10, 140, 64},        {Model::kScanTesters, 870, 10, 96, 64},
    {Model::kPicture, 975, 10, 96, 64},      {Model::kModelList, 870, 84, 300, 22},
    {Model::kLockBox, 870, 112, 80, 20},        {Model::kLoop, 955, 112, 80, 20},
    {Model::kAutoDetect, 1040, 112, 110, 20}, {Model::kParamList, 880, 160, 280, 200},
    {Model::kTotalCards, 1030, 400, 130, 20}, {Model::kGoodCards, 1030, 425, 130, 20},
    {Model::kBadCards, 1030, 450, 130, 20},   {Model::kSerialLabel, 870, 490, 100, 20},
    {Model::kSerialEdit, 975, 490, 195, 20},
};

// Frames and captions of the template that carry no state.
struct StaticText {
    const char* text;
    int x, y, width, height;
    bool group;
};
constexpr StaticText kStaticTexts[] = {
    {"Product Informations", 870, 140, 300, 230, true}, {"Product Result Count", 870, 380, 300, 100, true},
    {"Total Card Count :", 880, 400, 145, 20, false},     {"Good Card Count :", 880, 425, 145, 20, false},
    {"Bad Card Count :", 880, 450, 145, 20, false},
};

bool IsStyledButton(int id)
{
    switch (id) {
    case Model::kReloadParam:
    case Model::kInitial:
    case Model::kQc:
    case Model::kClearRecord:
    case Model::kPretest:
    case Model::kBadBlock:
    case Model::kTime: return true;
    default: return false;
    }
}

bool IsSkinButton(int id) { return id == Model::kScanTesters || id == Model::kPicture; }

}  // namespace

CFirstPageWidget::CFirstPageWidget(QWidget* parent)
    : QWidget(parent), m_Page(std::make_unique<CFirstPropertyPage>())
{
    setObjectName("102");
    // Has to come first: the loop below looks up the slot boxes, bars and the Time button among
    // the widgets made here.
    CreateControls();
    auto* time = qobject_cast<QAbstractButton*>(ControlWidget(Model::kTime));
    for (int slot = 1; slot <= Model::kPageSlots; ++slot) {
        auto* view = new CQueuedSlotView(static_cast<CColorEdit*>(ControlWidget(Model::SlotBoxId(slot))),
                                         static_cast<QProgressBar*>(ControlWidget(Model::SlotBarId(slot))), time,
                                         this);
        // Slots count from 1 and the array from 0, so slot 1 is kept at index 0.
        m_SlotViews[static_cast<std::size_t>(slot - 1)] = view;
        m_Page->SetSlotDisplay(slot, view);
    }
    m_RunExecutor = new CQueuedOwnerExecutor(this);
    m_Page->SetRunExecutor(m_RunExecutor);
    m_ElapsedTimer = new QTimer(this);
    connect(m_ElapsedTimer, &QTimer::timeout, this, [this] { m_Page->OnTimer(Model::kElapsedTimer); });
    // Set last, when the timer and slot views that the page's calls rely on exist.
    m_Page->SetView(this);
}

CFirstPageWidget::~CFirstPageWidget()
{
    // The page's runs end before the widgets go; nothing reaches this view
    // afterwards.
    m_Page->Close();
    m_Page->WaitForJobs();
    // Detached only after the wait, since a run still going may use the view or a slot display
    // until it ends.
    m_Page->SetView(nullptr);
    for (int slot = 1; slot <= Model::kPageSlots; ++slot)
        m_Page->SetSlotDisplay(slot, nullptr);
}

QWidget* CFirstPageWidget::ControlWidget(int id) const
{
    const auto it = m_Widgets.find(id);
    return it == m_Widgets.end() ? nullptr : it->second;
}

SlotView* CFirstPageWidget::SlotDisplay(int slot) const
{
    // Slot numbers outside 1 to kPageSlots give null instead of reading past the array.
    if (slot < 1 || slot > Model::kPageSlots)
        return nullptr;
    return m_SlotViews[static_cast<std::size_t>(slot - 1)];
}

void CFirstPageWidget::CreateControls()
{
    for (const StaticText& s : kStaticTexts) {
        QWidget* w = s.group ? static_cast<QWidget*>(new QGroupBox(s.text, this))
                             : static_cast<QWidget*>(new QLabel(s.text, this));
        w->setGeometry(s.x, s.y, s.width, s.height);
        // The frames are siblings of the controls inside them, not their parents, so they are put
        // at the back. The parameter list at (880, 160), for one, lies within the 300 by 230 frame
        // at (870, 140).
        w->lower();
    }
    for (const auto& [id, control] : m_Page->Controls()) {
        QWidget* w = nullptr;
        if (IsStyledButton(id)) {
            auto* button = new CStyledButton(this, id == Model::kReloadParam ? CStyledButton::kDefaultPushButton
                                                                           : CStyledButton::kPushButton);
            // The icon above the caption; the Time button's left of it, in
            // its heavy font.
            button->SetAlign(id == Model::kTime ? 0 : 1, false);
            if (id == Model::kTime) {
                QFont font = button->font();
                font.setPixelSize(20);
                font.setWeight(QFont::Black);
                button->setFont(font);
            }
            w = button;
        } else if (IsSkinButton(id)) {
            w = new CSkinButton(this);
        } else {
            w = qui::CreatePageControlWidget(control.kind, this);
        }
        w->setObjectName(QString::number(id));
        // Hidden until the first PushState shows each control according to its state in the page.
        w->setVisible(false);
        for (const Place& p : kPlaces)
            if (p.id == id)
                w->setGeometry(p.x, p.y, p.width, p.height);
        // The filter lets this widget see the page's keys before the focused control does, and the
        // press that opens the model list.
        w->installEventFilter(this);
        // The entry must exist before Connect, which fetches it with at() and would throw
        // otherwise.
        m_Widgets[id] = w;
        Connect(id);
    }
}

// Connects only signals that Qt emits for operator actions (clicked, activated, textEdited).
// Changes made by PushState do not raise them, so a refresh cannot start a handler again; signals
// such as currentIndexChanged or textChanged would break that.
void CFirstPageWidget::Connect(int id)
{
    QWidget* w = m_Widgets.at(id);
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        connect(box, &QCheckBox::clicked, this, [this, id] { Handle(id); });
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this, id] { Handle(id); });
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        connect(button, &QAbstractButton::clicked, this, [this, id] { Handle(id); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !qobject_cast<CColorEdit*>(w)) {
        // The operator's edits go into the page's state as they are typed.
        connect(edit, &QLineEdit::textEdited, this,
                [this, id, edit] { m_Page->Control(id).text = qui::SystemText(edit->text()); });
    }
}

// Copies check marks and list selections only. Typed text is already in the page, stored at each
// edit by the handler in Connect.
void CFirstPageWidget::PullState()
{
    for (auto& [id, w] : m_Widgets) {
        PageControl& c = m_Page->Control(id);
        if (auto* box = qobject_cast<QCheckBox*>(w))
            c.checked = box->isChecked();
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            c.selection = combo->currentIndex();
    }
}

// Runs the page's handler for a control between a pull and a push, so that the handler sees the
// current input and its changes show at once. Ids not named below are tried as slot buttons, with
// 0 from SlotOfButton meaning that the id is none.
void CFirstPageWidget::Handle(int id)
{
    PullState();
    Model& p = *m_Page;
    switch (id) {
    case Model::kReloadParam: p.OnReloadParam(); break;
    case Model::kInitial: p.OnInitial(); break;
    case Model::kQc: p.OnQc(); break;
    case Model::kClearRecord: p.OnClearRecord(); break;
    case Model::kPretest: p.OnPretest(); break;
    case Model::kBadBlock: p.OnBadBlock(); break;
    case Model::kScanTesters: p.OnScanTesters(); break;
    case Model::kModelList: p.OnModelSelChange(); break;
    case Model::kLockBox: p.OnLock(); break;
    case Model::kAutoDetect: p.OnAutoDetect(); break;
    case Model::kLoop: p.OnLoop(); break;
    default:
        if (Model::SlotOfButton(id) == 0)
            return;   // the Time button and the picture have no handler
        p.OnSlotReport(id);
        break;
    }
    PushState();
}

void CFirstPageWidget::Initialise()
{
    if (m_Initialised)
        return;
    // Raised before OnInitDialog, so that a show event arriving while that runs does not
    // initialise the page a second time.
    m_Initialised = true;
    m_Page->OnInitDialog();
    PushState();
}

void CFirstPageWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later showings only reactivate the page. If Initialise was called beforehand, even the first
    // showing takes this branch.
    if (m_Initialised) {
        m_Page->OnSetActive();
        PushState();
        return;
    }
    Initialise();
}

void CFirstPageWidget::PushState()
{
    for (auto& [id, w] : m_Widgets) {
        const PageControl& c = m_Page->Control(id);
        qui::ShowPageControl(w, c, qui::DisplayText(c.text));
        const int icon = m_Page->ButtonIcon(id);
        if (auto* styled = qobject_cast<CStyledButton*>(w)) {
            // The property remembers the image last loaded, so frequent refreshes do not load it
            // again. It reads as 0 while unset, which makes the first nonzero icon load; icon 0
            // leaves the present image in place.
            if (icon != 0 && styled->property("shownImage").toInt() != icon) {
                styled->SetIcon(icon, CStyledButton::kNoImage);
                styled->setProperty("shownImage", icon);
            }
        } else if (auto* skin = qobject_cast<CSkinButton*>(w)) {
            if (icon != 0 && skin->property("shownImage").toInt() != icon) {
                skin->SetSkin(icon, icon, icon, 0, 0, 0, CSkinButton::kDrawPlain, 1, 0);
                skin->setProperty("shownImage", icon);
            }
        }
    }
}

// ---- what the page asks of its window

void CFirstPageWidget::ControlsChanged()
{
    // Widgets may be touched only on the GUI thread, so a call from another thread is queued. The
    // queued push reads the page's state when it is delivered, not as it was at the call.
    if (QThread::currentThread() == thread())
        PushState();
    else
        QMetaObject::invokeMethod(this, [this] { PushState(); }, Qt::QueuedConnection);
}

void CFirstPageWidget::StartTimer(int id, uint32_t periodMs)
{
    if (id != Model::kElapsedTimer)
        return;
    // The period is converted by RealIntervalMs before use. Starting a timer that already runs
    // restarts it with the new interval.
    m_ElapsedTimer->setInterval(static_cast<int>(qp::RealIntervalMs(periodMs)));
    m_ElapsedTimer->start();
}

void CFirstPageWidget::StopTimer(int id)
{
    if (id == Model::kElapsedTimer)
        m_ElapsedTimer->stop();
}

// Modal: the call returns to the page only when the operator closes the dialog.
void CFirstPageWidget::ShowResultDialog(const ResultDialogRequest& request)
{
    CResultDlg dialog(request.slot, request.reportFile, request.reportFolder, this);
    dialog.exec();
}

std::string CFirstPageWidget::AskParameterFile(const std::string& folder)
{
    // The folder is mapped to a real path for the dialog, but the chosen path is returned as the
    // dialog gives it. Cancelling yields an empty string, which the page has to take as no choice.
    const QString chosen =
        QFileDialog::getOpenFileName(this, QString(), QString::fromStdString(qp::MapPath(folder)));
    return chosen.toStdString();
}

// ---- keys: Escape swallowed, F8 and F4 on release, before any control

bool CFirstPageWidget::Key(QKeyEvent* event, bool down)
{
    int key = 0;
    switch (event->key()) {
    case Qt::Key_Escape: key = Model::kKeyEscape; break;
    case Qt::Key_F4: key = Model::kKeyF4; break;
    case Qt::Key_F8: key = Model::kKeyF8; break;
    default: return false;
    }
    // A held key can produce repeated releases. They are not handed to the page, because F4 and F8
    // act on release and would otherwise fire again and again.
    if (event->isAutoRepeat() && !down)
        return false;
    PullState();
    // The result decides whether the event stops here; the state is pushed either way, since the
    // page may have changed without taking the key.
    const bool taken = m_Page->PreTranslateKey(key, down);
    PushState();
    return taken;
}

bool CFirstPageWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        if (Key(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress))
            return true;
    } else if (event->type() == QEvent::MouseButtonPress && watched == ControlWidget(Model::kModelList)) {
        // The model list is read again as it drops down.
        PullState();
        // Runs before the press reaches the combo box, so the list opens with the entries just
        // read. The event itself is not consumed.
        m_Page->OnModelDropDown();
        PushState();
    }
    return QWidget::eventFilter(watched, event);
}

// Reached when this widget has the focus or when a child ignored the key; in the second case the
// event filter has already asked the page once.
void CFirstPageWidget::keyPressEvent(QKeyEvent* event)
{
    if (!Key(event, true))
        QWidget::keyPressEvent(event);
}

void CFirstPageWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (!Key(event, false))
        QWidget::keyReleaseEvent(event);
}
