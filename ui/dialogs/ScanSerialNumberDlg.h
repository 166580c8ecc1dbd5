#pragma once
// The scan dialog of the card-wait runs ("Please Scan Serial Number", 280):
// one slot's serial number read from the bar-code scanner. Enter takes the
// text when CheckScannedSerialNumber passes it; Ctrl+D enters the test
// number; Esc and the window's close button do nothing. While it is open a
// 200 ms timer cancels it when ScanState becomes 2 and hides it while
// CardSwapActive is 3. Every control carries its dialog id as object name.
#include <QDialog>

#include <string>

#include "flows/CardWait.h"

class QLabel;
class QLineEdit;
class QTimer;

class CScanSNDlg : public QDialog {
    Q_OBJECT
public:
    // `tester` is the slot number (1 to 48); another number leaves the
    // dialog without its set-up (no tester label, no timer).
    explicit CScanSNDlg(int tester, QWidget* parent = nullptr);
    // Shows the dialog modally and waits until it closes (also through the
    // spells it is hidden); the answer of the operator.
    ScanSerialNumberAnswer Run();
    const std::string& SerialNumber() const { return m_SerialNumber; }
    const std::string& Wwn() const { return m_Wwn; }
    // The timer's step.
    void OnTimer();
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnEnterSerialNumber();
    void OnEnterWwn();
    void OnTestKey();
    int m_Tester;
    std::string m_SerialNumber;
    std::string m_Wwn;
    QLabel* m_TesterLabel;
    QLabel* m_WwnLabel;
    QLineEdit* m_SerialEdit;
    QLineEdit* m_WwnEdit;
    QTimer* m_Timer = nullptr;
    bool m_Finishing = false;
};

// Shows the dialog for `tester` on the calling (GUI) thread and waits.
ScanSerialNumberAnswer RunScanSerialNumberDialog(int tester);
// Installs the job's scan asker (SetScanSerialNumberAsker): a worker's ask
// shows the dialog on the GUI thread and blocks the worker until it closes.
// Needs a QApplication.
void InstallScanSerialNumberAsker();
