/*
 * Paints a status text in custom colours and letter size while the edit is disabled, and gives the
 * enabled edit a normal and a hover look. The two looks take separate routes: PaintDisabled reads
 * the text and background colours at each paint, while ApplyEditColors writes the normal or hover
 * colours into the palette for QLineEdit to use. A mouse move starts the hover state and a timer
 * ends it. Letter sizes come from the tool settings and may be replaced by SetFontSize or reduced
 * during a disabled paint.
 */
#include "ui/controls/ColorEdit.h"

#include "foundation/ProgramHelpers.h"
#include "platform/Ini.h"
#include "ui/controls/ColorRef.h"
#include "ui/controls/DisplayText.h"

#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kGeneralInfo = "General Info";
constexpr int kDefaultTextHeight = 20;
constexpr int kDefaultTextWidth = 9;

int ReadSetting(const char* key, int defaultValue)
{
    return qp::IniReadInt(kGeneralInfo, key, defaultValue, kToolSettingPath);
}

bool IsSmallLayout(int slotCount) { return slotCount == 8 || slotCount == 16; }

// A heavy font whose letter cell is `height` pixels high and whose average
// letter is `width` pixels wide, in the default face.
QFont StatusFont(int height, int width)
{
    QFont font;
    font.setWeight(QFont::Black);
    font.setStyleStrategy(QFont::PreferOutline);
    const int cell = std::max(1, height);
    font.setPixelSize(cell);
    const QFontMetrics probe(font);
    // Font height grows nearly in proportion to pixel size, so one probe is enough to correct it.
    // If a size of 20 measures 24 high, the new size is 20 * 20 / 24, rounded to 17.
    if (probe.height() > 0)
        font.setPixelSize(std::max(1, int(std::lround(double(cell) * cell / probe.height()))));
    // Measured again after the size correction, as the average width has changed with it. A wanted
    // width of 9 against an average of 12 gives a stretch of 75 percent; the clamp keeps to the
    // range QFont accepts.
    const int average = QFontMetrics(font).averageCharWidth();
    if (width > 0 && average > 0)
        font.setStretch(std::clamp(width * 100 / average, 1, 4000));
    return font;
}

}  // namespace

// ---- colour pair -------------------------------------------------------

CColorPair::CColorPair()
    : m_NormalTextColor(qui::SysColorRef(qui::SystemColor::WindowText)),
      m_NormalBackgroundColor(qui::SysColorRef(qui::SystemColor::Window)),
      m_TextColor(qui::SysColorRef(qui::SystemColor::WindowText)),
      m_BackgroundColor(qui::SysColorRef(qui::SystemColor::Window)),
      m_HoverTextColor(qui::SysColorRef(qui::SystemColor::SelectionText)),
      m_HoverBackgroundColor(qui::SysColorRef(qui::SystemColor::Selection)),
      m_NormalBrush(Qt::white),
      m_HoverBrush(Qt::white)
{
}

CColorPair::~CColorPair() = default;

// Takes effect at the next disabled paint, which reads both members; the palette of the enabled
// look is not touched.
void CColorPair::SetColors(uint32_t textColor, uint32_t backgroundColor)
{
    CheckOwnerThread();
    m_TextColor = textColor;
    m_BackgroundColor = backgroundColor;
}

void CColorPair::SetAllColors(uint32_t normalText, uint32_t normalBackground, uint32_t hoverText,
                              uint32_t hoverBackground)
{
    CheckOwnerThread();
    m_NormalTextColor = normalText;
    m_NormalBackgroundColor = normalBackground;
    m_HoverTextColor = hoverText;
    m_HoverBackgroundColor = hoverBackground;
    m_NormalBrush = QBrush(qui::ColorFromRef(normalBackground));
    m_HoverBrush = QBrush(qui::ColorFromRef(hoverBackground));
    // Comes last because the edit's override copies the new brushes and text colours into its
    // palette.
    ColorsChanged();
}

// ---- colour status edit ------------------------------------------------

CColorEdit::CColorEdit(QWidget* parent)
    : QLineEdit(parent),
      m_TextHeight(ReadSetting("ColorEditTextH", kDefaultTextHeight)),
      m_TextWidth(ReadSetting("ColorEditTextW", kDefaultTextWidth))
{
    // A setting of 0 is replaced for painting only. SetFontSize reads the setting afresh and still
    // sees the 0, which is what lets it change the size.
    if (m_TextHeight == 0)
        m_TextHeight = kDefaultTextHeight;
    if (m_TextWidth == 0)
        m_TextWidth = kDefaultTextWidth;
    setMouseTracking(true);
    // The base constructor leaves both brushes white, so they are made from the system colours
    // before the palette is first filled.
    m_NormalBrush = QBrush(qui::ColorFromRef(m_NormalBackgroundColor));
    m_HoverBrush = QBrush(qui::ColorFromRef(m_HoverBackgroundColor));
    ApplyEditColors();
}

CColorEdit::~CColorEdit() = default;

void CColorEdit::CheckOwnerThread() const
{
    Q_ASSERT_X(QThread::currentThread() == thread(), "CColorEdit",
               "changed off the GUI thread: post through the slot view");
}

void CColorEdit::SetFontSize(int height, int width)
{
    CheckOwnerThread();
    const int settingHeight = ReadSetting("ColorEditTextH", kDefaultTextHeight);
    const int settingWidth = ReadSetting("ColorEditTextW", kDefaultTextWidth);
    // With a height setting of 0 and a width setting of 9, a call with 24 and 10 is stored. With
    // settings 20 and 9 the same call is ignored, while 50 and 50 is stored in either case.
    if ((settingHeight == 0 && settingWidth != 0) || (height == 50 && width == 50)) {
        m_TextHeight = height;
        m_TextWidth = width;
    }
}

