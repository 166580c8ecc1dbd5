#pragma once
// The widgets of a page's controls (production::PageControl): made by the
// control's kind and then written from its state after every change. The
// production page and the first test page show their controls this way.
#include <QString>

#include <string>

#include "ui/production/ProductionPage.h"

class QWidget;

namespace qui {

// A hidden widget for a control of `kind`. Slot status edits are centred,
// read-only and disabled (their coloured look); progress bars show no text;
// push buttons are plain buttons, styled buttons CStyledButtons.
QWidget* CreatePageControlWidget(production::ControlKind kind, QWidget* parent);

// Writes a control's state into its widget: its place (when it has one), its
// enabled state (not for slot status edits, which the slot views write), its
// check, items and selection, its caption `text` (a button's only when
// `keepButtonText` is false), then shown or hidden and raised when shown.
void ShowPageControl(QWidget* widget, const production::PageControl& control, const QString& text,
                     bool keepButtonText = false);

// The page's font heights are cell heights (letters with their internal
// leading), as the drawing calls take a positive height; Qt sizes the em.
int EmPixels(int cellHeight);

// A control's caption as shown: a caption from the language file decoded by
// the file's character set (`languageEncoding`, LanguageEncodingOf), any
// other text as DisplayText.
QString PageControlText(const production::PageControl& control, const std::string& languageEncoding);

// Edits made by CreatePageControlWidget limit typing to the control's
// typingLimit (ShowPageControl sets it): a key or a paste that would make the
// text longer is cut or refused; a text the program sets stays whole.
int TypingLimit(const QWidget* edit);
// The same limit on an edit made elsewhere (a dialog's own edits).
void LimitTyping(QWidget* edit, int limit);

}  // namespace qui
