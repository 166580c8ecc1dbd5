/*
 * Paints a push button from a pair of icons or bitmaps, state colours and a caption, and lets a
 * click toggle a check, open a menu or open a link. Setters store a look and ask for a repaint,
 * reporting the outcome as a result code. Index 0 of a pair is the image for the pressed or
 * hovered button, index 1 the one for the button at rest. paintEvent first samples the pressed,
 * focused and disabled states into members, then calls the Paint helpers in order from background
 * to text; they rely on those members and on the caption rectangle that placing the image has cut
 * down.
 */
#include "ui/controls/StyledButton.h"

#include "ui/controls/ColorRef.h"
#include "ui/controls/Edges.h"
#include "ui/controls/HoverTracking.h"
#include "ui/controls/ResourceImages.h"

#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>
#include <QUrl>

#include <algorithm>

namespace {

constexpr qsizetype kMaxLinkLength = 259;

QImage ScaledIcon(const QImage& image, int width, int height)
{
    // A width or height of 0 means the icon keeps its own size, which is how SetIcon calls this.
    if (image.isNull() || width <= 0 || height <= 0)
        return image;
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Alpha is left out, so a key colour matches whatever the pixel's opacity.
bool SameRgb(QRgb a, QRgb b) { return (a & 0xFFFFFFu) == (b & 0xFFFFFFu); }

// The bitmap as drawn: pixels whose mask bit is set let the background through.
QImage Masked(const QImage& bitmap, const QImage& mask)
{
    QImage out = bitmap.convertToFormat(QImage::Format_ARGB32);
    if (mask.isNull())
        return out;
    // The mask is read at the bitmap's coordinates and so must be at least as large; MakeMask
    // creates it at the same size.
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (mask.pixelIndex(x, y))
                out.setPixel(x, y, qRgba(0, 0, 0, 0));
    return out;
}

}  // namespace

CStyledButton::CStyledButton(QWidget* parent, unsigned creationStyle) : QPushButton(parent)
{
    SetPressOffset(0, false);
    ResetColours(false);
    m_Link.clear();
    setMouseTracking(true);
    PreSubclassWindow(creationStyle);
    // Connected first, so the button's own click handling runs before the
    // parent hears of the click.
    connect(this, &QAbstractButton::clicked, this, &CStyledButton::OnClicked);
}

CStyledButton::~CStyledButton()
{
    // Deleting the menu here also takes it off this widget's list of children, so the base
    // destructor does not delete it again.
    ReleaseImages();
    delete m_Menu;
}

void CStyledButton::PreSubclassWindow(unsigned creationStyle)
{
    // The low four bits are the type. Bit 2 alone makes a check box, whatever the other bits are,
    // so both 2 and 3 give one.
    m_ButtonType = creationStyle & 0xFu;
    if (creationStyle & 2u)
        m_CheckBox = true;
    // Being the default button is kept as a flag and not as a type, so SetButtonStyle can switch
    // it later without touching m_ButtonType.
    if (m_ButtonType == kDefaultPushButton) {
        m_DefaultButton = true;
        m_ButtonType = kPushButton;
    }
}

void CStyledButton::Repaint(bool repaint)
{
    if (repaint)
        update();
}

// ---- images --------------------------------------------------------------

void CStyledButton::ReleaseImages()
{
    // Both pairs go together: each image setter starts here, so icons and bitmaps are never held
    // at the same time.
    m_Icons = {};
    m_Bitmaps = {};
}

int CStyledButton::SetIcon(int inIconId, int outIconId) { return SetIconSized(inIconId, 0, 0, outIconId, 0, 0); }

int CStyledButton::SetIconSized(int inIconId, int inWidth, int inHeight, int outIconId, int outWidth,
                                int outHeight)
{
    const QImage in = ScaledIcon(qui::LoadIconResource(inIconId), inWidth, inHeight);
    // These three values are choices, not resource numbers: the resting image is then derived from
    // the first one or left out.
    if (outIconId == kGrayOfIn || outIconId == kDimOfIn || outIconId == kNoImage)
        return SetIconHandles(in, outIconId);
    const QImage out = ScaledIcon(qui::LoadIconResource(outIconId), outWidth, outHeight);
    // One unreadable image fails the whole call, and the images shown before are dropped as well.
    if (out.isNull()) {
        ReleaseImages();
        update();
        return kImageUnreadable;
    }
    return SetIconHandles(in, out);
}

int CStyledButton::SetIconHandles(const QImage& in, const QImage& out)
{
    ReleaseImages();
    if (in.isNull()) {
        update();
        return kImageUnreadable;
    }
    // An empty second entry is valid; ChosenImage then uses the first for every state.
    m_Icons[0] = {in.convertToFormat(QImage::Format_ARGB32), {}, in.width(), in.height(), 0};
    if (!out.isNull())
        m_Icons[1] = {out.convertToFormat(QImage::Format_ARGB32), {}, out.width(), out.height(), 0};
    update();
    return kDone;
}

int CStyledButton::SetIconHandles(const QImage& in, int outChoice)
{
    // A null image goes on to the other overload, which clears the old images and returns the
    // error, so no variant is made from nothing.
    if (in.isNull())
        return SetIconHandles(in, QImage());
    // Icon variants keep black pixels and the icon's own transparency.
    const QRgb black = qRgb(0, 0, 0);
    if (outChoice == kGrayOfIn)
        return SetIconHandles(in, MakeGrayImage(in, &black));
    if (outChoice == kDimOfIn)
        return SetIconHandles(in, MakeDimImage(in, &black));
    return SetIconHandles(in, QImage());
}

int CStyledButton::SetBitmapIds(int inId, uint32_t inTransparent, int outId, uint32_t outTransparent)
{
    const QImage in = qui::LoadBitmapResource(inId);
    // Same split as for icons: a reserved value selects a derived variant, any other number must
    // load.
    if (outId == kGrayOfIn || outId == kDimOfIn || outId == kNoImage)
        return SetBitmapHandles(in, inTransparent, outId);
    const QImage out = qui::LoadBitmapResource(outId);
    if (out.isNull()) {
        ReleaseImages();
        update();
        return kImageUnreadable;
    }
    return SetBitmapHandles(in, inTransparent, out, outTransparent);
}

int CStyledButton::SetBitmapHandles(const QImage& in, uint32_t inTransparent, const QImage& out,
                                    uint32_t outTransparent)
{
    ReleaseImages();
    if (in.isNull()) {
        update();
        return kImageUnreadable;
    }
    auto build = [](const QImage& source, uint32_t transparent) {
        Image image{source.convertToFormat(QImage::Format_ARGB32), {}, source.width(), source.height(),
                    transparent};
        // The mask is made from the stored ARGB copy because MakeMask also blackens the key pixels
        // in it; the caller's image stays as it was.
        image.mask = MakeMask(image.image, transparent);
        return image;
    };
    m_Bitmaps[0] = build(in, inTransparent);
    if (!out.isNull())
        m_Bitmaps[1] = build(out, outTransparent);
    // If either mask is missing, neither bitmap is kept, so a half-built pair is never painted.
    if (m_Bitmaps[0].mask.isNull() || (!out.isNull() && m_Bitmaps[1].mask.isNull())) {
        ReleaseImages();
        update();
        return kMaskFailed;
    }
    update();
    return kDone;
}

int CStyledButton::SetBitmapHandles(const QImage& in, uint32_t inTransparent, int outChoice)
{
    if (in.isNull())
        return SetBitmapHandles(in, inTransparent, QImage(), 0);
    // A gray or dim variant keeps the in bitmap's transparent pixels and uses
    // its transparent colour.
    const QRgb keep = qui::ColorFromRef(inTransparent).rgb();
    if (outChoice == kGrayOfIn)
        return SetBitmapHandles(in, inTransparent, MakeGrayImage(in, &keep), inTransparent);
    if (outChoice == kDimOfIn)
        return SetBitmapHandles(in, inTransparent, MakeDimImage(in, &keep), inTransparent);
    return SetBitmapHandles(in, inTransparent, QImage(), 0);
}

QImage CStyledButton::MakeGrayImage(const QImage& source, const QRgb* keep)
{
    QImage out = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, y);
            if (keep && SameRgb(p, *keep))
                continue;
            // 0.299 R + 0.587 G + 0.114 B, truncated; in thousandths so that
            // white stays 255 (the sum of the three factors is not exact in
            // floating point).
            const int gray = (299 * qRed(p) + 587 * qGreen(p) + 114 * qBlue(p)) / 1000;
            // Pure red gives 299 * 255 / 1000 = 76 after truncation, white exactly 255. Alpha is
            // carried over so that soft edges stay soft.
            out.setPixel(x, y, qRgba(gray, gray, gray, qAlpha(p)));
        }
    }
    return out;
}

