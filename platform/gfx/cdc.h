// CDC: a device context that draws into a Surface (a memory context's
// selected bitmap, or a window's backing store during painting). It keeps the
// selected pen, brush, font, bitmap and palette, the text and background
// colours, background mode, text alignment, current position, viewport and
// window origins (device = logical - window origin + viewport origin) and a
// clip rectangle in device coordinates. Every drawing call is clipped to the
// clip rectangle and the surface and is exact integer work (see raster.h).
// CPaintDC and CClientDC, the contexts of windows, are declared in cwnd.h.
// [gui]
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/gfx/gdi_objects.h"

class CWnd;

// Raster operations of BitBlt and PatBlt.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD NOTSRCERASE = 0x001100A6;
inline constexpr DWORD MERGEPAINT = 0x00BB0226;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Text alignment (SetTextAlign).
inline constexpr UINT TA_NOUPDATECP = 0;
inline constexpr UINT TA_UPDATECP = 1;
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_RIGHT = 2;
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;

// ExtTextOut options.
inline constexpr UINT ETO_OPAQUE = 0x2;
inline constexpr UINT ETO_CLIPPED = 0x4;

// DrawText formats.
inline constexpr UINT DT_TOP = 0x0;
inline constexpr UINT DT_LEFT = 0x0;
inline constexpr UINT DT_CENTER = 0x1;
inline constexpr UINT DT_RIGHT = 0x2;
inline constexpr UINT DT_VCENTER = 0x4;
inline constexpr UINT DT_BOTTOM = 0x8;
inline constexpr UINT DT_WORDBREAK = 0x10;
inline constexpr UINT DT_SINGLELINE = 0x20;
inline constexpr UINT DT_EXPANDTABS = 0x40;
inline constexpr UINT DT_NOCLIP = 0x100;
inline constexpr UINT DT_CALCRECT = 0x400;
inline constexpr UINT DT_NOPREFIX = 0x800;
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;

// GetDeviceCaps indices and the answers of the layer's 32-bit device.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int RC_PALETTE = 0x0100;

// Map modes (only MM_TEXT is drawn; the others are kept and reported).
inline constexpr int MM_TEXT = 1;

// Alpha blending (AlphaBlend).
inline constexpr BYTE AC_SRC_OVER = 0x00;
inline constexpr BYTE AC_SRC_ALPHA = 0x01;
struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
};

// Polygon fill modes.
inline constexpr int ALTERNATE = 1;
inline constexpr int WINDING = 2;

// Icon drawing (DrawIconEx).
inline constexpr UINT DI_MASK = 0x1;
inline constexpr UINT DI_IMAGE = 0x2;
inline constexpr UINT DI_NORMAL = 0x3;

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    char16_t tmFirstChar;
    char16_t tmLastChar;
    char16_t tmDefaultChar;
    char16_t tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
using TEXTMETRIC = TEXTMETRICW;

class CDC {
public:
    // A context with no surface; CreateCompatibleDC gives it a 1 x 1
    // monochrome bitmap as a memory context does.
    CDC();
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr; // this context, once created (or attached to a surface)
    HDC m_hAttribDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    static CDC* FromHandle(HDC dc) { return dc; }

    // A memory context (its first bitmap is a 1 x 1 monochrome one).
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();
    // Draws straight into a surface the caller owns (the window layer's
    // backing stores, a test's pixels); device (0, 0) is the surface's (0, 0).
    void AttachSurface(Surface* surface);
    Surface* GetSurface() const { return surface_; }

    // Selection. Each returns the object it replaced (as the layer's shared
    // wrapper of that handle), or null on failure.
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    CBitmap* SelectObject(CBitmap* bitmap);
    int SelectObject(CRgn* region); // SelectClipRgn
    CGdiObject* SelectObject(CGdiObject* object);
    HGDIOBJ SelectObject(HGDIOBJ object);
    CGdiObject* SelectStockObject(int which);
    CPalette* SelectPalette(CPalette* palette, BOOL forceBackground);
    UINT RealizePalette();
    CPen* GetCurrentPen() const;
    CBrush* GetCurrentBrush() const;
    CFont* GetCurrentFont() const;
    CBitmap* GetCurrentBitmap() const;
    HPEN CurrentPen() const { return pen_; }
    HBRUSH CurrentBrush() const { return brush_; }
    HFONT CurrentFont() const { return font_; }
    HBITMAP CurrentBitmap() const { return bitmap_; }

    // Attributes.
    COLORREF SetTextColor(COLORREF colour);
    COLORREF GetTextColor() const { return textColour_; }
    COLORREF SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const { return bkColour_; }
    int SetBkMode(int mode);
    int GetBkMode() const { return bkMode_; }
    UINT SetTextAlign(UINT flags);
    UINT GetTextAlign() const { return textAlign_; }
    int SetPolyFillMode(int mode);
    int GetPolyFillMode() const { return fillMode_; }
    int SetMapMode(int mode);
    int GetMapMode() const { return mapMode_; }
    int GetDeviceCaps(int index) const;

