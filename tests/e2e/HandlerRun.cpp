/*
 * Runs the whole program inside the test process while a script plays the handler from a second
 * thread. SetUp builds the station folder and settings, which a test may still change before
 * calling RunQuillon. That call occupies the test's thread with the program until the script
 * returns and its thread posts the closing of the window. The exit code, the answered messages and
 * the simulated world then stay in members for the test to check.
 */
#include "tests/e2e/HandlerRun.h"
#include "tests/support/ScopedEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/Application.h"
#include "platform/Ini.h"
#include "ui/MainWindow.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

constexpr const char* kToolSetting = ".\\Configuration\\System\\MPToolSetting.ini";
// Four minutes for a single reply.
constexpr int kReplyLimitMs = 240000;

}  // namespace

void HandlerRunTest::SetUp()
{
    std::error_code ec;
    fs::copy(QUILLON_DEMO_DIR, Folder(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::create_directories(Folder() / "Configuration" / "System");
    fs::create_directories(Folder() / "drive_c");   // drive C: of the settings paths
    for (const char* library : {QUILLON_TALLIS_LIBRARY, QUILLON_TALLIS_SATA_LIBRARY})
        fs::copy_file(library, Folder() / "Configuration" / "System" / fs::path(library).filename(),
                      fs::copy_options::overwrite_existing);
    std::string error;
    // Listening comes before the settings are written because the port entered below is known only
    // once the listener has it.
    ASSERT_TRUE(m_Handler.Listen(error)) << error;
    Tool("General Info", "SemiAutoMachine", "1");
    Tool("General Info", "SlotNumber", "16");
    Tool("TCPIP", "Port", std::to_string(m_Handler.Port()));
    Tool("TCPIP", "BindAddress", production::HandlerClient::kPageAddress);
    Tool("TCPIP", "AllowedPeer", production::HandlerClient::kHandlerAddress);
}

void HandlerRunTest::World(const std::string& worldText)
{
    WriteFile("Configuration/Simulator/World.ini", worldText);
}

std::string HandlerRunTest::BridgeLine(int count, const std::vector<std::pair<int, std::string>>& extra)
{
    std::ostringstream w;
    w << "[World]\nSeed = 1\n" << kDemoProfile << "[Disk 0]\nKind = Plain\n";
    // Four disks share a hub: disk 4 gets port 2-1.4 and disk 5 gets 2-2.1, as (5 - 1) / 4 + 1 = 2
    // and (5 - 1) % 4 + 1 = 1.
    for (int n = 1; n <= count; ++n) {
        w << "[Disk " << n << "]\nKind = Bridge\nPort = 2-" << (n - 1) / 4 + 1 << "." << (n - 1) % 4 + 1
          << "\nUsbSpeed = 3\n";
        // Entries are matched by disk number, not by position. Several for one disk are all added
        // in order, and one whose number lies outside 1 to `count` has no effect.
        for (const auto& [disk, lines] : extra)
            if (disk == n)
                w << lines << "\n";
    }
    return w.str();
}

void HandlerRunTest::Tool(const std::string& section, const std::string& key, const std::string& value)
{
    ASSERT_TRUE(qp::IniWriteString(section, key, value, kToolSetting));
}

bool HandlerRunTest::SendStart(production::HandlerClient& handler, std::string& error)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!handler.SendStartTest(error)) {
        // The deadline is checked only after a failed attempt, so at least one is made, and
        // `error` keeps what the last one reported.
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));   // quillon's window is still opening
    }
    return true;
}

std::string HandlerRunTest::WaitReply(production::HandlerClient& handler)
{
    std::string error;
    const auto reply = handler.WaitReply(kReplyLimitMs, error);
    EXPECT_TRUE(reply) << error;
    // A missing reply fails the test but returns an empty text, so the script can run to its end
    // and the window still gets closed.
    return reply.value_or("");
}

void HandlerRunTest::RunQuillon(const std::function<void(production::HandlerClient&)>& script)
{
    const fs::path station = Folder();
    // The program sets its folder and working folder once per process: each
    // run here starts from none, as a new process would, and leaves none.
    qtest::ScopedEnv programFolder("QUILLON_PROGRAM_FOLDER", std::nullopt);
    qtest::ScopedEnv sysfsRoot("QUILLON_SYSFS_ROOT", std::nullopt);
    std::error_code ec;
    const fs::path workingFolder = fs::current_path(ec);
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [this] {
        // One box is handled per tick; a box that opens behind or after it waits for a later tick.
        // Without a default button the first button is clicked.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            m_Messages << box->text();
            QAbstractButton* button = box->defaultButton();
            if (!button)
                button = box->buttons().value(0);
            if (button)
                button->click();
        }
    });
    answerer.start(20);
    // The thread starts first because the program's call below blocks until the window closes. It
    // is joined before this function returns, so holding `script` by reference is sound.
    std::thread handler([this, &script] {
        script(m_Handler);
        // Done: the window closes and every thread is joined.
        QMetaObject::invokeMethod(
            qApp,
            [] {
                // Queued to the application's thread, since widgets may be touched only there.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (qobject_cast<CPropertySheetWithLogoDlg*>(w))
                        w->close();
            },
            Qt::QueuedConnection);
    });
    m_ExitCode = app::RunQuillon(station.string());
    handler.join();
    answerer.stop();
    m_World = app::SimulatedWorld();
    fs::current_path(workingFolder, ec);
}

std::string HandlerRunTest::Read(const std::string& relative) const
{
    // Binary mode keeps line endings as written. A file that cannot be opened reads as empty text.
    std::ifstream in(Folder() / relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> HandlerRunTest::Find(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(Folder()))
        if (e.is_regular_file() && e.path().filename().string().rfind(prefix, 0) == 0)
            out.push_back(fs::relative(e.path(), Folder()).string());
    // Directory order is unspecified, so sorting gives tests a stable list.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace e2e