uint32_t CStyledButton::DimColour(uint32_t colour, double factor)
{
    // Written as a negated range so that NaN fails it too; such a factor, like 0, returns the
    // colour unchanged.
    if (!(factor > 0.0 && factor <= 1.0))
        return colour;
    // The factor is the share taken away, and the result is truncated: at 0.25 a channel of 200
    // becomes 150 and 255 becomes 191; at 1.0 all become 0.
    auto dim = [factor](uint32_t channel) { return uint32_t(double(channel) - double(channel) * factor); };
    return dim(colour & 0xFFu) | (dim((colour >> 8) & 0xFFu) << 8) | (dim((colour >> 16) & 0xFFu) << 16);
}

QImage CStyledButton::MakeDimImage(const QImage& source, const QRgb* keep)
{
    QImage out = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, y);
            if (keep && SameRgb(p, *keep))
                continue;
            // The trip through the 24-bit colour value loses alpha, so it is taken from the source
            // pixel again below.
            const uint32_t dimmed = DimColour(qui::RefFromColor(QColor(p)), 0.25);
            const QColor c = qui::ColorFromRef(dimmed);
            out.setPixel(x, y, qRgba(c.red(), c.green(), c.blue(), qAlpha(p)));
        }
    }
    return out;
}

QImage CStyledButton::MakeMask(QImage& source, uint32_t transparent)
{
    if (source.isNull())
        return {};
    const QRgb key = qui::ColorFromRef(transparent).rgb();
    QImage mask(source.size(), QImage::Format_Mono);
    if (mask.isNull())
        return {};
    // A new QImage holds undefined pixels, and the loop only sets bits, so the zeros must be
    // written first.
    mask.fill(0);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            if (SameRgb(source.pixel(x, y), key)) {
                mask.setPixel(x, y, 1);
                // Key pixels turn black but keep their alpha here; it is Masked that makes them
                // transparent, from the mask bit.
                source.setPixel(x, y, qRgba(0, 0, 0, qAlpha(source.pixel(x, y))));
            }
        }
    }
    return mask;
}

