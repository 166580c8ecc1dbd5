#pragma once
// CPropertyPage_DBT's rules (dialog 327, tab "Bad Table"), without a display:
// the "Disk :" list, four jobs on the chosen drive ("Erase All", "Get BBT",
// "Write BBT" in the program's own format or from a 3rd-party table) run by
// the page's job runner, "Open file" and the list of a table's text file.
//
// The jobs ask their file dialogs through the page's view (on the GUI
// thread); "MV BBT" is read once, when a job starts.
#include <functional>
#include <string>

#include "ui/production/ControlPage.h"
#include "ui/results/PageJob.h"
#include "ui/results/PortPicker.h"

namespace results {

inline constexpr const char* kBbtFolder = "\\Configuration\\BBT\\";

class CPropertyPage_DBT : public production::ControlPage {
public:
    enum ControlId : int {
        kDiskLabel = 1818,
        kDiskList = 1894,
        kGetBbt = 1272,
        kWriteBbt = 1274,
        kEraseAll = 1307,
        kOpenFile = 3,
        kProgress = 1896,
        kStatus = 1215,
        kTextList = 1895,
        kMvBbt = 1929,
    };

    CPropertyPage_DBT();
    ~CPropertyPage_DBT() override;

    // One opening of the "Disk :" list (the window enumerates through the
    // production page's port-map service); empty: nothing is listed.
    std::function<PortPick()> DiskListSource;
    // The page's job runner (slot view, GUI executor, shutdown step).
    PageJobRunner& Jobs() { return m_Jobs; }

    void SetClientSize(int width, int height);
    void ArrangeControls();

    void OnInitDialog() override;
    void OnCommand(int id) override;

    void OnDropdownDisk();
    void OnSelchangeDisk();
    void OnBtnGetBbt();
    void OnBtnWriteBbt();
    void OnBtnEraseAll();
    void OnBtnOpenFile();
    // The text file of a table (the path's last four characters replaced by
    // ".txt") into the list; a missing file leaves the list as it is.
    void ShowTextFile(const std::string& path);

    int DeviceIndex() const { return m_nDeviceIndex; }
    int Port() const { return m_nPort; }
    const PortPick& Pick() const { return m_Pick; }

private:
    enum class Job { EraseAll, GetBbt, WriteMvBbt, WriteSotBbt };
    void StartJob(Job job);
    void EnableJobControls(bool on);

    PageJobRunner m_Jobs;
    PortPick m_Pick;
    int m_nDeviceIndex = -1;
    int m_nPort = 0;
    int m_Width = 0;
    int m_Height = 0;
    bool m_bLaidOut = false;
};

// ---- the jobs, on the job's thread
struct BbtJobContext {
    bool mvBbt = true;                                        // "MV BBT" when the job started
    production::PageView* view = nullptr;                     // the file dialogs
    std::function<void(const std::string&)> showTextFile;     // runs on the page's thread
};
// Each ends with its pass text or the result line of its failure.
bool EraseAllJob(PageJob& job, const BbtJobContext& context);
bool GetBbtJob(PageJob& job, const BbtJobContext& context);
bool WriteMvBbtJob(PageJob& job, const BbtJobContext& context);
bool WriteSotBbtJob(PageJob& job, const BbtJobContext& context);

}  // namespace results
