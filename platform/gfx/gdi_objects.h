// GDI objects: pens, brushes, fonts, bitmaps, palettes and regions, their
// logical descriptions, the stock objects, and the class library's wrappers
// (CGdiObject, CPen, CBrush, CFont, CBitmap, CPalette, CRgn). A handle points
// at the object's data; the data lives until DeleteObject (stock objects and
// system-colour brushes are never deleted). Bitmaps and icons of the library's
// own resources are compiled in.
// [gui]
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

class CDC;

enum class GdiKind { Pen, Brush, Font, Bitmap, Palette, Region };

struct GdiObjectData {
    explicit GdiObjectData(GdiKind k) : kind(k) {}
    virtual ~GdiObjectData() = default;
    GdiKind kind;
    bool stock = false;         // stock and system objects ignore DeleteObject
    int selectCount = 0;        // device contexts holding it selected
    bool deletePending = false; // deleted while selected: freed when the last lets go
};
// A device context takes and lets go of an object it selects (deferred deletion).
void RetainSelected(HGDIOBJ object);
void ReleaseSelected(HGDIOBJ object);

// ---- Pens ----
enum PenStyle : int {
    PS_SOLID = 0,
    PS_DASH = 1,
    PS_DOT = 2,
    PS_DASHDOT = 3,
    PS_DASHDOTDOT = 4,
    PS_NULL = 5,
    PS_INSIDEFRAME = 6,
    PS_STYLE_MASK = 0xF,
};

struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth; // x is the width; 0 counts as 1
    COLORREF lopnColor;
};

struct PenData : GdiObjectData {
    PenData() : GdiObjectData(GdiKind::Pen) {}
    LOGPEN pen{};
};

// ---- Brushes ----
enum BrushStyle : UINT {
    BS_SOLID = 0,
    BS_NULL = 1,
    BS_HOLLOW = 1,
    BS_HATCHED = 2,
    BS_PATTERN = 3,
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
};

struct BrushData : GdiObjectData {
    BrushData() : GdiObjectData(GdiKind::Brush) {}
    LOGBRUSH brush{};
    std::shared_ptr<Surface> pattern; // BS_PATTERN: tiled from the surface's top-left
};

// ---- Fonts ----
inline constexpr int LF_FACESIZE = 32;

struct LOGFONTW {
    LONG lfHeight; // < 0: character height in pixels; > 0: cell height; 0: default
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char16_t lfFaceName[LF_FACESIZE];
};
using LOGFONT = LOGFONTW;

enum FontWeight : LONG {
    FW_DONTCARE = 0,
    FW_THIN = 100,
    FW_LIGHT = 300,
    FW_NORMAL = 400,
    FW_MEDIUM = 500,
    FW_SEMIBOLD = 600,
    FW_BOLD = 700,
    FW_HEAVY = 900,
};
enum FontPitchFamily : BYTE {
    DEFAULT_PITCH = 0,
    FIXED_PITCH = 1,
    VARIABLE_PITCH = 2,
    FF_DONTCARE = 0x00,
    FF_ROMAN = 0x10,
    FF_SWISS = 0x20,
    FF_MODERN = 0x30,
    FF_SCRIPT = 0x40,
    FF_DECORATIVE = 0x50,
};
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE ANTIALIASED_QUALITY = 4;

class FontFace; // the FreeType face and size behind a font (text.h)

struct FontData : GdiObjectData {
    FontData() : GdiObjectData(GdiKind::Font) {}
    ~FontData() override;
    LOGFONTW logfont{};
    std::shared_ptr<FontFace> face; // resolved on first use
};

// ---- Bitmaps ----
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

struct BitmapData : GdiObjectData {
    BitmapData() : GdiObjectData(GdiKind::Bitmap) {}
    std::shared_ptr<Surface> surface;
    bool dibSection = false; // its bits were handed out by CreateDIBSection
    CDC* selectedInto = nullptr;
};

// ---- Palettes and regions ----
struct PaletteData : GdiObjectData {
    PaletteData() : GdiObjectData(GdiKind::Palette) {}
    std::vector<COLORREF> entries;
};

