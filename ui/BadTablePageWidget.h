#pragma once
// The Bad Table page (dialog 327, tab "Bad Table") on the screen: the rules
// of results::CPropertyPage_DBT, its status box and bar written by the jobs
// through a queued slot view, the jobs' other changes brought to the GUI
// thread, the "Disk :" list filled anew each time it is opened, and the list
// of a table's text file in "Courier New".
#include "ui/SettingsPageWidget.h"
#include "ui/results/BadTable.h"

class CQueuedSlotView;

class CBadTablePageWidget : public CSettingsPageWidget {
    Q_OBJECT
public:
    explicit CBadTablePageWidget(QWidget* parent = nullptr);
    ~CBadTablePageWidget() override;

    results::CPropertyPage_DBT& TablePage() const;
    void AttachProductionPage(production::CPropertyPage_MVMP& page) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CQueuedSlotView* m_SlotView = nullptr;
    bool m_Arranged = false;
};
