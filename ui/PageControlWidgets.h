#pragma once
// The widgets of a page's controls (production::PageControl): made by the
// control's kind and then written from its state after every change. The
// production page and the first test page show their controls this way.
#include <QString>

#include "ui/production/ProductionPage.h"

class QWidget;

namespace qui {

// A hidden widget for a control of `kind`. Slot status edits are centred,
// read-only and disabled (their coloured look); progress bars show no text;
// push buttons are plain buttons (a page makes its own styled ones).
QWidget* CreatePageControlWidget(production::ControlKind kind, QWidget* parent);

// Writes a control's state into its widget: its place (when it has one), its
// enabled state (not for slot status edits, which the slot views write), its
// check, items and selection, its caption `text` (a button's only when
// `keepButtonText` is false), then shown or hidden and raised when shown.
void ShowPageControl(QWidget* widget, const production::PageControl& control, const QString& text,
                     bool keepButtonText = false);

}  // namespace qui
