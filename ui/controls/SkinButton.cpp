/*
 * Paints a button from optional pictures and keeps its own check state beside the base button's
 * pressed state. SetSkin loads the pictures and shapes the widget from the mask; the input
 * handlers change m_Hovering, m_Pressed and m_Checked, and paintEvent turns these into one look,
 * drawing through DrawBitmap. A radio button reports a check by signal, and the group answers by
 * calling OnRadioUncheck on its other members, which emits nothing, so the exchange ends there.
 */
#include "ui/controls/SkinButton.h"

#include "ui/controls/ColorRef.h"
#include "ui/controls/Edges.h"
#include "ui/controls/ResourceImages.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr uint32_t kMaskTransparent = 0xFFFFFF;  // white lets the background through
constexpr std::size_t kRunChunk = 40;             // the run buffer grows this many at a time

QImage LoadOptional(int id) { return id != 0 ? qui::LoadBitmapResource(id) : QImage(); }

}  // namespace

CSkinButton::CSkinButton(QWidget* parent, unsigned creationStyle)
    : QPushButton(parent), m_TextColor(qui::SysColorRef(qui::SystemColor::ButtonText))
{
    // Without tracking, moves arrive only while a mouse button is held, and hovering could not
    // start.
    setMouseTracking(true);
    PreSubclassWindow(creationStyle);
}

CSkinButton::~CSkinButton() = default;

void CSkinButton::PreSubclassWindow(unsigned creationStyle)
{
    // Both bits must be set: 9 has bit 1 but not bit 2, so it fails here and matches the radio
    // test below. A style with all these bits, such as 11, counts as a check box because this test
    // comes first.
    if ((creationStyle & 3u) == 3u)
        m_Kind = kCheckKind;
    else if ((creationStyle & 9u) == 9u)
        m_Kind = kRadioKind;
    else
        m_Kind = kPushKind;
}

void CSkinButton::SetSkin(int normal, int pressed, int hover, int disabled, int focus, int mask, int drawMode,
                          int border, int focusMargin)
{
    m_Normal = LoadOptional(normal);
    m_PressedBitmap = LoadOptional(pressed);
    m_Hover = LoadOptional(hover);
    // Only the number 0 borrows the normal picture. A number that fails to load leaves a null
    // image, and the disabled button is then filled with the face colour.
    m_Disabled = disabled != 0 ? LoadOptional(disabled) : m_Normal;
    m_Focus = LoadOptional(focus);
    m_Mask = QImage();

    const auto mode = static_cast<int16_t>(drawMode);
    // Out-of-range modes are clamped, not refused: -3 becomes plain, 7 becomes tiled.
    m_DrawMode = mode < 0 ? kDrawPlain : (mode > 1 ? kDrawTiled : mode);
    m_Border = border;
    const auto margin = static_cast<int16_t>(focusMargin);
    m_FocusMargin = margin < 0 ? int16_t(0) : margin;

    // A new skin without a mask is rectangular again.
    m_Region = QRegion();
    clearMask();
    if (mask != 0) {
        m_Mask = LoadOptional(mask);
        if (!m_Mask.isNull()) {
            // A fully white mask gives an empty region; the widget then stays rectangular, but
            // DrawBitmap still uses the mask.
            m_Region = RegionFromMask(m_Mask, kMaskTransparent);
            if (!m_Region.isEmpty())
                setMask(m_Region);
            // Plain mode draws pictures at their own size, so the button takes the size of the
            // mask.
            if (m_DrawMode == kDrawPlain)
                resize(m_Mask.size());
        }
    }
    update();
}

std::vector<QRect> CSkinButton::MaskRuns(const QImage& mask, uint32_t transparent)
{
    std::vector<QRect> runs;
    runs.reserve(kRunChunk);
    // Alpha is cut from the key and from each pixel, so only the colour decides.
    const QRgb key = qui::ColorFromRef(transparent).rgb() & 0xFFFFFFu;
    auto opaque = [&](int x, int y) { return (mask.pixel(x, y) & 0xFFFFFFu) != key; };
    for (int y = mask.height() - 1; y >= 0; --y) {
        int x = 0;
        while (x < mask.width()) {
            if (!opaque(x, y)) {
                ++x;
                continue;
            }
            // A row white, black, black, white, black gives two runs with white as the key: x 1
            // width 2, and x 4 width 1. A run ends at the row's edge at the latest, so none spans
            // two rows.
            const int start = x;
            while (x < mask.width() && opaque(x, y))
                ++x;
            if (runs.size() == runs.capacity())
                runs.reserve(runs.capacity() + kRunChunk);
            runs.emplace_back(start, y, x - start, 1);
        }
    }
    return runs;
}

