#pragma once
// Hover rule shared by the styled button and the hover bitmap button: a mouse
// move over the button starts the hover look when the program has an active
// window or the button tracks while inactive; leaving, losing the focus,
// deactivation and being disabled end it.
#include <QEvent>
#include <QWidget>

namespace qui {

// Whether a mouse move at `pos` (client coordinates) may start hovering.
bool HoverMayStart(const QWidget& button, const QPointF& pos, bool trackInactive);

// Whether an event of the button ends hovering (leave, focus loss, the
// window deactivated, the button disabled).
bool EndsHover(const QWidget& button, const QEvent& event);

}  // namespace qui