// A region is one rectangle (the only regions the system builds).
struct RegionData : GdiObjectData {
    RegionData() : GdiObjectData(GdiKind::Region) {}
    CRect rect;
};
enum RegionKind : int { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
enum RegionCombine : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

// ---- Creation and deletion ----
HPEN CreatePen(int style, int width, COLORREF colour);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF colour);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HFONT CreateFontIndirectW(const LOGFONTW* font);
inline HFONT CreateFontIndirect(const LOGFONTW* font) { return CreateFontIndirectW(font); }
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, const char16_t* face);
// A bitmap of the size and depth (1, 24 or 32; other depths give 32). `bits`,
// when given, holds top-down rows padded to 2 bytes as the platform's call
// takes them.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// A bitmap that matches the device context's depth (32 bits, or 1 bit for a
// memory context that still holds its default monochrome bitmap).
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A device-independent bitmap whose pixels the caller reads and writes
// through *bits: 1, 24 or 32 bits, BI_RGB; the height's sign chooses bottom-up
// (> 0) or top-down (< 0) rows. Null (and *bits null) for any other form.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
int GetRgnBox(HRGN region, RECT* rect);
// The palette of a 256-colour display; the layer's device is 32-bit, so it is
// only kept and never used to map colours.
HPALETTE CreateHalftonePalette(HDC dc);
BOOL DeleteObject(HGDIOBJ object);
// Copies the object's logical description (LOGPEN, LOGBRUSH, LOGFONTW, BITMAP);
// returns the bytes copied, 0 on failure.
int GetObjectW(HGDIOBJ object, int size, void* buffer);
inline int GetObject(HGDIOBJ object, int size, void* buffer) { return GetObjectW(object, size, buffer); }
DWORD GetObjectType(HGDIOBJ object);
inline constexpr DWORD OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_PAL = 5, OBJ_FONT = 6, OBJ_BITMAP = 7, OBJ_REGION = 8;

// Stock objects.
enum StockObject : int {
    WHITE_BRUSH = 0,
    LTGRAY_BRUSH = 1,
    GRAY_BRUSH = 2,
    DKGRAY_BRUSH = 3,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    HOLLOW_BRUSH = 5,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8,
    OEM_FIXED_FONT = 10,
    ANSI_FIXED_FONT = 11,
    ANSI_VAR_FONT = 12,
    SYSTEM_FONT = 13,
    DEVICE_DEFAULT_FONT = 14,
    DEFAULT_PALETTE = 15,
    SYSTEM_FIXED_FONT = 16,
    DEFAULT_GUI_FONT = 17,
};
HGDIOBJ GetStockObject(int which);

// ---- The library's own images (compiled in) ----
// Icons are 32-bit images with straight alpha (top byte 0xFF opaque).
struct IconData {
    std::shared_ptr<Surface> image; // top-down, 0xAARRGGBB
};
// A bitmap resource of the library: 166 (zoom buttons, 24 x 11), 171 and 172
// (browse button up and down, 20 x 20), 182 (missing-image mark, 14 x 16).
// Null for an id the library lacks. The caller deletes it.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCTSTR name);
inline HBITMAP LoadBitmap(HINSTANCE instance, LPCTSTR name) { return LoadBitmapW(instance, name); }
// An icon resource of the library (139 and 141, the title icons) at the size
// asked (0 = natural, 16 x 16), scaled by nearest pixel; shared: never deleted.
// Null for an id the library lacks.
HICON LoadIconW(HINSTANCE instance, LPCTSTR name);
inline HICON LoadIcon(HINSTANCE instance, LPCTSTR name) { return LoadIconW(instance, name); }
BOOL DestroyIcon(HICON icon);

