/*
 * Creates, describes and frees pens, brushes, fonts, bitmaps, regions and palettes, each a heap
 * record whose pointer serves as the handle. Three fields of the record steer its life: stock
 * objects outlast DeleteObject, selectCount counts the selections in force, and deletePending
 * postpones a deletion until the last of them ends. The wrapper classes own the handle they hold
 * and delete it in their destructor, and their creating methods drop the old object before
 * attaching a new one. FromHandle lends cached wrappers that do not own. Stock objects and lent
 * wrappers stay until the layer's unload step for GDI objects.
 */
#include "platform/gfx/gdi_objects.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include "platform/classlib/cstring.h"
#include "platform/gfx/colours.h"
#include "platform/gfx/lifetime.h"
#include "platform/gfx/text.h"

FontData::~FontData() = default;

namespace {

// The flag decides whether GetObjectW later gives out the address of the pixels. The caller owns
// the result and ends it with DeleteObject.
HBITMAP MakeBitmap(std::shared_ptr<Surface> surface, bool dib) {
    auto* b = new BitmapData();
    b->surface = std::move(surface);
    b->dibSection = dib;
    return b;
}

} // namespace

// Reached only when no selection is left: from DeleteObject at once, or from ReleaseSelected for a
// deletion that was postponed.
static void FreeObject(HGDIOBJ object) { delete object; }

// Each call needs one matching ReleaseSelected, or a later DeleteObject never frees the object.
void RetainSelected(HGDIOBJ object) {
    if (object)
        ++object->selectCount;
}

// May free the object, so the caller must not use the handle afterwards unless it knows of another
// holder. An object selected twice and then deleted goes from 2 to 1 and is freed at 0.
void ReleaseSelected(HGDIOBJ object) {
    if (!object)
        return;
    if (object->selectCount > 0)
        --object->selectCount;
    if (object->selectCount == 0 && object->deletePending)
        FreeObject(object);
}

HPEN CreatePen(int style, int width, COLORREF colour) {
    LOGPEN p{static_cast<UINT>(style), POINT{width, 0}, colour};
    return CreatePenIndirect(&p);
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen)
        return nullptr;
    auto* p = new PenData();
    p->pen = *pen;
    // Negative widths are stored as 0, so GetObjectW reports 0 for them as well.
    if (p->pen.lopnWidth.x < 0)
        p->pen.lopnWidth.x = 0;
    return p;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    // Keeps the low 24 bits, the three colour bytes, and drops whatever flags the top byte
    // carries.
    LOGBRUSH b{BS_SOLID, colour & 0xFFFFFF, 0};
    return CreateBrushIndirect(&b);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush)
        return nullptr;
    auto* b = new BrushData();
    b->brush = *brush;
    // The stored style itself is changed, so GetObjectW answers BS_SOLID for a brush asked for as
    // hatched.
    if (b->brush.lbStyle == BS_HATCHED)
        b->brush.lbStyle = BS_SOLID; // drawn solid
    return b;
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    if (!bitmap || !bitmap->surface)
        return nullptr;
    auto* b = new BrushData();
    b->brush = LOGBRUSH{BS_PATTERN, 0, 0};
    // The brush gets a Surface of its own, so the bitmap may be deleted while the brush lives on.
    b->pattern = std::make_shared<Surface>(*bitmap->surface);
    return b;
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font)
        return nullptr;
    auto* f = new FontData();
    f->logfont = *font;
    // Ends the name even when the caller's array has no terminator; a name filling the whole array
    // loses its last character.
    f->logfont.lfFaceName[LF_FACESIZE - 1] = 0;
    return f;
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, const char16_t* face) {
    // Zeroed first: the loop below copies at most LF_FACESIZE - 1 characters and no terminator, so
    // the zero after the name comes from here. A null face leaves the name empty.
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    // Only the low byte survives in this and the following casts, so a flag of 256 would become 0.
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face) {
        for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i)
            lf.lfFaceName[i] = face[i];
    }
    return CreateFontIndirectW(&lf);
}

