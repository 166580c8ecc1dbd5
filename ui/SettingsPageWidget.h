#pragma once
// A page of the main window beside the production page (a settings editor or
// a result page) on the screen: its controls shown by a CPageControlHost, its
// initialisation at the first showing and its activation at every showing.
// The main window asks it before its tab is left.
#include <QWidget>

#include <memory>

#include "ui/production/ControlPage.h"

namespace qui {
class CPageControlHost;
}

class CSettingsPageWidget : public QWidget {
    Q_OBJECT
public:
    explicit CSettingsPageWidget(std::unique_ptr<production::ControlPage> page, QWidget* parent = nullptr);
    ~CSettingsPageWidget() override;

    production::ControlPage& Page() const { return *m_Page; }
    qui::CPageControlHost& Host() const { return *m_Host; }
    QWidget* ControlWidget(int id) const;
    // Leaving the tab: the page decides (false keeps the tab).
    bool CanLeave();

protected:
    void showEvent(QShowEvent* event) override;
    // A right double-click outside the controls goes to the page.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<production::ControlPage> m_Page;
    qui::CPageControlHost* m_Host;
    bool m_Initialised = false;
};
