#pragma once
// A button painted from bitmaps: one per look (normal, pressed, hover,
// disabled, focused), an optional mask that shapes the window and lets the
// background through, a 3-D edge and a caption over the picture. Created
// with the automatic check-box or radio-button style it keeps a check state;
// checking a radio button clears the other radio buttons of its group.
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QRegion>

#include <cstdint>
#include <vector>

class CSkinButtonGroup;

class CSkinButton : public QPushButton {
    Q_OBJECT
public:
    // Creation styles (push-button style bits).
    static constexpr unsigned kPushStyle = 0;
    static constexpr unsigned kAutoCheckBoxStyle = 3;
    static constexpr unsigned kAutoRadioStyle = 9;
    // Kinds taken from the creation style.
    static constexpr int kPushKind = 0;
    static constexpr int kCheckKind = 2;
    static constexpr int kRadioKind = 4;
    // Draw modes.
    static constexpr int16_t kDrawPlain = 0;
    static constexpr int16_t kDrawStretched = 1;
    static constexpr int16_t kDrawTiled = 2;

    explicit CSkinButton(QWidget* parent = nullptr, unsigned creationStyle = kPushStyle);
    ~CSkinButton() override;

    // Bitmap resource numbers (0 none), draw mode, border, focus margin.
    void SetSkin(int normal, int pressed, int hover, int disabled, int focus, int mask, int drawMode,
                 int border, int focusMargin);

    // The check messages.
    void OnSetCheck(int state);
    bool OnGetCheck() const { return m_Checked; }
    // The group's request to clear the check.
    void OnRadioUncheck();

    uint32_t SetTextColor(uint32_t colour);  // returns the old colour
    void SetToolTipText(const QString& text);

    int Kind() const { return m_Kind; }
    int16_t DrawMode() const { return m_DrawMode; }
    bool IsHovering() const { return m_Hovering; }
    const QRegion& ShapeRegion() const { return m_Region; }

    // The opaque part of a mask: the union of one-row runs of pixels that
    // differ from the transparent colour (0x00BBGGRR), rows scanned from the
    // bottom up.
    static QRegion RegionFromMask(const QImage& mask, uint32_t transparent);
    // The rectangles of those runs, in scan order.
    static std::vector<QRect> MaskRuns(const QImage& mask, uint32_t transparent);

signals:
    // A radio button became checked: its group clears the others.
    void RadioChecked(CSkinButton* button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    virtual void DrawBitmap(QPainter& painter, const QImage& bitmap, const QRect& rect);
    void TileBitmap(QPainter& painter, const QImage& bitmap, const QRect& rect);

private:
    void PreSubclassWindow(unsigned creationStyle);
    void ToggleByKind();

    bool m_Checked = false;
    int m_Kind = kPushKind;
    bool m_Hovering = false;
    bool m_Pressed = false;
    QImage m_Normal;
    QImage m_PressedBitmap;
    QImage m_Disabled;
    QImage m_Mask;
    QImage m_Hover;
    QImage m_Focus;
    int16_t m_FocusMargin = 0;
    uint32_t m_TextColor;
    QRegion m_Region;
    int m_Border = 0;
    int16_t m_DrawMode = kDrawStretched;
};

// The radio buttons that clear each other: checking one clears the others.
class CSkinButtonGroup : public QObject {
    Q_OBJECT
public:
    explicit CSkinButtonGroup(QObject* parent = nullptr) : QObject(parent) {}
    void Add(CSkinButton* button);

private:
    void OnChecked(CSkinButton* checked);
    std::vector<QPointer<CSkinButton>> m_Buttons;
};
