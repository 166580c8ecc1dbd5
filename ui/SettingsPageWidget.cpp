/*
 * Screen events are turned into page calls here. For leaving and right double-clicks, PullState
 * runs before the page's handler and PushState after it, so the page decides on the current state
 * and its changes reach the controls.
 */
#include "ui/SettingsPageWidget.h"

#include <QMouseEvent>

#include "ui/PageHost.h"

CSettingsPageWidget::CSettingsPageWidget(std::unique_ptr<production::ControlPage> page, QWidget* parent)
    : QWidget(parent), m_Page(std::move(page)), m_Host(new qui::CPageControlHost(*m_Page, this))
{
    setObjectName(QString::number(m_Page->DialogId()));
}

// Members are destroyed before the QWidget base deletes its children, so a host left to its parent
// would outlive the page it refers to.
CSettingsPageWidget::~CSettingsPageWidget()
{
    // The host goes with the page it shows.
    delete m_Host;
}

QWidget* CSettingsPageWidget::ControlWidget(int id) const { return m_Host->ControlWidget(id); }

bool CSettingsPageWidget::CanLeave()
{
    m_Host->PullState();
    const bool leave = m_Page->OnKillActive();
    m_Host->PushState();
    return leave;
}

void CSettingsPageWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_Initialised) {
        m_Initialised = true;
        m_Page->OnInitDialog();
    } else {
        m_Host->PullState();
    }
    m_Page->OnSetActive();
    m_Host->PushState();
}

void CSettingsPageWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    m_Host->PullState();
    m_Page->OnRButtonDblClk();
    m_Host->PushState();
    QWidget::mouseDoubleClickEvent(event);
}
