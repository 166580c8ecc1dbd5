/*
 * Two tests without state of their own: the buttons keep the hover flag, ask HoverMayStart on
 * mouse moves and EndsHover on their events.
 */
#include "ui/controls/HoverTracking.h"

#include <QApplication>

namespace qui {

bool HoverMayStart(const QWidget& button, const QPointF& pos, bool trackInactive)
{
    if (!button.rect().contains(pos.toPoint()))
        return false;
    return trackInactive || QApplication::activeWindow() != nullptr;
}

bool EndsHover(const QWidget& button, const QEvent& event)
{
    switch (event.type()) {
    case QEvent::Leave:
    case QEvent::FocusOut:
        return true;
    case QEvent::WindowDeactivate:
        return true;
    // This event comes on gaining activation too, so the window's present state decides.
    case QEvent::ActivationChange:
        return !button.isActiveWindow();
    case QEvent::EnabledChange:
        return !button.isEnabled();
    default:
        return false;
    }
}

}  // namespace qui