void CColorEdit::SetWindowText(std::string_view text)
{
    CheckOwnerThread();
    setText(qui::DisplayText(text));
}

std::string CColorEdit::WindowText() const { return qui::SystemText(text()); }

std::string& CColorEdit::ErrorCode()
{
    CheckOwnerThread();
    return m_ErrorCode;
}

std::string& CColorEdit::ErrorMessage()
{
    CheckOwnerThread();
    return m_ErrorMessage;
}

std::string& CColorEdit::StateText()
{
    CheckOwnerThread();
    return m_StateText;
}

QStringList CColorEdit::StatusLines(const QString& text, int slotCount)
{
    if (!text.contains(u'*'))
        return {text};
    const qsizetype limit = IsSmallLayout(slotCount) ? 30 : 9;
    QStringList lines;
    for (const QString& part : text.split(u'*')) {
        // The first empty part ends the list, so "A*B**C" gives A and B, and a text that begins
        // with "*" gives no lines at all.
        if (lines.size() == limit || part.isEmpty())
            break;
        lines.append(part);
    }
    return lines;
}

void CColorEdit::paintEvent(QPaintEvent* event)
{
    if (isEnabled()) {
        QLineEdit::paintEvent(event);
        return;
    }
    PaintDisabled();
}

void CColorEdit::PaintDisabled()
{
    // Read at each paint, so a changed slot count shows without a new control. With 8 slots the
    // default letters of 20 by 9 become 15 by 6, and they keep that size if the count later grows.
    const int slotCount = ReadSetting("SlotNumber", 8);
    if (IsSmallLayout(slotCount)) {
        // Compared unsigned, as the letter size is: a negative size counts
        // as large. The members keep the clamped values.
        if (static_cast<unsigned>(m_TextHeight) > 17u)
            m_TextHeight = 15;
        if (static_cast<unsigned>(m_TextWidth) > 7u)
            m_TextWidth = 6;
    }
    const QString shown = text();
    const QColor background = qui::ColorFromRef(m_BackgroundColor);
    m_NormalBrush = QBrush(background);

    QPainter painter(this);
    painter.setFont(StatusFont(m_TextHeight, m_TextWidth));
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(background);
    painter.setBrush(m_NormalBrush);
    painter.setPen(QPen(Qt::black, 0));
    painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
    painter.setPen(qui::ColorFromRef(m_TextColor));

    const QStringList lines = StatusLines(shown, slotCount);
    // Lines are spaced by the letter height alone: at 15 pixels they start at y = 2, 17 and 32.
    for (qsizetype i = 0; i < lines.size(); ++i)
        DrawStatusLine(painter, QPoint(2, 2 + int(i) * m_TextHeight), lines[i]);
}

void CColorEdit::DrawStatusLine(QPainter& painter, QPoint topLeft, const QString& line)
{
    // The cell stays at least one pixel in size even in a very narrow box. Since clipping to the
    // cell is off, a long line runs on to the widget's edge.
    const QRect cell(topLeft, QSize(std::max(1, width() - topLeft.x()), std::max(1, m_TextHeight)));
    painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, line);
}

void CColorEdit::mouseMoveEvent(QMouseEvent* event)
{
    // Only the first move over the edit starts the timer; later moves find the flag set and do not
    // restart it. Mouse tracking, set in the constructor, delivers moves without a pressed button.
    if (!m_Hover) {
        m_Hover = 1;
        ApplyEditColors();
        update();
        m_HoverTimer.start(m_HoverInterval, this);
    }
    QLineEdit::mouseMoveEvent(event);
}

void CColorEdit::timerEvent(QTimerEvent* event)
{
    // QLineEdit may run timers of its own through this handler, so other ids are passed on.
    if (event->timerId() != m_HoverTimer.timerId()) {
        QLineEdit::timerEvent(event);
        return;
    }
    // Leaving is found by polling the cursor position every m_HoverInterval milliseconds, so hover
    // ends even if the pointer jumps away between two moves.
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
        m_Hover = 0;
        m_HoverTimer.stop();
        ApplyEditColors();
        update();
    }
}

void CColorEdit::changeEvent(QEvent* event)
{
    // ApplyEditColors sets the palette, which sends another change event here. Reacting to
    // EnabledChange alone keeps that from recursing.
    if (event->type() == QEvent::EnabledChange)
        ApplyEditColors();
    QLineEdit::changeEvent(event);
}

void CColorEdit::ColorsChanged() { ApplyEditColors(); }

// The enabled edit paints in the normal or the hover colours; a disabled or
// read-only edit keeps the system colours (its own painting covers them).
void CColorEdit::ApplyEditColors()
{
    QPalette colors = palette();
    const bool hovered = m_Hover != 0;
    colors.setBrush(QPalette::Active, QPalette::Base, hovered ? m_HoverBrush : m_NormalBrush);
    // The inactive group gets the same colours, so the edit looks the same when its window loses
    // activation.
    colors.setBrush(QPalette::Inactive, QPalette::Base, hovered ? m_HoverBrush : m_NormalBrush);
    const QColor textColor = qui::ColorFromRef(hovered ? m_HoverTextColor : m_NormalTextColor);
    colors.setColor(QPalette::Active, QPalette::Text, textColor);
    colors.setColor(QPalette::Inactive, QPalette::Text, textColor);
    setPalette(colors);
}