HBITMAP CreateBitmap(int width, int height, UINT /*planes*/, UINT bitsPerPixel, const void* bits) {
    // The product is taken in 64 bits so that it cannot overflow before the test. The limit is
    // 2^28 pixels: 16384 x 16384 just passes, one more column does not.
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > (1LL << 28))
        return nullptr;
    // Depths other than 1 and 24 are stored as 32 bits. The caller's pixels are copied only where
    // the depth asked for equals the depth stored, as no conversion is done here.
    int bpp = bitsPerPixel == 1 ? 1 : (bitsPerPixel == 24 ? 24 : 32);
    auto surface = std::make_shared<Surface>(width, height, bpp, false);
    if (bits) {
        // The platform's rows are padded to 2 bytes.
        std::size_t rowBytes = ((static_cast<std::size_t>(width) * bitsPerPixel + 15) / 16) * 2;
        const auto* src = static_cast<const std::uint8_t*>(bits);
        // The caller's rows and the surface's may be padded differently, so each row is addressed
        // by its own stride and only the shorter length is copied. Three pixels at 24 bits take 9
        // bytes: (72 + 15) / 16 = 5, times 2 gives 10 bytes a row in the source.
        std::size_t copy = std::min(rowBytes, surface->Stride());
        if (bitsPerPixel == static_cast<UINT>(bpp)) {
            for (int y = 0; y < height; ++y)
                std::memcpy(surface->RowBytes(y), src + rowBytes * static_cast<std::size_t>(y), copy);
        }
    }
    return MakeBitmap(std::move(surface), false);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    // Cleared before the first check, so every refusal leaves the caller with a null pointer.
    if (bits)
        *bits = nullptr;
    if (!info || section || usage != DIB_RGB_COLORS)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < 40 || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1)
        return nullptr;
    if (h.biCompression != BI_RGB)
        return nullptr;
    if (h.biBitCount != 1 && h.biBitCount != 24 && h.biBitCount != 32)
        return nullptr;
    // Widened before the sign is turned, because the lowest 32-bit value has no positive
    // counterpart. The size test that follows then keeps the height small enough for the cast back
    // to int.
    long long height = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    if (static_cast<long long>(h.biWidth) * height > (1LL << 28))
        return nullptr;
    // In a DIB a positive height means rows stored from the bottom up; the last argument passes
    // that on to the surface.
    auto surface = std::make_shared<Surface>(h.biWidth, static_cast<int>(height), h.biBitCount, h.biHeight > 0);
    HBITMAP b = MakeBitmap(std::move(surface), true);
    // The address points into the surface, which the bitmap holds: the caller draws through it but
    // must neither free it nor use it after the bitmap is gone.
    if (bits)
        *bits = b->surface->Bits();
    return b;
}

// A region is a single rectangle. Normalising swaps reversed edges, so (10, 0, 2, 5) is kept as
// (2, 0, 10, 5).
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto* r = new RegionData();
    r->rect = CRect(left, top, right, bottom);
    r->rect.NormalizeRect();
    return r;
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

// The rectangle is written for an empty region too; only the answer tells the two cases apart.
int GetRgnBox(HRGN region, RECT* rect) {
    if (!region || !rect)
        return RGN_ERROR;
    *rect = region->rect;
    return region->rect.IsRectEmpty() ? NULLREGION : SIMPLEREGION;
}

// Makes 216 entries with blue changing fastest, so a colour sits at r * 36 + g * 6 + b. Steps 1,
// 2, 3 give entry 51, RGB(51, 102, 153).
HPALETTE CreateHalftonePalette(HDC) {
    auto* p = new PaletteData();
    // The 6 x 6 x 6 colour cube of a halftone palette.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p->entries.push_back(RGB(r * 51, g * 51, b * 51));
    return p;
}

// TRUE does not mean the memory is gone: a stock object is left alone, and a selected one waits
// for its last ReleaseSelected. The caller should give up the handle in either case.
BOOL DeleteObject(HGDIOBJ object) {
    if (!object)
        return FALSE;
    if (object->stock)
        return TRUE;
    if (object->selectCount > 0) {
        object->deletePending = true;
        return TRUE;
    }
    FreeObject(object);
    return TRUE;
}

