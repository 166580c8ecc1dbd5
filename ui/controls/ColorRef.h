#pragma once
// Colours of the system arrive as 32-bit 0x00BBGGRR values (red in the low
// byte), as the slot view and the settings pass them. This is the one place
// that turns them into Qt colours and back, and that names the system colours
// the controls paint with.
#include <QColor>

#include <cstdint>

namespace qui {

QColor ColorFromRef(uint32_t colorRef);
uint32_t RefFromColor(const QColor& color);

// The system colours of the drawing calls, taken from the application palette.
enum class SystemColor {
    ButtonFace,     // button background
    ButtonText,     // button caption
    Highlight3D,    // outer light edge of a raised border
    Light3D,        // inner light edge
    Shadow,         // inner dark edge, disabled text
    DarkShadow,     // outer dark edge
    GrayText,       // disabled caption
    Window,         // edit and list background
    WindowText,     // edit and list text
    Selection,      // selected list item background
    SelectionText,  // selected list item text
};
QColor SysColor(SystemColor which);
inline uint32_t SysColorRef(SystemColor which) { return RefFromColor(SysColor(which)); }

}  // namespace qui
