#pragma once
// A report file followed in a list box (the Test Message and Result Message
// dialogs): one step of the report tail applied to the list, on the GUI
// thread that owns it.
#include "ui/production/SlotDialogs.h"

class QListWidget;

namespace qui {

// Appends the report's new lines, empties the list when the report became
// shorter, and selects the last entry; true when the list changed.
bool PollReportList(production::ReportTail& tail, QListWidget* list);

}  // namespace qui