int GetObjectW(HGDIOBJ object, int size, void* buffer) {
    if (!object)
        return 0;
    // Without a buffer it answers the size needed. A buffer that is too small gets nothing and the
    // answer is 0, so a structure is never filled in part.
    auto copy = [&](const void* data, int bytes) {
        if (!buffer)
            return bytes;
        if (size < bytes)
            return 0;
        std::memcpy(buffer, data, static_cast<std::size_t>(bytes));
        return bytes;
    };
    switch (object->kind) {
    case GdiKind::Pen: return copy(&static_cast<PenData*>(object)->pen, sizeof(LOGPEN));
    case GdiKind::Brush: return copy(&static_cast<BrushData*>(object)->brush, sizeof(LOGBRUSH));
    case GdiKind::Font: return copy(&static_cast<FontData*>(object)->logfont, sizeof(LOGFONTW));
    case GdiKind::Bitmap: {
        auto* b = static_cast<BitmapData*>(object);
        BITMAP bm{};
        bm.bmWidth = b->surface->Width();
        bm.bmHeight = b->surface->Height();
        bm.bmWidthBytes = static_cast<LONG>(b->surface->Stride());
        bm.bmPlanes = 1;
        bm.bmBitsPixel = static_cast<WORD>(b->surface->BitsPerPixel());
        // Only a DIB section shows its pixels; for other bitmaps the field stays null.
        bm.bmBits = b->dibSection ? b->surface->Bits() : nullptr;
        return copy(&bm, sizeof(BITMAP));
    }
    // A palette answers its number of entries, not the entries themselves: 216 for the halftone
    // palette.
    case GdiKind::Palette: {
        WORD count = static_cast<WORD>(static_cast<PaletteData*>(object)->entries.size());
        return copy(&count, sizeof(WORD));
    }
    default: return 0;
    }
}

DWORD GetObjectType(HGDIOBJ object) {
    if (!object)
        return 0;
    switch (object->kind) {
    case GdiKind::Pen: return OBJ_PEN;
    case GdiKind::Brush: return OBJ_BRUSH;
    case GdiKind::Font: return OBJ_FONT;
    case GdiKind::Bitmap: return OBJ_BITMAP;
    case GdiKind::Palette: return OBJ_PAL;
    case GdiKind::Region: return OBJ_REGION;
    }
    return 0;
}

// Each object is made at its first request and then shared, so repeated calls give the same handle
// until the layer unloads.
HGDIOBJ GetStockObject(int which) {
    static HGDIOBJ stock[DEFAULT_GUI_FONT + 1] = {};
    if (which < 0 || which > DEFAULT_GUI_FONT)
        return nullptr;
    if (stock[which])
        return stock[which];
    static bool registered = false;
    if (!registered) {
        registered = true;
        AtLayerUnload(UnloadPhase::GdiObjects, [] {
            // Deletes directly, since ::DeleteObject leaves stock objects alone. Clearing the
            // slots and the flag lets a later call make the objects and register this step anew.
            for (HGDIOBJ& o : stock) {
                delete o;
                o = nullptr;
            }
            registered = false;
        });
    }
    HGDIOBJ made = nullptr;
    switch (which) {
    case WHITE_BRUSH: made = CreateSolidBrush(RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: made = CreateSolidBrush(RGB(192, 192, 192)); break;
    case GRAY_BRUSH: made = CreateSolidBrush(RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: made = CreateSolidBrush(RGB(64, 64, 64)); break;
    case BLACK_BRUSH: made = CreateSolidBrush(RGB(0, 0, 0)); break;
    case NULL_BRUSH: {
        LOGBRUSH b{BS_NULL, 0, 0};
        made = CreateBrushIndirect(&b);
        break;
    }
    case WHITE_PEN: made = CreatePen(PS_SOLID, 1, RGB(255, 255, 255)); break;
    case BLACK_PEN: made = CreatePen(PS_SOLID, 1, RGB(0, 0, 0)); break;
    case NULL_PEN: made = CreatePen(PS_NULL, 0, 0); break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
        // A negative height asks for the character height in pixels, not the cell height: 13
        // pixels are about 10 points at 96 dots per inch, and the 11 below about 8.
        made = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, FIXED_PITCH | FF_MODERN, u"Courier New");
        break;
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case DEFAULT_GUI_FONT:
        made = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, VARIABLE_PITCH | FF_SWISS, u"MS Sans Serif");
        break;
    case DEFAULT_PALETTE: {
        auto* p = new PaletteData();
        p->entries = {RGB(0, 0, 0), RGB(255, 255, 255)};
        made = p;
        break;
    }
    // Numbers within the range that name no object here give null, and nothing is cached for them.
    default: return nullptr;
    }
    // Marked before the handle is given out, so that no DeleteObject by a caller, or by a
    // wrapper's destructor, can free the shared object.
    made->stock = true;
    stock[which] = made;
    return made;
}