int CStyledButton::FitToImage(bool repaint)
{
    // Icons come first if there are any. The margins go to zero because the button is now exactly
    // as large as the image.
    const Image& image = !m_Icons[0].image.isNull() ? m_Icons[0] : m_Bitmaps[0];
    resize(image.width, image.height);
    m_MarginX = 0;
    m_MarginY = 0;
    Repaint(repaint);
    return kDone;
}

// ---- look settings -------------------------------------------------------

int CStyledButton::SetAlign(uint8_t alignment, bool repaint)
{
    // Value 3 is accepted and has no case in PlaceImage: the image stays at the top left and the
    // caption keeps the whole button, so the text is drawn over it.
    if (alignment > 3)
        return kBadAlignment;
    m_Align = alignment;
    Repaint(repaint);
    return kDone;
}

int CStyledButton::SetPressOffset(int style, bool repaint)
{
    // Style 0 moves the pressed content one pixel right and down, style 1 two pixels straight
    // down. Any other style leaves the offsets as they are.
    if (style == 0) {
        m_PressOffsetX = 1;
        m_PressOffsetY = 1;
    } else if (style == 1) {
        m_PressOffsetX = 0;
        m_PressOffsetY = 2;
    } else {
        return kBadPressStyle;
    }
    Repaint(repaint);
    return kDone;
}