QRegion CSkinButton::RegionFromMask(const QImage& mask, uint32_t transparent)
{
    QRegion region;
    for (const QRect& run : MaskRuns(mask, transparent))
        region += run;
    return region;
}

// ---- check state -------------------------------------------------------------

void CSkinButton::OnSetCheck(int state)
{
    // A push button ignores the request and stays unchecked. A radio button emits even when it was
    // already checked, which is harmless to the group because the others are then cleared already.
    m_Checked = state != 0 && m_Kind != kPushKind;
    if (m_Checked && m_Kind == kRadioKind)
        emit RadioChecked(this);
    update();
}

void CSkinButton::OnRadioUncheck()
{
    if (m_Checked) {
        m_Checked = false;
        update();
    }
}

void CSkinButton::ToggleByKind()
{
    // A check box flips; a radio button can only be switched on by the user, and goes through
    // OnSetCheck so that its group hears of it.
    if (m_Kind == kCheckKind) {
        m_Checked = !m_Checked;
        update();
    } else if (m_Kind == kRadioKind) {
        OnSetCheck(1);
    }
}

uint32_t CSkinButton::SetTextColor(uint32_t colour)
{
    const uint32_t old = m_TextColor;
    m_TextColor = colour;
    update();
    return old;
}

void CSkinButton::SetToolTipText(const QString& text) { setToolTip(text); }

// ---- input -----------------------------------------------------------------

void CSkinButton::mousePressEvent(QMouseEvent* event)
{
    // Hovering ends with the press, and m_Pressed keeps mouseMoveEvent from starting it again
    // until the release.
    if (event->button() == Qt::LeftButton && m_Hovering)
        m_Hovering = false;
    QPushButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        m_Pressed = true;
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The check changes before the base handler runs, because that handler emits clicked() and
        // its listeners should read the new state. A release outside the button leaves the check
        // alone.
        if (m_Kind != kPushKind && rect().contains(event->position().toPoint()))
            ToggleByKind();
        m_Pressed = false;
    }
    QPushButton::mouseReleaseEvent(event);
}

void CSkinButton::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

// While pressed the base button keeps the pushed look following the cursor;
// otherwise a move starts hovering.
void CSkinButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_Pressed && !m_Hovering) {
        m_Hovering = true;
        update();
    }
    QPushButton::mouseMoveEvent(event);
}

void CSkinButton::leaveEvent(QEvent* event)
{
    m_Hovering = false;
    update();
    QPushButton::leaveEvent(event);
}

void CSkinButton::focusOutEvent(QFocusEvent* event)
{
    // Losing the focus in the middle of a press gives the mouse back and clears m_Pressed;
    // otherwise hovering would stay blocked.
    if (mouseGrabber() == this)
        releaseMouse();
    m_Pressed = false;
    QPushButton::focusOutEvent(event);
}

void CSkinButton::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is left out, or a held space bar would keep flipping a check box.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        ToggleByKind();
    QPushButton::keyPressEvent(event);
}

// ---- painting --------------------------------------------------------------

void CSkinButton::TileBitmap(QPainter& painter, const QImage& bitmap, const QRect& rect)
{
    if (bitmap.isNull())
        return;
    for (int y = rect.top(); y <= rect.bottom(); y += bitmap.height()) {
        for (int x = rect.left(); x <= rect.right(); x += bitmap.width()) {
            // The last column and row are cut to what is left: a 40-pixel tile over a width of 100
            // is drawn at 0, 40 and 80, the last one 20 wide. The + 1 is there because
            // QRect::right() is the last pixel inside.
            const int w = std::min(bitmap.width(), rect.right() + 1 - x);
            const int h = std::min(bitmap.height(), rect.bottom() + 1 - y);
            painter.drawImage(QPoint(x, y), bitmap, QRect(0, 0, w, h));
        }
    }
}