// ---- Wrappers ----

CGdiObject::~CGdiObject() { DeleteObject(); }

// Takes ownership but does not delete a handle already held, which is why the creating methods
// call DeleteObject first. A null handle is refused and changes nothing.
BOOL CGdiObject::Attach(HGDIOBJ object) {
    if (!object)
        return FALSE;
    m_hObject = object;
    return TRUE;
}

// Hands ownership to the caller; the wrapper's destructor then has nothing to delete.
HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ o = m_hObject;
    m_hObject = nullptr;
    return o;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject)
        return FALSE;
    // Detaching first leaves the wrapper empty before the object goes, so a second call or the
    // destructor does not delete it again.
    return ::DeleteObject(Detach());
}

BOOL CGdiObject::CreateStockObject(int which) { return Attach(GetStockObject(which)); }

// Chooses by the kind stored in the object, so the wrapper returned has the class that fits the
// handle.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
    if (!object)
        return nullptr;
    switch (object->kind) {
    case GdiKind::Pen: return CPen::FromHandle(static_cast<HPEN>(object));
    case GdiKind::Brush: return CBrush::FromHandle(static_cast<HBRUSH>(object));
    case GdiKind::Font: return CFont::FromHandle(static_cast<HFONT>(object));
    case GdiKind::Bitmap: return CBitmap::FromHandle(static_cast<HBITMAP>(object));
    case GdiKind::Palette: return CPalette::FromHandle(static_cast<HPALETTE>(object));
    case GdiKind::Region: return CRgn::FromHandle(static_cast<HRGN>(object));
    }
    return nullptr;
}

namespace {
// Temporary wrappers never delete their object: they let go of it first.
template <class Wrapper>
struct Borrowed : Wrapper {
    // Runs before the destructor of CGdiObject, which would otherwise delete the object still
    // held.
    ~Borrowed() override { this->m_hObject = nullptr; }
};
// Each wrapper class has its own map, keyed by handle. The caller gets a pointer it must not
// delete, and the same handle yields the same wrapper until the layer unloads.
template <class Wrapper>
Wrapper* Borrow(HGDIOBJ object) {
    if (!object)
        return nullptr;
    // Kept until the layer unloads: objects destroyed at exit may still select.
    using Map = std::map<HGDIOBJ, std::unique_ptr<Borrowed<Wrapper>>>;
    static Map* wrappers = nullptr;
    if (!wrappers) {
        wrappers = new Map();
        AtLayerUnload(UnloadPhase::GdiObjects, [] {
            delete wrappers;
            wrappers = nullptr;
        });
    }
    auto& slot = (*wrappers)[object];
    if (!slot)
        slot = std::make_unique<Borrowed<Wrapper>>();
    // Set on every call, not just for a new slot: the wrapper may have been emptied by Detach or
    // DeleteObject since, and a new object may have the address of a freed one.
    slot->m_hObject = object;
    return slot.get();
}
} // namespace

// The old pen is given up before the new one is made, so a failed creation leaves the wrapper
// empty and answers FALSE. The other creating methods follow the same order.
BOOL CPen::CreatePen(int style, int width, COLORREF colour) {
    DeleteObject();
    return Attach(::CreatePen(style, width, colour));
}
BOOL CPen::CreatePenIndirect(const LOGPEN* pen) {
    DeleteObject();
    return Attach(::CreatePenIndirect(pen));
}
CPen* CPen::FromHandle(HPEN pen) { return Borrow<CPen>(pen); }

BOOL CBrush::CreateSolidBrush(COLORREF colour) {
    DeleteObject();
    return Attach(::CreateSolidBrush(colour));
}
BOOL CBrush::CreateBrushIndirect(const LOGBRUSH* brush) {
    DeleteObject();
    return Attach(::CreateBrushIndirect(brush));
}
BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
    DeleteObject();
    // A null bitmap answers FALSE, but the former brush has already been dropped.
    return bitmap ? Attach(::CreatePatternBrush(*bitmap)) : FALSE;
}
BOOL CBrush::CreateSysColorBrush(int index) {
    DeleteObject();
    return Attach(::GetSysColorBrush(index));
}
CBrush* CBrush::FromHandle(HBRUSH brush) { return Borrow<CBrush>(brush); }