int CStyledButton::SetChecked(bool checked, bool repaint)
{
    // On a button that is not a check box the call changes nothing and still reports success.
    if (m_CheckBox) {
        m_Checked = checked;
        Repaint(repaint);
    }
    return kDone;
}

void CStyledButton::SetCheck(int state)
{
    // States 1 and 2 both count as checked, any other as unchecked; the repaint is left to the
    // update() below.
    SetChecked(state == 1 || state == 2, false);
    update();
}

void CStyledButton::SetButtonStyle(unsigned style)
{
    m_DefaultButton = (style & 0xFu) == kDefaultPushButton;
    update();
}

int CStyledButton::ResetColours(bool repaint)
{
    const uint32_t face = qui::SysColorRef(qui::SystemColor::ButtonFace);
    const uint32_t text = qui::SysColorRef(qui::SystemColor::ButtonText);
    // This overwrites colours given by SetStateColour or ShiftStateColour. Since event() calls it
    // when the palette changes, a caller who wants its own colours must set them again after that.
    m_Colours = {face, text, face, text, face, text};
    Repaint(repaint);
    return kDone;
}

int CStyledButton::SetLink(const QString& link)
{
    // A longer link is cut without an error.
    m_Link = link.left(kMaxLinkLength);
    return kDone;
}

int CStyledButton::SetFlatLook(bool flat, bool repaint)
{
    m_Flat = flat;
    // LeaveHover does nothing on a button that is not flat, so a hover still on at this point
    // would never end.
    if (!flat)
        m_Hovered = false;
    Repaint(repaint);
    return kDone;
}

int CStyledButton::SetStateColour(int index, uint32_t colour, bool repaint)
{
    if (index < 0 || index >= int(m_Colours.size()))
        return kBadColourIndex;
    // The top byte is cut off, so a stored colour is always 24 bits.
    m_Colours[std::size_t(index)] = colour & 0xFFFFFFu;
    Repaint(repaint);
    return kDone;
}

int CStyledButton::GetStateColour(int index, uint32_t* colour) const
{
    if (index < 0 || index >= int(m_Colours.size()))
        return kBadColourIndex;
    // A null pointer is allowed; the call then only tells whether the index is valid.
    if (colour)
        *colour = m_Colours[std::size_t(index)];
    return kDone;
}

int CStyledButton::ShiftStateColour(int index, int shade, bool repaint)
{
    if (index < 0 || index >= int(m_Colours.size()))
        return kBadColourIndex;
    if (shade < -255 || shade > 255)
        return kBadShadeOrNoBackground;
    uint32_t& colour = m_Colours[std::size_t(index)];
    const int r = int(colour & 0xFFu), g = int((colour >> 8) & 0xFFu), b = int((colour >> 16) & 0xFFu);
    // The shade is cut so that no channel leaves 0..255; all three move alike.
    if (shade > 0)
        shade = std::min(shade, 255 - std::max({r, g, b}));
    else
        shade = std::max(shade, -std::min({r, g, b}));
    // With channels 200, 100, 50 a shade of 80 is cut to 55 and gives 255, 155, 105; a shade of
    // -80 is cut to -50 and gives 150, 50, 0. Moving all three alike keeps the differences between
    // them, and no channel can carry into its neighbour.
    colour = uint32_t(r + shade) | (uint32_t(g + shade) << 8) | (uint32_t(b + shade) << 16);
    Repaint(repaint);
    return kDone;
}