    // Coordinates.
    CPoint SetViewportOrg(int x, int y);
    CPoint SetViewportOrg(POINT p) { return SetViewportOrg(p.x, p.y); }
    CPoint OffsetViewportOrg(int dx, int dy);
    CPoint GetViewportOrg() const { return viewport_; }
    CPoint SetWindowOrg(int x, int y);
    CPoint SetWindowOrg(POINT p) { return SetWindowOrg(p.x, p.y); }
    CPoint OffsetWindowOrg(int dx, int dy);
    CPoint GetWindowOrg() const { return windowOrg_; }
    void LPtoDP(POINT* points, int count = 1) const;
    void LPtoDP(RECT* rect) const;
    void DPtoLP(POINT* points, int count = 1) const;
    void DPtoLP(RECT* rect) const;

    // Clipping. Regions are rectangles in device coordinates.
    int GetClipBox(RECT* rect) const; // logical; NULLREGION when nothing is visible
    BOOL PtVisible(int x, int y) const;
    BOOL PtVisible(POINT p) const { return PtVisible(p.x, p.y); }
    BOOL RectVisible(const RECT* rect) const;
    int IntersectClipRect(int left, int top, int right, int bottom); // logical
    int IntersectClipRect(const RECT* rect) {
        return IntersectClipRect(rect->left, rect->top, rect->right, rect->bottom);
    }
    // Excluding a rectangle keeps the rectangle's complement only when that is
    // a rectangle (it cuts one side off); otherwise the clipping is unchanged.
    int ExcludeClipRect(int left, int top, int right, int bottom);
    int ExcludeClipRect(const RECT* rect) { return ExcludeClipRect(rect->left, rect->top, rect->right, rect->bottom); }
    int SelectClipRgn(CRgn* region);           // null: no clipping
    int SelectClipRgn(CRgn* region, int mode); // RGN_AND / RGN_COPY
    int OffsetClipRgn(int dx, int dy);
    // The clip rectangle in device coordinates, or nothing when unclipped.
    std::optional<CRect> GetClipRegionRect() const { return clip_; }

    // Saved states (SaveDC returns the level; RestoreDC(-1) the last one).
    int SaveDC();
    BOOL RestoreDC(int saved);

    // Lines and shapes (pen for outlines, brush for interiors).
    CPoint MoveTo(int x, int y);
    CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    BOOL LineTo(int x, int y); // the end point is not drawn
    BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
    CPoint GetCurrentPosition() const { return position_; }
    BOOL Polyline(const POINT* points, int count);
    BOOL PolylineTo(const POINT* points, int count);
    BOOL Polygon(const POINT* points, int count);
    BOOL Rectangle(int left, int top, int right, int bottom);
    BOOL Rectangle(const RECT* r) { return Rectangle(r->left, r->top, r->right, r->bottom); }
    BOOL Ellipse(int left, int top, int right, int bottom);
    BOOL Ellipse(const RECT* r) { return Ellipse(r->left, r->top, r->right, r->bottom); }
    BOOL RoundRect(int left, int top, int right, int bottom, int width, int height);
    BOOL RoundRect(const RECT* r, POINT corner) {
        return RoundRect(r->left, r->top, r->right, r->bottom, corner.x, corner.y);
    }
    COLORREF SetPixel(int x, int y, COLORREF colour);
    COLORREF SetPixel(POINT p, COLORREF colour) { return SetPixel(p.x, p.y, colour); }
    BOOL SetPixelV(int x, int y, COLORREF colour) {
        SetPixel(x, y, colour);
        return TRUE;
    }
    COLORREF GetPixel(int x, int y) const;
    COLORREF GetPixel(POINT p) const { return GetPixel(p.x, p.y); }

