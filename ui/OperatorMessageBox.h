#pragma once
// The operator-message answerer of the window: a QMessageBox shown at once
// when the message comes from the GUI thread (the loader's messages at
// start-up, the handlers' messages), and through a blocking queued call when
// it comes from a worker, which then waits for the answer while the GUI
// thread goes on serving the window.
#include <functional>

#include "platform/OperatorMessage.h"

namespace qui {

// Installs the answerer (qp::SetMessageAnswerer). Needs a QApplication.
void InstallMessageBoxAnswerer();
// While the function given here takes a message (returns true), no box is
// shown for it: it is written to the trace and given its unattended answer
// (qp::DefaultAnswer). The machine-mode page takes them, so that no run of
// the handler waits on a person. Empty: every message is a box.
void SetUnattendedNotice(std::function<bool(const qp::OperatorMessage&)> notice);
// Shows one message box on the GUI thread and gives the answer.
qp::MessageAnswer ShowMessageBox(const qp::OperatorMessage& message);

}  // namespace qui
