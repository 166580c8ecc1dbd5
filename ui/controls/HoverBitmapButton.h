#pragma once
// A push button painted from three bitmaps (normal, hovered, pressed),
// stretched over the button, with its caption centred on top. Hover follows
// the styled button's rule.
#include <QImage>
#include <QPushButton>

class CHoverBitmapButton : public QPushButton {
    Q_OBJECT
public:
    explicit CHoverBitmapButton(QWidget* parent = nullptr);
    ~CHoverBitmapButton() override;

    // Bitmap resource numbers; when any one cannot be loaded none is kept.
    bool LoadStateBitmaps(int normalId, int hoverId, int pressedId);
    void ReleaseBitmaps();

    bool IsHovered() const { return m_Hovered; }
    bool WasPressed() const { return m_WasPressed; }
    void SetHoverTracking(bool on) { m_HoverTracking = on; }
    void SetTrackInactive(bool on) { m_TrackInactive = on; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void LeaveHover();

    bool m_WasPressed = false;
    bool m_Pressed = false;
    bool m_BitmapsLoaded = false;
    QImage m_Normal;
    QImage m_Hover;
    QImage m_PressedBitmap;
    bool m_HoverTracking = true;
    bool m_Hovered = false;
    bool m_TrackInactive = true;
};
