#pragma once
// The 3-D rectangles and edges the owner-painted controls draw, in the
// system's 3-D colours.
#include <QColor>
#include <QRect>

class QPainter;

namespace qui {

// One-pixel rectangle: top and left lines in one colour, bottom and right in the other.
void Draw3dRect(QPainter& painter, const QRect& rect, const QColor& topLeft, const QColor& bottomRight);
// Two-pixel raised and sunken edges.
void DrawRaisedEdge(QPainter& painter, const QRect& rect);
void DrawSunkenEdge(QPainter& painter, const QRect& rect);
// Text drawn in the disabled look: once in the 3-D highlight colour one
// pixel down and right, once in place in the shadow colour.
void DrawDisabledText(QPainter& painter, const QRect& rect, int flags, const QString& text);

}  // namespace qui