    // Fills (right and bottom edges excluded).
    void FillRect(const RECT* rect, CBrush* brush);
    void FillRect(const RECT* rect, HBRUSH brush);
    void FillSolidRect(const RECT* rect, COLORREF colour); // sets the background colour
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF colour);
    void FrameRect(const RECT* rect, CBrush* brush);
    void FrameRect(const RECT* rect, HBRUSH brush);
    void InvertRect(const RECT* rect);
    void Draw3dRect(const RECT* rect, COLORREF topLeft, COLORREF bottomRight);
    void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
    BOOL DrawFocusRect(const RECT* rect);
    BOOL PatBlt(int x, int y, int width, int height, DWORD rop);

    // Block transfers between contexts (source rectangles are clipped to the
    // source surface, destinations to the clip rectangle).
    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop);
    BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw, int sh, DWORD rop);
    // Source over destination with the source's alpha (premultiplied, as the
    // platform's call wants, when AC_SRC_ALPHA) and a constant alpha.
    BOOL AlphaBlend(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw, int sh,
                    BLENDFUNCTION blend);
    // Source pixels of `transparent` colour are left out.
    BOOL TransparentBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw, int sh,
                        UINT transparent);
    // Icons (straight alpha) at their size or scaled to cx x cy (0: natural).
    BOOL DrawIcon(int x, int y, HICON icon);
    BOOL DrawIcon(POINT p, HICON icon) { return DrawIcon(p.x, p.y, icon); }
    BOOL DrawIconEx(int x, int y, HICON icon, int cx, int cy, UINT flags = DI_NORMAL);

    // Text in the selected font and text colour; an opaque background mode
    // (or ETO_OPAQUE) fills the text's cell with the background colour first.
    BOOL TextOut(int x, int y, std::u16string_view text);
    BOOL TextOut(int x, int y, const char16_t* text, int count) {
        return TextOut(x, y, std::u16string_view(text, count < 0 ? 0 : static_cast<std::size_t>(count)));
    }
    BOOL TextOut(int x, int y, const CString& text) { return TextOut(x, y, text.View()); }
    BOOL TextOut(int x, int y, const char16_t* text) { return TextOut(x, y, std::u16string_view(text ? text : u"")); }
    BOOL ExtTextOut(int x, int y, UINT options, const RECT* rect, std::u16string_view text, const int* dx = nullptr);
    BOOL ExtTextOut(int x, int y, UINT options, const RECT* rect, const CString& text, const int* dx = nullptr) {
        return ExtTextOut(x, y, options, rect, text.View(), dx);
    }
    BOOL ExtTextOut(int x, int y, UINT options, const RECT* rect, const char16_t* text, const int* dx = nullptr) {
        return ExtTextOut(x, y, options, rect, std::u16string_view(text ? text : u""), dx);
    }
    // Lays text out in the rectangle by the DT_ format; returns the height of
    // the text drawn (DT_CALCRECT: only measures and sets the rectangle).
    int DrawText(std::u16string_view text, RECT* rect, UINT format);
    int DrawText(const CString& text, RECT* rect, UINT format) { return DrawText(text.View(), rect, format); }
    int DrawText(const char16_t* text, RECT* rect, UINT format) {
        return DrawText(std::u16string_view(text ? text : u""), rect, format);
    }
    int DrawText(const char16_t* text, int count, RECT* rect, UINT format);
    CSize GetTextExtent(std::u16string_view text) const;
    CSize GetTextExtent(const CString& text) const { return GetTextExtent(text.View()); }
    CSize GetTextExtent(const char16_t* text) const { return GetTextExtent(std::u16string_view(text ? text : u"")); }
    CSize GetTextExtent(const char16_t* text, int count) const {
        return GetTextExtent(std::u16string_view(text, count < 0 ? 0 : static_cast<std::size_t>(count)));
    }
    CSize GetOutputTextExtent(std::u16string_view text) const { return GetTextExtent(text); }
    BOOL GetTextMetrics(TEXTMETRICW* metrics) const;
    int GetTextFace(int count, char16_t* face) const;

private:
    friend class CPaintDC;
    friend class CClientDC;
    friend class CWindowDC;

    struct SavedState;

    Surface* Target() const { return surface_; }
    // The clip rectangle in device coordinates, surface bounds included.
    CRect DeviceClip() const;
    CPoint ToDevice(int x, int y) const {
        return CPoint(x - windowOrg_.x + viewport_.x, y - windowOrg_.y + viewport_.y);
    }
    void SelectBitmapHandle(HBITMAP bitmap);

    Surface* surface_ = nullptr;
    HBITMAP defaultBitmap_ = nullptr; // the 1 x 1 monochrome bitmap of a memory context
    HBITMAP bitmap_ = nullptr;
    HPEN pen_ = nullptr;
    HBRUSH brush_ = nullptr;
    HFONT font_ = nullptr;
    HPALETTE palette_ = nullptr;
    COLORREF textColour_ = RGB(0, 0, 0);
    COLORREF bkColour_ = RGB(255, 255, 255);
    int bkMode_ = OPAQUE;
    UINT textAlign_ = TA_LEFT | TA_TOP;
    int fillMode_ = ALTERNATE;
    int mapMode_ = MM_TEXT;
    CPoint viewport_;
    CPoint windowOrg_;
    CPoint position_;
    std::optional<CRect> clip_;
    std::vector<std::unique_ptr<SavedState>> saved_;
    bool memoryDc_ = false;
};

// The HDC forms of the calls the system makes on handles.
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);
int GetClipBox(HDC dc, RECT* rect);
// 1 and the region's rectangle when the context clips, 0 when it does not.
int GetClipRgn(HDC dc, HRGN region);
int SelectClipRgn(HDC dc, HRGN region);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
HDC CreateCompatibleDC(HDC dc); // delete with DeleteDC
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags);
BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size);
int DrawTextW(HDC dc, const char16_t* text, int count, RECT* rect, UINT format);
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);
UINT SetTextAlign(HDC dc, UINT flags);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
