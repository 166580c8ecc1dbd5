#pragma once
// The "Result Message" dialog (302): a live view of one slot's report file.
// The list follows the file (new non-empty lines appended, emptied when the
// file gets shorter), the folder button opens the report folder in the file
// explorer, and Close, Escape or (in the RDTResult station only) Space close
// it. Every control carries its dialog id as its object name.
#include <QDialog>

#include <string>

#include "ui/production/SlotDialogs.h"

class QListWidget;
class QPushButton;
class QTimer;

class CResultDlg : public QDialog {
    Q_OBJECT
public:
    // The slot shown in the caption, the report to follow and the folder the
    // folder button opens.
    CResultDlg(int slot, std::string reportPath, std::string folder, QWidget* parent = nullptr);
    QListWidget* List() const { return m_List; }
    // The caption of control `id` from the language file's "Result Dialog"
    // section (1272: "IDC_BUTTON_Open"; any other id: "Unknown"), set on the
    // control and returned; empty when the key is missing.
    QString LoadCaption(int id);
    // Button 1272: the folder in the file explorer.
    void OnBtnOpenFolder();
    // Space: closes the dialog in the RDTResult station only.
    void OnAccelSpace();
    // The tail's step (every 100 ms).
    void PollReport();

private:
    int m_Slot;
    std::string m_ReportPath;
    std::string m_Folder;
    production::ReportTail m_Tail;
    QListWidget* m_List;
    QPushButton* m_OpenFolder;
    QTimer* m_TailTimer;
};
