#pragma once
// The editing cycle shared by the settings editor pages: read-only until
// "Edit" passes the edit lock (lock flag, then the password), "Cancel" and
// leaving the tab while editing ask "Exit without saving?", and the end of
// editing turns "Save" and "Cancel" off and "Edit" on. A page sets the
// enabled state of its own editors (EnableEditing).
#include <functional>

#include "ui/production/ControlPage.h"

namespace settings {

class EditorPage : public production::ControlPage {
public:
    // The buttons of every editor page.
    enum EditButton : int { kSaveButton = 1504, kEditButton = 1507, kCancelButton = 1508 };

    using ControlPage::ControlPage;

    // The edit password dialog (0 matched, 1 another text, 2 closed).
    std::function<int()> RunEditPasswordDialog = [] { return 2; };

    bool OnKillActive() override;
    // "Edit": the lock flag and the password; then editing.
    void OnBtnEdit();
    // "Cancel" while editing: after OK, editing ends without writing; the
    // controls keep what they show until the tab is shown again.
    void OnBtnCancel();
    virtual void EnableEditing(bool on) = 0;

    bool Editing() const { return m_bEditing; }
    bool LeaveConfirmed() const { return m_bLeaveConfirmed; }

protected:
    static bool AskExitWithoutSaving();
    // Editing ended (saved, cancelled or left): "Save" and "Cancel" off,
    // "Edit" on.
    void EndEditing();

    bool m_bEditing = false;
    bool m_bLeaveConfirmed = false;
};

}  // namespace settings
