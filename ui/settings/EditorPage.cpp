/*
 * Runs the edit cycle on two flags: m_bEditing while editing is open, m_bLeaveConfirmed once its
 * end was agreed. Edit sets both, and Cancel or leaving the tab asks first and then ends through
 * EndEditing.
 */
#include "ui/settings/EditorPage.h"

#include "platform/OperatorMessage.h"
#include "ui/production/EditLock.h"

namespace settings {

bool EditorPage::AskExitWithoutSaving()
{
    return qp::ShowOperatorMessage("Exit without saving?", "", qp::MessageButtons::OkCancel) ==
           qp::MessageAnswer::Ok;
}

void EditorPage::EndEditing()
{
    m_bLeaveConfirmed = true;
    m_bEditing = false;
    Control(kSaveButton).enabled = false;
    Control(kEditButton).enabled = true;
    Control(kCancelButton).enabled = false;
}

bool EditorPage::OnKillActive()
{
    // Refusing returns false before any flag or button changes, so editing goes on.
    if (m_bEditing && !m_bLeaveConfirmed) {
        if (!AskExitWithoutSaving())
            return false;
        EndEditing();
        Changed();
    }
    return true;
}

void EditorPage::OnBtnEdit()
{
    // The lock comes first, so a refusal leaves flags and buttons as they were.
    if (!production::PassEditLock(true, RunEditPasswordDialog))
        return;
    m_bEditing = true;
    m_bLeaveConfirmed = false;
    Control(kSaveButton).enabled = true;
    Control(kCancelButton).enabled = true;
    Control(kEditButton).enabled = false;
    EnableEditing(true);
    Changed();
}

void EditorPage::OnBtnCancel()
{
    if (!m_bEditing || m_bLeaveConfirmed)
        return;
    if (!AskExitWithoutSaving())
        return;
    EndEditing();
    EnableEditing(false);
    Changed();
}

}  // namespace settings
