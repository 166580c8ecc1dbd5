#pragma once
// The slot status box: an edit that, while disabled (as every slot status
// edit of the production page is), paints its text in large heavy letters on
// its own background colour, one line per "*"-separated part; and the colour
// pair that holds its colours and hover state.
//
// Only the GUI thread changes a control. Worker threads reach a slot through
// the slot view, which posts every change to the GUI thread; a debug build
// asserts the thread on every change.
#include <QBasicTimer>
#include <QBrush>
#include <QLineEdit>
#include <QStringList>

#include <cstdint>
#include <string>
#include <string_view>

class QPainter;

class CColorPair {
public:
    CColorPair();
    virtual ~CColorPair();
    CColorPair(const CColorPair&) = delete;
    CColorPair& operator=(const CColorPair&) = delete;

    // Colours of the custom painting (0x00BBGGRR). No repaint: callers
    // invalidate the control afterwards.
    void SetColors(uint32_t textColor, uint32_t backgroundColor);
    // The enabled look: normal and hover colours; both brushes made anew.
    void SetAllColors(uint32_t normalText, uint32_t normalBackground, uint32_t hoverText,
                      uint32_t hoverBackground);

    uint32_t TextColor() const { return m_TextColor; }
    uint32_t BackgroundColor() const { return m_BackgroundColor; }

protected:
    // Called on every change; the edit asserts its owner thread here.
    virtual void CheckOwnerThread() const {}
    virtual void ColorsChanged() {}

    // Not set by the system's callers: the enabled look starts in the
    // system's edit colours (normal) and highlight colours (hover).
    uint32_t m_NormalTextColor;
    uint32_t m_NormalBackgroundColor;
    uint32_t m_TextColor;
    uint32_t m_BackgroundColor;
    uint32_t m_HoverTextColor;
    uint32_t m_HoverBackgroundColor;
    int m_HoverTimerId = 1;
    int m_HoverInterval = 10;  // milliseconds
    int m_Hover = 0;
    QBrush m_NormalBrush;
    QBrush m_HoverBrush;
};

class CColorEdit : public QLineEdit, public CColorPair {
    Q_OBJECT
public:
    explicit CColorEdit(QWidget* parent = nullptr);
    ~CColorEdit() override;

    // Replaces the painted letter size only while the settings allow it:
    // [General Info] "ColorEditTextH" is 0 and "ColorEditTextW" is not, or
    // the call asks for 50 by 50. Read again on every call.
    void SetFontSize(int height, int width);
    int TextHeight() const { return m_TextHeight; }
    int TextWidth() const { return m_TextWidth; }

    // The window text as the system's 8-bit text (shown through DisplayText).
    void SetWindowText(std::string_view text);
    std::string WindowText() const;

    // The slot's last result, read by the slot button.
    std::string& ErrorCode();
    std::string& ErrorMessage();
    std::string& StateText();

    bool IsHovered() const { return m_Hover != 0; }

    // The lines the disabled painting draws for a text, in order: one per
    // "*"-separated part, at most 30 (8 or 16 slots) or 9 (other slot
    // counts), up to the first empty part; a text without "*" is one line.
    static QStringList StatusLines(const QString& text, int slotCount);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    void CheckOwnerThread() const override;
    void ColorsChanged() override;

    // Draws one line of the disabled painting with its top-left at `topLeft`.
    virtual void DrawStatusLine(QPainter& painter, QPoint topLeft, const QString& line);

private:
    void PaintDisabled();
    void ApplyEditColors();

    int m_TextHeight;
    int m_TextWidth;
    std::string m_ErrorCode;
    std::string m_ErrorMessage;
    std::string m_StateText;
    QBasicTimer m_HoverTimer;
};
