/*
 * Keeps a page's controls in a map by id and reports changes to the view, if one is set.
 */
#include "ui/production/ControlPage.h"

namespace production {

PageControl& ControlPage::AddControl(int id, ControlKind kind, std::string text, PageRect rect, bool visible)
{
    // Adding an existing id overwrites these fields in the same entry.
    PageControl& c = m_Controls[id];
    c.id = id;
    c.kind = kind;
    c.text = std::move(text);
    c.rect = rect;
    c.visible = visible;
    return c;
}

void ControlPage::Changed()
{
    if (m_View)
        m_View->ControlsChanged();
}

}  // namespace production