int CStyledButton::SetTrackInactive(bool track)
{
    m_TrackInactive = track;
    return kDone;
}

int CStyledButton::SetHoverCursor(int cursorId)
{
    if (cursorId == 0) {
        unsetCursor();
        m_HasCursor = false;
        return kDone;
    }
    const QImage picture = qui::LoadCursorResource(cursorId);
    // An unreadable picture leaves the present cursor in place.
    if (picture.isNull())
        return kImageUnreadable;
    setCursor(QCursor(QPixmap::fromImage(picture)));
    m_HasCursor = true;
    return kDone;
}

int CStyledButton::SetBorderShown(bool shown, bool repaint)
{
    m_ShowBorder = shown;
    Repaint(repaint);
    return kDone;
}

int CStyledButton::SetFlatFocusShown(bool shown, bool repaint)
{
    m_FlatFocusShown = shown;
    Repaint(repaint);
    return kDone;
}

// ---- tooltip ---------------------------------------------------------------

// The tooltip exists only once a text was given.
void CStyledButton::EnsureTooltip() { m_TipCreated = true; }

int CStyledButton::SetTipText(const QString& text, bool activate)
{
    // An empty text does not create a tooltip, but once one exists it replaces the old text.
    if (text.isEmpty() && !m_TipCreated)
        return kDone;
    EnsureTooltip();
    m_TipText = text;
    return EnableTip(activate);
}

int CStyledButton::SetTipFromResource(int stringId, bool activate)
{
    const QString text = qui::LoadStringResource(stringId);
    // A missing string keeps the tooltip as it was.
    if (!text.isEmpty())
        SetTipText(text, activate);
    return kDone;
}

int CStyledButton::EnableTip(bool enable)
{
    if (!m_TipCreated)
        return kDone;
    m_TipActive = enable;
    // Switching off clears only the widget's tooltip. m_TipText is kept, so switching on again
    // needs no new text.
    setToolTip(enable ? m_TipText : QString());
    return kDone;
}

int CStyledButton::UseBalloonTip()
{
    m_TooltipStyle |= 0x40u;
    return kDone;
}

// ---- transparent look -------------------------------------------------------

int CStyledButton::SetTransparentLook(bool repaint)
{
    m_Transparent = true;
    // An earlier capture is dropped, so CaptureBackground has to follow this call before saved
    // pixels are painted.
    m_SavedBackground = QImage();
    Repaint(repaint);
    return kDone;
}

int CStyledButton::CaptureBackground(const QImage* parentPixels)
{
    // The transparent look must be on first; otherwise the capture is refused.
    if (!m_Transparent || parentPixels == nullptr)
        return kBadShadeOrNoBackground;
    // geometry() is in the parent's coordinates, so the image must start at the parent's top left
    // corner. The copy does not follow the button: after a move or resize it has to be captured
    // anew.
    m_SavedBackground = parentPixels->copy(geometry());
    return kDone;
}

// Without a captured background nothing is painted, so the parent's own
// pixels show through.
void CStyledButton::PaintSavedBackground(QPainter& painter)
{
    if (!m_SavedBackground.isNull())
        painter.drawImage(QPoint(0, 0), m_SavedBackground);
}

// ---- menu ----------------------------------------------------------------

int CStyledButton::SetPopupMenu(QMenu* menu)
{
    // The button owns the menu and deletes the one it replaces; without this test, setting the
    // same menu twice would delete it and keep the dead pointer. Passing the window flags keeps it
    // a popup, since setParent without them would turn it into an embedded child.
    if (m_Menu != menu) {
        delete m_Menu;
        m_Menu = menu;
        if (menu)
            menu->setParent(this, menu->windowFlags());
    }
    return kDone;
}

