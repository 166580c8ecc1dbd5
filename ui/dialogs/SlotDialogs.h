#pragma once
// The operator dialogs of the slot buttons: Test Message (319), Flash ID
// (318), Error Code List (323) and the bar-code serial numbers (328). They
// show what ui/production/SlotDialogs.h computes; every control carries its
// dialog id as its object name.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "ui/production/ProductionPage.h"
#include "ui/production/SlotDialogs.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTimer;

// ---- Test Message (319)
class CTestMessageDlg : public QDialog {
    Q_OBJECT
public:
    CTestMessageDlg(const production::CPropertyPage_MVMP::TestMessageRequest& request, QWidget* parent = nullptr);
    // Runs modally; 1 when Space closed it in RDTResult, else 0.
    int Run();
    int Result() const { return m_Result; }
    // The view button (1272): the next view, filled from the slot's block file.
    void OnBad();
    // The report tail's step (the 100 ms timer).
    void PollReport();
    void OnAccelSpace();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FillTables(const production::BlockTables& tables);
    production::CPropertyPage_MVMP::TestMessageRequest m_Request;
    production::ReportTail m_Tail;
    QListWidget* m_Report;
    QTableWidget* m_Ch0;
    QTableWidget* m_Ch1;
    QLabel* m_ViewLabel;
    QPushButton* m_ViewButton;
    QTimer* m_TailTimer;
    int m_Result = 0;
};

// ---- Flash ID (318): reads the drive while it opens (on the GUI thread).
class CFlashIdDlg : public QDialog {
    Q_OBJECT
public:
    CFlashIdDlg(const std::string& firmwareCodeName, int slot, int deviceIndex, QWidget* parent = nullptr);
    const production::FlashIdView& View() const { return m_View; }

private:
    production::FlashIdView m_View;
};

// ---- Error Code List (323)
class CErrorCodeListDlg : public QDialog {
    Q_OBJECT
public:
    explicit CErrorCodeListDlg(QWidget* parent = nullptr);
    QTableWidget* List() const { return m_List; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SizeColumns();
    QTableWidget* m_List;
};

// ---- SN Setting(Bar Code) (328)
class CSNBarCodeDlg : public QDialog {
    Q_OBJECT
public:
    // `present(port)`: port 1..24 has a disk (PortPresentTable).
    CSNBarCodeDlg(std::function<bool(int)> present, std::string file, QWidget* parent = nullptr);
    QLineEdit* PortEdit(int port) const { return m_Edits[port - 1]; }
    int FocusedPort() const { return m_FocusedPort; }
    void OnResetSn();
    void OnSave();
    // Control id of port 1..24's edit.
    static int PortEditId(int port);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void accept() override;   // Enter: the next port; never closes

private:
    std::function<bool(int)> m_Present;
    std::string m_File;
    QLineEdit* m_Edits[production::kBarCodePorts] = {};
    int m_FocusedPort = 1;
};

// The bar-code dialog as the serial-number rule dialog opens it: the ports
// present in `tables`, the serial-number file of the settings.
void RunSnBarCodeDialog(const production::SlotDeviceTables& tables, QWidget* parent);
