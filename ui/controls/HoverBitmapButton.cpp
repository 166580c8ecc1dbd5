/*
 * Paints a push button from three images that are loaded and dropped together. Mouse moves and
 * widget events only keep m_Hovered up to date and ask for a repaint; paintEvent then picks the
 * image from that flag and from isDown().
 */
#include "ui/controls/HoverBitmapButton.h"

#include "ui/controls/ColorRef.h"
#include "ui/controls/Edges.h"
#include "ui/controls/HoverTracking.h"
#include "ui/controls/ResourceImages.h"

#include <QMouseEvent>
#include <QPainter>

CHoverBitmapButton::CHoverBitmapButton(QWidget* parent) : QPushButton(parent) { setMouseTracking(true); }

CHoverBitmapButton::~CHoverBitmapButton() { ReleaseBitmaps(); }

bool CHoverBitmapButton::LoadStateBitmaps(int normalId, int hoverId, int pressedId)
{
    // The old set goes before the new one is tried, so after a failed load only the caption is
    // painted.
    ReleaseBitmaps();
    QImage normal = qui::LoadBitmapResource(normalId);
    QImage hover = qui::LoadBitmapResource(hoverId);
    QImage pressed = qui::LoadBitmapResource(pressedId);
    if (normal.isNull() || hover.isNull() || pressed.isNull()) {
        update();
        return false;
    }
    m_Normal = std::move(normal);
    m_Hover = std::move(hover);
    m_PressedBitmap = std::move(pressed);
    m_BitmapsLoaded = true;
    update();
    return true;
}

void CHoverBitmapButton::ReleaseBitmaps()
{
    m_Normal = QImage();
    m_Hover = QImage();
    m_PressedBitmap = QImage();
    m_BitmapsLoaded = false;
}

void CHoverBitmapButton::paintEvent(QPaintEvent*)
{
    // The pressed state is sampled at paint time, and m_WasPressed stays true once a pressed look
    // has been painted.
    m_Pressed = isDown();
    if (m_Pressed)
        m_WasPressed = true;
    QPainter painter(this);
    const QRect item = rect();
    if (m_BitmapsLoaded) {
        // Pressed wins over hovered.
        const QImage& bitmap = m_Pressed ? m_PressedBitmap : (m_Hovered ? m_Hover : m_Normal);
        painter.drawImage(item, bitmap);
    }
    if (text().isEmpty())
        return;
    // The caption moves one pixel right and down while pressed; the bitmap stays in place.
    const QRect caption = m_Pressed ? item.translated(1, 1) : item;
    const int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    painter.setBackgroundMode(Qt::TransparentMode);
    if (!isEnabled()) {
        qui::DrawDisabledText(painter, caption, flags, text());
        return;
    }
    painter.setPen(qui::SysColor(qui::SystemColor::ButtonText));
    painter.drawText(caption, flags, text());
}

void CHoverBitmapButton::mouseMoveEvent(QMouseEvent* event)
{
    QPushButton::mouseMoveEvent(event);
    if (!m_HoverTracking)
        return;
    if (qui::HoverMayStart(*this, event->position(), m_TrackInactive)) {
        // Moves arrive in streams, so a repaint is asked for only when the flag changes.
        if (!m_Hovered) {
            m_Hovered = true;
            update();
        }
    } else {
        LeaveHover();
    }
}

void CHoverBitmapButton::LeaveHover()
{
    if (m_Hovered) {
        m_Hovered = false;
        update();
    }
}

bool CHoverBitmapButton::event(QEvent* event)
{
    if (qui::EndsHover(*this, *event))
        LeaveHover();
    return QPushButton::event(event);
}