int CStyledButton::SetPopupMenuCallback(MenuCallback callback, qintptr parameter)
{
    m_MenuCallback = std::move(callback);
    m_MenuCallbackParameter = parameter;
    return kDone;
}

// ---- click and input -------------------------------------------------------

void CStyledButton::OnClicked()
{
    setFocus(Qt::MouseFocusReason);
    // Check box, menu and link exclude each other in this order: a check box never opens its menu,
    // and a link opens only when there is neither.
    if (m_CheckBox) {
        m_Checked = !m_Checked;
        // repaint() draws at once, so the new state is visible before other click listeners start
        // their work.
        repaint();
        return;
    }
    if (m_Menu) {
        // exec() blocks until the menu closes. The flag is painted first so that the button looks
        // pressed all that time, and the callback runs before each showing, when it can still
        // change the entries.
        m_MenuShowing = true;
        repaint();
        if (m_MenuCallback)
            m_MenuCallback(m_Menu, m_MenuCallbackParameter);
        QPointer<QAction> chosen = m_Menu->exec(mapToGlobal(QPoint(0, height())));
        m_MenuShowing = false;
        repaint();
        // The command is queued so that it is emitted after the click handling has returned. The
        // action could be deleted before then, so it is held by QPointer and tested again on
        // delivery.
        if (chosen)
            QMetaObject::invokeMethod(
                this, [this, chosen] { if (chosen) emit MenuCommand(chosen); }, Qt::QueuedConnection);
        return;
    }
    if (!m_Link.isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(m_Link, QDir::currentPath(), QUrl::AssumeLocalFile));
}

void CStyledButton::mouseMoveEvent(QMouseEvent* event)
{
    QPushButton::mouseMoveEvent(event);
    if (!m_Flat)
        return;
    // A left-button drag that began elsewhere must not light up the button, while a button already
    // hovered goes on to the test below, so dragging off it ends the hover.
    if ((event->buttons() & Qt::LeftButton) && !m_Hovered)
        return;
    if (qui::HoverMayStart(*this, event->position(), m_TrackInactive)) {
        if (!m_Hovered) {
            m_Hovered = true;
            update();
        }
    } else {
        LeaveHover();
    }
}

void CStyledButton::LeaveHover()
{
    if (m_Flat && m_Hovered) {
        m_Hovered = false;
        update();
    }
}

// A double click is a second press, not a double click.
void CStyledButton::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

bool CStyledButton::event(QEvent* event)
{
    if (qui::EndsHover(*this, *event))
        LeaveHover();
    // A change of the system colours drops the saved background and the
    // colours follow the new system colours.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        m_SavedBackground = QImage();
        ResetColours(true);
    }
    return QPushButton::event(event);
}


// ---- painting --------------------------------------------------------------

CStyledButton::Placement CStyledButton::PlaceImage(const QRect& item, QSize image, bool hasCaption,
                                                   uint8_t alignment, QPoint margin, bool shift,
                                                   QPoint pressOffset)
{
    const int w = image.width();
    const int h = image.height();
    Placement placed{QRect(item.topLeft(), image), item};
    // Halves the free space: a 16-pixel image in a width of 100 starts at 42. A larger image gives
    // a negative offset and sticks out on both sides.
    const int centredX = item.x() + (item.width() - w) / 2;
    const int centredY = item.y() + (item.height() - h) / 2;
    switch (alignment) {
    // Image on the left: with a width of 16 and a margin of 4 it starts at x 4 and the caption at
    // x 20. Without a caption the margin is ignored and the image is centred.
    case 0:
        if (hasCaption) {
            placed.image.moveLeft(item.x() + margin.x());
            placed.caption.setLeft(placed.caption.left() + w + margin.x());
        } else {
            placed.image.moveLeft(centredX);
        }
        placed.image.moveTop(centredY);
        break;
    case 1:
        placed.image.moveLeft(centredX);
        if (hasCaption) {
            placed.image.moveTop(item.y() + margin.y());
            placed.caption.setTop(placed.caption.top() + h);
        } else {
            placed.image.moveTop(centredY);
        }
        break;
    // Image on the right: in a width of 100, with image width 16 and margin 4, the caption covers
    // x 4..79 and the image starts at 80. The - 1 is needed because setRight() takes the last
    // pixel inside.
    case 2:
        if (hasCaption) {
            placed.caption.setLeft(item.x() + margin.x());
            placed.caption.setRight(item.x() + item.width() - w - margin.x() - 1);
            placed.image.moveLeft(item.x() + item.width() - w - margin.x());
            placed.image.moveTop(centredY);
        } else {
            placed.image.moveLeft(centredX);
        }
        break;
    default:
        break;
    }
    // Only the image moves here; PaintText applies the same offset to the caption, so the two stay
    // together.
    if (shift)
        placed.image.translate(pressOffset);
    return placed;
}

