/*
 * Builds each edge from one-pixel filled strips; a two-pixel edge is two nested Draw3dRect calls,
 * the second on the rectangle shrunk by one pixel on each side.
 */
#include "ui/controls/Edges.h"

#include "ui/controls/ColorRef.h"

#include <QPainter>

namespace qui {

void Draw3dRect(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // The first two strips stop one pixel short, so the bottom-right colour owns both shared
    // corners: in a rectangle 10 wide, the top line covers x 0..8 and the right line x 9.
    painter.fillRect(QRect(r.x(), r.y(), r.width() - 1, 1), topLeft);
    painter.fillRect(QRect(r.x(), r.y(), 1, r.height() - 1), topLeft);
    painter.fillRect(QRect(r.x() + r.width() - 1, r.y(), 1, r.height()), bottomRight);
    painter.fillRect(QRect(r.x(), r.y() + r.height() - 1, r.width(), 1), bottomRight);
}

void DrawRaisedEdge(QPainter& painter, const QRect& rect)
{
    Draw3dRect(painter, rect, SysColor(SystemColor::Highlight3D), SysColor(SystemColor::DarkShadow));
    Draw3dRect(painter, rect.adjusted(1, 1, -1, -1), SysColor(SystemColor::Light3D), SysColor(SystemColor::Shadow));
}

void DrawSunkenEdge(QPainter& painter, const QRect& rect)
{
    Draw3dRect(painter, rect, SysColor(SystemColor::Shadow), SysColor(SystemColor::Highlight3D));
    Draw3dRect(painter, rect.adjusted(1, 1, -1, -1), SysColor(SystemColor::DarkShadow), SysColor(SystemColor::Light3D));
}

void DrawDisabledText(QPainter& painter, const QRect& rect, int flags, const QString& text)
{
    // The highlight goes first so that the shadow copy covers it where the two overlap.
    painter.setPen(SysColor(SystemColor::Highlight3D));
    painter.drawText(rect.translated(1, 1), flags, text);
    painter.setPen(SysColor(SystemColor::Shadow));
    painter.drawText(rect, flags, text);
}

}  // namespace qui
