/*
 * Turns command-line arguments into run options and ties two of them to the production page's
 * handler reply: a picture of the window before it, a close after it. RunQuillon applies the
 * shared options once the window exists, before the event loop starts.
 */
#include "app/RunOptions.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QTimer>

#include <iostream>

#include "ui/MainWindow.h"
#include "ui/ProductionPageWidget.h"

namespace app {

// On false, whatever earlier arguments set stays in options.
bool ParseArguments(const std::vector<std::string>& args, RunOptions& options, std::string& error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--screenshot") {
            // An empty path is refused because an empty screenshot means none was asked for.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = "--screenshot needs the path of a PNG file";
                return false;
            }
            options.screenshot = args[++i];
        } else if (a == "--quit-after-run") {
            options.quitAfterRun = true;
        } else if (a.rfind("--", 0) == 0) {
            error = "unknown option " + a;
            return false;
        } else if (options.stationFolder.empty()) {
            options.stationFolder = a;
        } else {
            error = "one station folder only (" + options.stationFolder + ", " + a + ")";
            return false;
        }
    }
    return true;
}

RunOptions& CurrentRunOptions()
{
    static RunOptions options;
    return options;
}

// The hooks hold the window and page by address, so both must outlive them.
void ApplyRunOptions(CPropertySheetWithLogoDlg& window, const RunOptions& options)
{
    CProductionPageWidget* page = window.ProductionPage();
    if (!page || (options.screenshot.empty() && !options.quitAfterRun))
        return;
    const QString png = QString::fromStdString(options.screenshot);
    auto before = [&window, page, png] {
        if (png.isEmpty())
            return;
        // The slots' last changes are still queued, and the page's state is
        // shown after the reply: show both first.
        QCoreApplication::sendPostedEvents();
        page->PushState();
        if (!window.grab().save(png, "PNG"))
            std::cerr << "quillon: the screenshot could not be saved to " << png.toStdString() << "\n";
    };
    auto after = [&window, quit = options.quitAfterRun] {
        // The zero timer closes the window from the event loop, after this hook has returned; it
        // lapses if the window is destroyed first.
        if (quit)
            QTimer::singleShot(0, &window, [&window] { window.close(); });
    };
    page->Page().HandlerLink.SetReplyHooks(before, after);
}

}  // namespace app