void CSkinButton::DrawBitmap(QPainter& painter, const QImage& bitmap, const QRect& rect)
{
    if (bitmap.isNull())
        return;
    if (m_DrawMode == kDrawTiled) {
        TileBitmap(painter, bitmap, rect);
        return;
    }
    // Plain mode keeps the picture's own size at the top left; whatever it does not cover is left
    // unpainted.
    const QRect target = m_DrawMode == kDrawStretched ? rect : QRect(rect.topLeft(), bitmap.size());
    if (m_Mask.isNull()) {
        painter.drawImage(target, bitmap);
        return;
    }
    // Bitmap XOR, mask AND, bitmap XOR over the pixels already there: where
    // the mask is white the background comes back unchanged, where it is
    // black the bitmap shows. The mask is taken at the bitmap's size.
    const QImage opaqueBitmap = bitmap.convertToFormat(QImage::Format_RGB32);
    // Where the mask is smaller than the bitmap, copy() fills the rest with zero, which is black,
    // so the bitmap shows there.
    const QImage mask = m_Mask.copy(QRect(QPoint(0, 0), bitmap.size())).convertToFormat(QImage::Format_RGB32);
    painter.save();
    // For background D and bitmap B, a white mask pixel gives ((D ^ B) & FF) ^ B = D, a black one
    // (0) ^ B = B. All three draws need the same target, or the two XOR steps would not cancel.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawImage(target, opaqueBitmap);
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    painter.drawImage(target, mask);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawImage(target, opaqueBitmap);
    painter.restore();
}

void CSkinButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect item = rect();
    const int side = m_FocusMargin + 2;
    QRect caption = item.adjusted(side, 0, -side, 0);
    const QColor face = qui::SysColor(qui::SystemColor::ButtonFace);
    const int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    painter.setBackgroundMode(Qt::TransparentMode);

    // The disabled look ends here, so hover, focus and check state have no effect on it.
    if (!isEnabled()) {
        if (!m_Disabled.isNull())
            DrawBitmap(painter, m_Disabled, item);
        else
            painter.fillRect(item, face);
        if (m_Border)
            qui::DrawRaisedEdge(painter, item);
        // The gray text goes last and lies one pixel up and left of the highlight, which stays
        // visible as its lower right rim.
        painter.setPen(qui::SysColor(qui::SystemColor::Highlight3D));
        painter.drawText(caption, flags, text());
        painter.setPen(qui::SysColor(qui::SystemColor::GrayText));
        painter.drawText(caption.translated(-1, -1), flags, text());
        return;
    }

    // The colour from SetTextColor applies only to the raised look; pressed or checked captions
    // use the system's text colour.
    QColor captionColour = qui::SysColor(qui::SystemColor::ButtonText);
    if (isDown() || m_Checked) {
        if (!m_PressedBitmap.isNull())
            DrawBitmap(painter, m_PressedBitmap, item);
        else
            painter.fillRect(item, face);
        caption.translate(1, 1);
        if (m_Border)
            qui::DrawSunkenEdge(painter, item);
    } else {
        // Without a normal picture the hover and focus pictures are not used either. With one,
        // hover wins over focus.
        if (m_Normal.isNull())
            painter.fillRect(item, face);
        else if (m_Hovering && !m_Hover.isNull())
            DrawBitmap(painter, m_Hover, item);
        else if (hasFocus() && !m_Focus.isNull())
            DrawBitmap(painter, m_Focus, item);
        else
            DrawBitmap(painter, m_Normal, item);
        if (m_Border)
            qui::DrawRaisedEdge(painter, item);
        if (hasFocus() && m_FocusMargin > 0) {
            painter.setPen(QPen(captionColour, 0, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            // An outline drawn with drawRect reaches one pixel beyond the rectangle's width, hence
            // the extra -1: with margin 3 and width 50 it runs from x 3 to 46, leaving 3 pixels on
            // both sides.
            painter.drawRect(item.adjusted(m_FocusMargin, m_FocusMargin, -m_FocusMargin - 1, -m_FocusMargin - 1));
        }
        captionColour = qui::ColorFromRef(m_TextColor);
    }
    painter.setPen(captionColour);
    painter.drawText(caption, flags, text());
}

// ---- radio group -------------------------------------------------------------

void CSkinButtonGroup::Add(CSkinButton* button)
{
    // The group does not own its buttons; the QPointer of a destroyed one turns null and OnChecked
    // skips it.
    m_Buttons.emplace_back(button);
    connect(button, &CSkinButton::RadioChecked, this, &CSkinButtonGroup::OnChecked);
}

void CSkinButtonGroup::OnChecked(CSkinButton* checked)
{
    for (const QPointer<CSkinButton>& button : m_Buttons)
        if (button && button != checked)
            button->OnRadioUncheck();
}
