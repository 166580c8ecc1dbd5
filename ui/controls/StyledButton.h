#pragma once
// An owner-painted push button: its own background, border, image and
// caption; a hover look when flat; optional check-box behaviour; a click can
// open a pop-up menu or a link.
//
// Creation styles follow the push-button styles: the low four bits are the
// button type; bit 1 (2) makes a check box; type 1 is the default push button.
// Results of the setters: 0 done, else the number each one names.
#include <QImage>
#include <QPushButton>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QMenu;

class CStyledButton : public QPushButton {
    Q_OBJECT
public:
    // Creation styles.
    static constexpr unsigned kPushButton = 0;
    static constexpr unsigned kDefaultPushButton = 1;
    static constexpr unsigned kCheckBoxStyle = 2;
    // Out-image choices besides an image of its own.
    static constexpr int kNoImage = 0;
    static constexpr int kGrayOfIn = -2;
    static constexpr int kDimOfIn = -3;
    // Colour indexes.
    enum ColourIndex { kBackgroundIn = 0, kTextIn, kBackgroundOut, kTextOut, kBackgroundFocus, kTextFocus };
    // Results.
    static constexpr int kDone = 0;
    static constexpr int kImageUnreadable = 1;
    static constexpr int kMaskFailed = 2;
    static constexpr int kBadColourIndex = 3;
    static constexpr int kBadAlignment = 4;
    static constexpr int kBadShadeOrNoBackground = 5;
    static constexpr int kBadPressStyle = 6;

    explicit CStyledButton(QWidget* parent = nullptr, unsigned creationStyle = kPushButton);
    ~CStyledButton() override;

    // ---- used by the pages
    int SetIcon(int inIconId, int outIconId);
    int SetIconSized(int inIconId, int inWidth, int inHeight, int outIconId, int outWidth, int outHeight);
    int SetIconHandles(const QImage& in, const QImage& out);
    int SetIconHandles(const QImage& in, int outChoice);
    int SetAlign(uint8_t alignment, bool repaint = true);
    int SetPressOffset(int style, bool repaint = true);
    int SetChecked(bool checked, bool repaint = true);
    bool IsChecked() const { return m_Checked; }
    int ResetColours(bool repaint = true);
    int SetLink(const QString& link);  // empty clears

    // ---- complete but not called by the system
    int SetBitmapIds(int inId, uint32_t inTransparent, int outId, uint32_t outTransparent);
    int SetBitmapHandles(const QImage& in, uint32_t inTransparent, const QImage& out, uint32_t outTransparent);
    int SetBitmapHandles(const QImage& in, uint32_t inTransparent, int outChoice);
    int SetFlatLook(bool flat, bool repaint = true);
    int SetStateColour(int index, uint32_t colour, bool repaint = true);
    int GetStateColour(int index, uint32_t* colour) const;
    int ShiftStateColour(int index, int shade, bool repaint = true);
    int SetTrackInactive(bool track);
    int SetHoverCursor(int cursorId);  // 0 clears
    int SetBorderShown(bool shown, bool repaint = true);
    int SetFlatFocusShown(bool shown, bool repaint = true);
    int SetTipText(const QString& text, bool activate = true);
    int SetTipFromResource(int stringId, bool activate = true);
    int EnableTip(bool enable);
    int UseBalloonTip();
    bool IsDefaultButton() const { return m_DefaultButton; }
    int SetTransparentLook(bool repaint = true);
    int CaptureBackground(const QImage* parentPixels);
    int SetPopupMenu(QMenu* menu);  // null removes it
    using MenuCallback = std::function<void(QMenu* menu, qintptr parameter)>;
    int SetPopupMenuCallback(MenuCallback callback, qintptr parameter);
    int FitToImage(bool repaint = true);

    // The check messages: states 1 and 2 check, others clear.
    void SetCheck(int state);
    int GetCheck() const { return m_Checked ? 1 : 0; }
    // The style message: records whether the button is the default one.
    void SetButtonStyle(unsigned style);

    bool IsHovered() const { return m_Hovered; }
    bool IsTipCreated() const { return m_TipCreated; }
    const QString& Link() const { return m_Link; }

    // Image placement inside the item rectangle; the caption rectangle is
    // narrowed where the image takes room.
    struct Placement {
        QRect image;
        QRect caption;
    };
    static Placement PlaceImage(const QRect& item, QSize image, bool hasCaption, uint8_t alignment,
                                QPoint margin, bool shift, QPoint pressOffset);
    static QImage MakeGrayImage(const QImage& source, const QRgb* keep = nullptr);
    static QImage MakeDimImage(const QImage& source, const QRgb* keep = nullptr);
    static uint32_t DimColour(uint32_t colour, double factor);
    // A one-bit mask of the image's size, set where the transparent colour
    // is; those pixels are blacked in the source.
    static QImage MakeMask(QImage& source, uint32_t transparent);

signals:
    // A command chosen from the pop-up menu.
    void MenuCommand(QAction* action);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

    virtual void PaintBackground(QPainter& painter, QRect& rect);
    virtual void PaintBorder(QPainter& painter, const QRect& rect);
    virtual void PaintIcon(QPainter& painter, const QRect& item, QRect& caption);
    virtual void PaintBitmap(QPainter& painter, const QRect& item, QRect& caption);
    virtual void PaintText(QPainter& painter, const QRect& caption);

private:
    struct Image {
        QImage image;
        QImage mask;  // bitmaps only: set where the background shows
        int width = 0;
        int height = 0;
        uint32_t transparent = 0;
    };
    void PreSubclassWindow(unsigned creationStyle);
    void OnClicked();
    void ReleaseImages();
    void LeaveHover();
    void PaintSavedBackground(QPainter& painter);
    void EnsureTooltip();
    int ChosenImage(const std::array<Image, 2>& images) const;
    QImage DisabledLook(const QImage& image) const;
    void Repaint(bool repaint);

    bool m_ShowDisabledGrayed = true;
    int m_MarginX = 3;
    int m_MarginY = 3;
    int m_PressOffsetX = 1;
    int m_PressOffsetY = 1;
    bool m_Flat = true;
    bool m_Hovered = false;
    bool m_Transparent = false;
    bool m_Pressed = false;
    bool m_Focused = false;
    bool m_Disabled = false;
    bool m_DefaultButton = false;
    bool m_CheckBox = false;
    uint8_t m_Align = 0;
    bool m_ShowBorder = true;
    bool m_FlatFocusShown = false;
    std::array<uint32_t, 6> m_Colours{};
    bool m_MenuShowing = false;
    QMenu* m_Menu = nullptr;
    bool m_HasCursor = false;
    bool m_TipCreated = false;
    bool m_TipActive = false;
    QString m_TipText;
    QImage m_SavedBackground;
    bool m_TrackInactive = true;
    bool m_Checked = false;
    unsigned m_ButtonType = 15;
    unsigned m_TooltipStyle = 0;
    QString m_Link;
    std::array<Image, 2> m_Icons;
    std::array<Image, 2> m_Bitmaps;
    MenuCallback m_MenuCallback;
    qintptr m_MenuCallbackParameter = 0;
};
