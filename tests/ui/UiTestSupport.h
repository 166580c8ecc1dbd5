#pragma once
// Helpers of the control tests: rendering a control to an image, the tool's
// settings file in a fresh working folder, colours as the system gives them,
// the screenshot folder and its layout check, acting on modal dialogs.
#include "tests/support/TempFolder.h"
#include "ui/controls/ColorRef.h"

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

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

// Where each page's screenshot "<page>.png" goes: QUILLON_SCREENSHOT_DIR,
// else the build folder.
inline QString ScreenshotFolder()
{
    const char* dir = std::getenv("QUILLON_SCREENSHOT_DIR");
    return dir && *dir ? QString::fromLocal8Bit(dir) : QString(QUILLON_SCREENSHOT_DEFAULT_DIR);
}

// Nothing cut: every shown control of the page lies inside it.
inline void ExpectShownControlsInside(const QWidget& page)
{
    const QRect pageRect(QPoint(0, 0), page.size());
    for (const QWidget* w : page.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isVisible() && !w->isWindow()) {
            EXPECT_TRUE(pageRect.contains(w->geometry())) << w->objectName().toStdString();
        }
    }
}

// Acts on each modal dialog as it opens (the modal loops block the test's
// own code): the handlers run in order, one per dialog.
class ModalSteps {
public:
    explicit ModalSteps(std::vector<std::function<void(QWidget*)>> steps) : m_Steps(std::move(steps))
    {
        QObject::connect(&m_Timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == m_Last || m_Done >= m_Steps.size())
                return;
            m_Last = modal;
            m_Steps[m_Done++](modal);
        });
        m_Timer.start(10);
    }
    std::size_t Done() const { return m_Done; }

private:
    std::vector<std::function<void(QWidget*)>> m_Steps;
    QTimer m_Timer;
    QWidget* m_Last = nullptr;
    std::size_t m_Done = 0;
};

}  // namespace uitest
