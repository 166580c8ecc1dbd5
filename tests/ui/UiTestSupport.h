#pragma once
// Helpers of the control tests: rendering a control to an image, the tool's
// settings file in a fresh working folder, colours as the system gives them.
#include "tests/support/TempFolder.h"
#include "ui/controls/ColorRef.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <ostream>
#include <string>

// Readable failure messages for Qt values.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QPoint& p, std::ostream* out) { *out << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QRect& r, std::ostream* out)
{
    *out << "(" << r.x() << ", " << r.y() << " " << r.width() << "x" << r.height() << ")";
}

namespace uitest {

// The control as painted now (it need not be shown).
inline QImage Render(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The pixel as a 0x00BBGGRR value, to compare with the colours the system sets.
inline uint32_t PixelRef(const QImage& image, int x, int y) { return qui::RefFromColor(QColor(image.pixel(x, y))); }

// Every test runs in its own working folder; Settings() writes
// .\Configuration\System\MPToolSetting.ini there.
class ControlTest : public qtest::TempFolderTest {
protected:
    void Settings(const std::string& generalInfoLines)
    {
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\n" + generalInfoLines);
    }
};

}  // namespace uitest
