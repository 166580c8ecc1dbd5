#pragma once
// The "BLOCK_MAP" dialog (329): the bad blocks of one port's report, block by
// block, in a grid per channel, with a legend strip below the channel-0 grid.
// It loads the port's report of the opener's kind ("RDTlog" or "QC") when
// the file is there, else asks for a text file; it only reads files. Every
// control carries its dialog id as its object name ("CH0"/"CH1" labels by
// their text).
#include <QDialog>

#include <string>

#include "ui/production/ControlPage.h"
#include "ui/results/BlockMap.h"

class CReportListCtrl;
class QPushButton;

class CBlockMapDlg : public QDialog {
    Q_OBJECT
public:
    // `files` answers the file choice when the report is missing (may be null:
    // no choice, empty grids).
    CBlockMapDlg(int port, std::string kind, production::PageView* files, QWidget* parent = nullptr);

    // Finds and loads the report (run once by the constructor).
    void OnInitDialog();
    void OnCh0PrevCe();
    void OnCh0NextCe();
    void OnCh1PrevCe();
    void OnCh1NextCe();

    const results::BlockMap& Map() const { return m_Map; }
    CReportListCtrl* Grid(int channel) const { return channel == 0 ? m_lstCh0 : m_lstCh1; }
    CReportListCtrl* Legend() const { return m_lstLegend; }
    const std::string& LoadedPath() const { return m_Path; }

private:
    static void Scroll(CReportListCtrl* grid, int pixels);

    int m_Port;
    std::string m_Kind;
    production::PageView* m_Files;
    std::string m_Path;
    results::BlockMap m_Map;
    CReportListCtrl* m_lstLegend;
    CReportListCtrl* m_lstCh1;
    CReportListCtrl* m_lstCh0;
};