enum ImageType : UINT { IMAGE_BITMAP = 0, IMAGE_ICON = 1, IMAGE_CURSOR = 2 };
enum LoadImageFlags : UINT {
    LR_DEFAULTCOLOR = 0x0,
    LR_MONOCHROME = 0x1,
    LR_LOADFROMFILE = 0x10,
    LR_DEFAULTSIZE = 0x40,
    LR_CREATEDIBSECTION = 0x2000,
    LR_SHARED = 0x8000,
};
// Loads a bitmap or icon of the library's resources, or, with
// LR_LOADFROMFILE, a Windows bitmap file (.bmp: 1, 4, 8, 16, 24 or 32 bits,
// uncompressed or with bit fields) named by `name` (a path, UTF-16, '\' or
// '/'). Null when it
// cannot be read. Files load as 32-bit DIB sections (top byte 0).
HANDLE LoadImageW(HINSTANCE instance, LPCTSTR name, UINT type, int cx, int cy, UINT flags);
inline HANDLE LoadImage(HINSTANCE instance, LPCTSTR name, UINT type, int cx, int cy, UINT flags) {
    return LoadImageW(instance, name, type, cx, cy, flags);
}
// The library's instance handle (resources are looked up in it).
HINSTANCE AfxGetResourceHandle();
HINSTANCE AfxGetInstanceHandle();

// ---- Class-library wrappers ----
class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ m_hObject = nullptr;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    // Deletes the object the wrapper holds (nothing for a stock object).
    BOOL DeleteObject();
    int GetObject(int size, void* buffer) const { return ::GetObjectW(m_hObject, size, buffer); }
    BOOL CreateStockObject(int which);

    // A temporary wrapper of a handle, owned by the layer (the wrapper for
    // one handle is always the same object; it is not deleted by callers).
    static CGdiObject* FromHandle(HGDIOBJ object);
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    BOOL CreatePen(int style, int width, COLORREF colour);
    BOOL CreatePenIndirect(const LOGPEN* pen);
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    int GetLogPen(LOGPEN* pen) const { return GetObject(sizeof(LOGPEN), pen); }
    static CPen* FromHandle(HPEN pen);
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    BOOL CreateSolidBrush(COLORREF colour);
    BOOL CreateBrushIndirect(const LOGBRUSH* brush);
    BOOL CreatePatternBrush(class CBitmap* bitmap);
    BOOL CreateSysColorBrush(int index);
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    int GetLogBrush(LOGBRUSH* brush) const { return GetObject(sizeof(LOGBRUSH), brush); }
    static CBrush* FromHandle(HBRUSH brush);
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONTW* font);
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                    BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                    BYTE pitchAndFamily, const char16_t* face);
    // Height in tenths of a point at 96 dots per inch.
    BOOL CreatePointFont(int pointSize, const char16_t* face, CDC* dc = nullptr);
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    int GetLogFont(LOGFONTW* font) const { return GetObject(sizeof(LOGFONTW), font); }
    static CFont* FromHandle(HFONT font);
};

class CBitmap : public CGdiObject {
public:
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    BOOL LoadBitmap(UINT id);
    BOOL LoadBitmap(LPCTSTR name);
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    int GetBitmap(BITMAP* bitmap) const { return GetObject(sizeof(BITMAP), bitmap); }
    CSize GetBitmapDimension() const;
    // The pixel store behind the bitmap, or null.
    Surface* GetSurface() const;
    static CBitmap* FromHandle(HBITMAP bitmap);
};

class CPalette : public CGdiObject {
public:
    BOOL CreateHalftonePalette(CDC* dc);
    operator HPALETTE() const { return static_cast<HPALETTE>(m_hObject); }
    static CPalette* FromHandle(HPALETTE palette);
};

class CRgn : public CGdiObject {
public:
    BOOL CreateRectRgn(int left, int top, int right, int bottom);
    BOOL CreateRectRgnIndirect(const RECT* rect);
    int GetRgnBox(RECT* rect) const { return ::GetRgnBox(static_cast<HRGN>(m_hObject), rect); }
    // The smallest rectangle holding the combination (regions are rectangles).
    int CombineRgn(CRgn* a, CRgn* b, int mode);
    void SetRectRgn(int left, int top, int right, int bottom);
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
    static CRgn* FromHandle(HRGN region);
};

// The surface behind a bitmap handle, or null.
Surface* SurfaceOf(HBITMAP bitmap);