BOOL CFont::CreateFontIndirect(const LOGFONTW* font) {
    DeleteObject();
    return Attach(::CreateFontIndirectW(font));
}
BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                       BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                       BYTE pitchAndFamily, const char16_t* face) {
    DeleteObject();
    return Attach(::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                outPrecision, clipPrecision, quality, pitchAndFamily, face));
}
BOOL CFont::CreatePointFont(int pointSize, const char16_t* face, CDC*) {
    // Tenths of a point at 96 dots per inch: pixels = points * 96 / 72.
    int pixels = -((pointSize * 96 + 360) / 720);
    // The 360 added above is half of 720, so the division rounds to the nearest pixel: a size of
    // 80 (8 points) gives 8040 / 720 = 11, passed as -11.
    return CreateFont(pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
}
CFont* CFont::FromHandle(HFONT font) { return Borrow<CFont>(font); }

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    DeleteObject();
    return Attach(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
}
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    DeleteObject();
    return Attach(::CreateCompatibleBitmap(dc, width, height));
}
BOOL CBitmap::LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCE(id)); }
BOOL CBitmap::LoadBitmap(LPCTSTR name) {
    DeleteObject();
    return Attach(::LoadBitmapW(AfxGetResourceHandle(), name));
}
// Answers the size of the surface in pixels, or a default CSize when no bitmap is attached.
CSize CBitmap::GetBitmapDimension() const {
    Surface* s = GetSurface();
    return s ? CSize(s->Width(), s->Height()) : CSize();
}
Surface* CBitmap::GetSurface() const { return SurfaceOf(static_cast<HBITMAP>(m_hObject)); }
CBitmap* CBitmap::FromHandle(HBITMAP bitmap) { return Borrow<CBitmap>(bitmap); }

BOOL CPalette::CreateHalftonePalette(CDC* dc) {
    DeleteObject();
    return Attach(::CreateHalftonePalette(dc));
}
CPalette* CPalette::FromHandle(HPALETTE palette) { return Borrow<CPalette>(palette); }

BOOL CRgn::CreateRectRgn(int left, int top, int right, int bottom) {
    DeleteObject();
    return Attach(::CreateRectRgn(left, top, right, bottom));
}
BOOL CRgn::CreateRectRgnIndirect(const RECT* rect) {
    DeleteObject();
    return Attach(::CreateRectRgnIndirect(rect));
}
int CRgn::CombineRgn(CRgn* a, CRgn* b, int mode) {
    auto* self = static_cast<HRGN>(m_hObject);
    if (!self || !a || !a->m_hObject)
        return RGN_ERROR;
    // Both rectangles are copied before the result is written, so the target may be one of its own
    // sources. A missing second region counts as a default rectangle.
    CRect ra = static_cast<HRGN>(a->m_hObject)->rect;
    CRect rb = b && b->m_hObject ? static_cast<HRGN>(b->m_hObject)->rect : CRect();
    switch (mode) {
    case RGN_AND: self->rect = ra & rb; break;
    case RGN_OR:
    // The union is the smallest rectangle around both: (0, 0, 10, 10) and (20, 0, 30, 10) give (0,
    // 0, 30, 10), the gap included.
    case RGN_XOR: self->rect = ra | rb; break;
    case RGN_DIFF: self->rect = ra; break;
    case RGN_COPY: self->rect = ra; break;
    // An unknown mode leaves the region as it was.
    default: return RGN_ERROR;
    }
    return self->rect.IsRectEmpty() ? NULLREGION : SIMPLEREGION;
}
void CRgn::SetRectRgn(int left, int top, int right, int bottom) {
    // Changes the attached region in place, so its handle stays valid; without a region nothing
    // happens.
    if (auto* r = static_cast<HRGN>(m_hObject))
        r->rect = CRect(left, top, right, bottom);
}
CRgn* CRgn::FromHandle(HRGN region) { return Borrow<CRgn>(region); }

// Lends the pointer without a share in the surface, so it must not be kept beyond the bitmap's
// life.
Surface* SurfaceOf(HBITMAP bitmap) { return bitmap ? bitmap->surface.get() : nullptr; }