int CStyledButton::ChosenImage(const std::array<Image, 2>& images) const
{
    if (images[1].image.isNull())
        return 0;
    // A check box does not react to hovering here, so its image shows nothing but the check or a
    // press.
    if (m_CheckBox)
        return m_Pressed ? 0 : 1;
    return (m_Pressed || m_Hovered) ? 0 : 1;
}

QImage CStyledButton::DisabledLook(const QImage& image) const
{
    // The style reads palette and direction from the option, so the grayed image matches this
    // widget.
    QStyleOption option;
    option.initFrom(this);
    return style()->generatedIconPixmap(QIcon::Disabled, QPixmap::fromImage(image), &option).toImage();
}

void CStyledButton::paintEvent(QPaintEvent*)
{
    // A checked box counts as pressed for as long as it is checked, a menu button while its menu
    // is open. The three members must be set before any helper runs.
    m_Pressed = m_CheckBox ? (isDown() || m_Checked) : (isDown() || m_MenuShowing);
    m_Focused = hasFocus();
    m_Disabled = !isEnabled();

    QPainter painter(this);
    const QRect item = rect();
    // PaintBackground may shrink the frame to make room for the black outline, and the border
    // follows it inwards. Images and caption use the full item, so they do not jump when the focus
    // changes.
    QRect frame = item;
    if (m_Transparent)
        PaintSavedBackground(painter);
    else
        PaintBackground(painter, frame);
    PaintBorder(painter, frame);

    // Starts as the whole button; placing an image cuts away the part the image needs, and the
    // text is centred in the rest.
    QRect caption = item;
    if (!m_Icons[0].image.isNull())
        PaintIcon(painter, item, caption);
    if (!m_Bitmaps[0].image.isNull())
        PaintBitmap(painter, item, caption);
    if (!text().isEmpty())
        PaintText(painter, caption);

    // A flat button shows the dotted frame only when SetFlatFocusShown allows it.
    if (m_Focused && (!m_Flat || m_FlatFocusShown)) {
        painter.setPen(QPen(qui::SysColor(qui::SystemColor::ButtonText), 0, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(item.adjusted(3, 3, -4, -4));
    }
}

void CStyledButton::PaintBackground(QPainter& painter, QRect& rect)
{
    if (!m_Flat && (m_Focused || m_DefaultButton)) {
        painter.setPen(QPen(Qt::black, 0));
        painter.setBrush(Qt::NoBrush);
        // The far sides are pulled in by one because drawRect would otherwise put them outside the
        // widget. The fill below then starts inside the outline.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        rect.adjust(1, 1, -1, -1);
    }
    // Hovered or pressed wins over focused, and focused over the resting colour. PaintText ranks
    // the states the same way, so text and background always belong to the same state.
    uint32_t fill = m_Colours[kBackgroundOut];
    if (m_Hovered || m_Pressed)
        fill = m_Colours[kBackgroundIn];
    else if (m_Focused)
        fill = m_Colours[kBackgroundFocus];
    painter.fillRect(rect, qui::ColorFromRef(fill));
}

void CStyledButton::PaintBorder(QPainter& painter, const QRect& rect)
{
    using qui::SysColor;
    using qui::SystemColor;
    // A pressed normal button gets an even line in the shadow colour, a pressed flat one a sunken
    // line if borders are shown.
    if (m_Pressed) {
        if (!m_Flat) {
            qui::Draw3dRect(painter, rect, SysColor(SystemColor::Shadow), SysColor(SystemColor::Shadow));
        } else if (m_ShowBorder) {
            qui::Draw3dRect(painter, rect, SysColor(SystemColor::Shadow), SysColor(SystemColor::Highlight3D));
        }
        return;
    }
    if (!m_Flat) {
        // Unpressed, a normal button has its raised edge at all times, a flat one only a thin line
        // while hovered.
        qui::DrawRaisedEdge(painter, rect);
    } else if (m_Hovered && m_ShowBorder) {
        qui::Draw3dRect(painter, rect, SysColor(SystemColor::Highlight3D), SysColor(SystemColor::Shadow));
    }
}

void CStyledButton::PaintIcon(QPainter& painter, const QRect& item, QRect& caption)
{
    // A check box is not shifted below, because it counts as pressed while checked and its content
    // would stay displaced.
    const Image& icon = m_Icons[std::size_t(ChosenImage(m_Icons))];
    const Placement placed = PlaceImage(item, QSize(icon.width, icon.height), !text().isEmpty(), m_Align,
                                        QPoint(m_MarginX, m_MarginY), m_Pressed && !m_CheckBox,
                                        QPoint(m_PressOffsetX, m_PressOffsetY));
    caption = placed.caption;
    painter.drawImage(placed.image.topLeft(), m_Disabled ? DisabledLook(icon.image) : icon.image);
}

void CStyledButton::PaintBitmap(QPainter& painter, const QRect& item, QRect& caption)
{
    const Image& bitmap = m_Bitmaps[std::size_t(ChosenImage(m_Bitmaps))];
    const Placement placed = PlaceImage(item, QSize(bitmap.width, bitmap.height), !text().isEmpty(), m_Align,
                                        QPoint(m_MarginX, m_MarginY), m_Pressed && !m_CheckBox,
                                        QPoint(m_PressOffsetX, m_PressOffsetY));
    caption = placed.caption;
    QImage drawn = Masked(bitmap.image, bitmap.mask);
    // The bitmap is laid on white before it is grayed, so its transparent parts become a light
    // rectangle and the background no longer shows through. end() finishes the drawing before the
    // image is read.
    if (m_Disabled && m_ShowDisabledGrayed) {
        QImage onWhite(drawn.size(), QImage::Format_ARGB32);
        onWhite.fill(Qt::white);
        QPainter compose(&onWhite);
        compose.drawImage(QPoint(0, 0), drawn);
        compose.end();
        drawn = DisabledLook(onWhite);
    }
    painter.drawImage(placed.image.topLeft(), drawn);
}

void CStyledButton::PaintText(QPainter& painter, const QRect& caption)
{
    QRect r = caption;
    if (m_Pressed && !m_CheckBox)
        r.translate(m_PressOffsetX, m_PressOffsetY);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
    painter.setBackgroundMode(Qt::TransparentMode);
    // Disabled text keeps the pressed offset but ignores the state colours.
    if (m_Disabled) {
        qui::DrawDisabledText(painter, r, flags, text());
        return;
    }
    uint32_t colour = m_Colours[kTextOut];
    if (m_Hovered || m_Pressed)
        colour = m_Colours[kTextIn];
    else if (m_Focused)
        colour = m_Colours[kTextFocus];
    painter.setPen(qui::ColorFromRef(colour));
    painter.drawText(r, flags, text());
}
