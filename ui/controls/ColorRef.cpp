/*
 * Converts between packed colour numbers and QColor, and looks up the named control colours in the
 * application palette.
 */
#include "ui/controls/ColorRef.h"

#include <QApplication>
#include <QPalette>

namespace qui {

QColor ColorFromRef(uint32_t colorRef)
{
    // The top byte is ignored: 0x00FF8000 gives red 0, green 128 and blue 255, fully opaque.
    return QColor(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
}

uint32_t RefFromColor(const QColor& color)
{
    // A QColor may be held in another model such as HSV, so it is converted before its parts are
    // read. Alpha is dropped.
    const QColor rgb = color.toRgb();
    return uint32_t(rgb.red()) | (uint32_t(rgb.green()) << 8) | (uint32_t(rgb.blue()) << 16);
}

QColor SysColor(SystemColor which)
{
    // Fetched on each call, so a changed application palette is picked up at the next lookup.
    const QPalette palette = QApplication::palette();
    switch (which) {
    case SystemColor::ButtonFace: return palette.color(QPalette::Active, QPalette::Button);
    case SystemColor::ButtonText: return palette.color(QPalette::Active, QPalette::ButtonText);
    case SystemColor::Highlight3D: return palette.color(QPalette::Active, QPalette::Light);
    case SystemColor::Light3D: return palette.color(QPalette::Active, QPalette::Midlight);
    case SystemColor::Shadow: return palette.color(QPalette::Active, QPalette::Dark);
    case SystemColor::DarkShadow: return palette.color(QPalette::Active, QPalette::Shadow);
    case SystemColor::GrayText: return palette.color(QPalette::Disabled, QPalette::Text);
    case SystemColor::Window: return palette.color(QPalette::Active, QPalette::Base);
    case SystemColor::WindowText: return palette.color(QPalette::Active, QPalette::Text);
    case SystemColor::Selection: return palette.color(QPalette::Active, QPalette::Highlight);
    case SystemColor::SelectionText: return palette.color(QPalette::Active, QPalette::HighlightedText);
    }
    // Reached only by a value outside the enumerators; the result is an invalid QColor.
    return {};
}

}  // namespace qui
