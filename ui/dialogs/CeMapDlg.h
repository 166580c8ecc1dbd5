#pragma once
// The "CE Map" dialog (338): the flash ID of every CE position, the scanned
// CEs, the RDT-info CE map and the CEs the map leaves out. Its start-up
// talks to the drive on the GUI thread before the dialog shows (the steps
// are results::RunCeMapStartup); a failure's text stands in place of the
// disabled CEs. Every control carries its dialog id as its object name.
#include <QDialog>

#include <string>

#include "ui/results/CeMap.h"

class QLabel;
class QListWidget;

class CCeMapDlg : public QDialog {
    Q_OBJECT
public:
    // `port` is the chosen entry's position in the opener's list (kept, not used).
    CCeMapDlg(int port, int deviceIndex, std::string mpBinName, QWidget* parent = nullptr);

    // The start-up (run once by the constructor).
    void OnInitDialog();
    const results::CeMapTexts& Texts() const { return m_Texts; }

private:
    int m_nPort;
    int m_nDeviceIndex;
    std::string m_strMpBinName;
    results::CeMapTexts m_Texts;
    QLabel* m_Scan;
    QLabel* m_Map;
    QLabel* m_Disable;
    QListWidget* m_Ch0;
    QListWidget* m_Ch1;
};
