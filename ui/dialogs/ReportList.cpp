/*
 * Copies the list box's texts and selection out, lets the report tail change them, and puts the
 * difference back into the list.
 */
#include "ui/dialogs/ReportList.h"

#include <QListWidget>

#include "ui/controls/DisplayText.h"

namespace qui {

bool PollReportList(production::ReportTail& tail, QListWidget* list)
{
    std::vector<std::string> lines;
    lines.reserve(std::size_t(list->count()));
    for (int i = 0; i < list->count(); ++i)
        lines.push_back(SystemText(list->item(i)->text()));
    int selection = list->currentRow();
    if (!tail.Poll(lines, selection))
        return false;
    if (lines.size() < std::size_t(list->count()) || lines.empty())
        list->clear();
    // The count is read again after a clear, so a shorter report is refilled from its first line.
    for (std::size_t i = std::size_t(list->count()); i < lines.size(); ++i)
        list->addItem(DisplayText(lines[i]));
    if (selection >= 0)
        list->setCurrentRow(selection);
    return true;
}

}  // namespace qui
