/*
 * Turns font descriptions into FreeType faces and draws UTF-16 text with them on a Surface. FaceOf
 * asks FontFace::Resolve when a font object has no face yet; Resolve maps the face name to one of
 * three DejaVu families, opens a file and shares live faces through a cache. The resulting
 * FreeTypeFace renders a glyph on first use and keeps its coverage map, which TextWidth and
 * DrawGlyphRun read. The faces depend on one FreeType library, started on demand and shut down at
 * layer unload, after which Resolve can only return faces somebody still holds.
 */
#include "platform/gfx/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include "platform/gfx/cdc.h"
#include "platform/gfx/lifetime.h"
#include "platform/gfx/surface.h"

namespace {

std::string& FontFolder() {
    static std::string folder;
    return folder;
}

// The font engine; freed when the layer unloads, after which faces still
// held let go without it (the engine freed them).
bool g_engineDone = false;

// A failed start leaves the pointer null, so the next call tries again. After the unload step
// g_engineDone prevents a new start, and OpenFace then returns null.
FT_Library Library() {
    static FT_Library library = nullptr;
    if (!library && !g_engineDone) {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
        } else {
            AtLayerUnload(UnloadPhase::TextEngine, [] {
                FT_Done_FreeType(library);
                library = nullptr;
                g_engineDone = true;
            });
        }
    }
    return library;
}

enum class Family { Sans, Serif, Mono };

std::u16string Lower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

// The bound on i matters when the name fills the whole array and has no terminating zero.
std::u16string FaceNameOf(const LOGFONTW& font) {
    std::u16string name;
    for (int i = 0; i < LF_FACESIZE && font.lfFaceName[i]; ++i)
        name += font.lfFaceName[i];
    return name;
}

Family FamilyOf(const LOGFONTW& font) {
    std::u16string name = Lower(FaceNameOf(font));
    static const std::u16string_view serif[] = {u"times new roman",   u"times",    u"serif", u"georgia",
                                                u"dejavu serif",      u"ms serif", u"roman", u"book antiqua",
                                                u"palatino linotype", u"garamond"};
    static const std::u16string_view mono[] = {u"courier new", u"courier",  u"lucida console", u"consolas",
                                               u"fixedsys",    u"terminal", u"monospace",      u"dejavu sans mono",
                                               u"andale mono", u"modern"};
    for (auto s : serif)
        if (name == s)
            return Family::Serif;
    for (auto s : mono)
        if (name == s)
            return Family::Mono;
    // Pitch and family bits count only when no name is given; a name missing from both lists gets
    // Sans whatever those bits say. The high four bits hold the family, the low two the pitch.
    if (name.empty()) {
        BYTE family = font.lfPitchAndFamily & 0xF0;
        if (family == FF_ROMAN)
            return Family::Serif;
        if (family == FF_MODERN || (font.lfPitchAndFamily & 0x3) == FIXED_PITCH)
            return Family::Mono;
    }
    return Family::Sans;
}

// The serif files call their slanted style Italic, the other two Oblique: bold italic Mono gives
// DejaVuSansMono-BoldOblique.ttf, bold italic Serif gives DejaVuSerif-BoldItalic.ttf.
std::string FilePath(Family family, bool bold, bool italic) {
    std::string base;
    const char* slant = "Oblique";
    switch (family) {
    case Family::Sans: base = "DejaVuSans"; break;
    case Family::Serif:
        base = "DejaVuSerif";
        slant = "Italic";
        break;
    case Family::Mono: base = "DejaVuSansMono"; break;
    }
    std::string style;
    if (bold && italic)
        style = std::string("-Bold") + slant;
    else if (bold)
        style = "-Bold";
    else if (italic)
        style = std::string("-") + slant;
    std::string folder = FontFolder().empty() ? "/usr/share/fonts/truetype/dejavu" : FontFolder();
    return folder + "/" + base + style + ".ttf";
}

// Converts font units to pixels. 1500 units at 16 pixels per em of 2048 units are 11.7 pixels and
// give 12, so that ascent and descent do not cut off a partly covered row.
int ScaleUp(long units, int ppem, int upem) { // rounded up
    return static_cast<int>((static_cast<long long>(units) * ppem + upem - 1) / upem);
}

// Owns the FT_Face handed to it. The pixel metrics are worked out once in the constructor, so the
// size must not change afterwards; the glyph cache also holds images for that one size and style.
class FreeTypeFace : public FontFace {
public:
    FreeTypeFace(FT_Face face, int ppem, bool emboldenSynth, bool slantSynth, const LOGFONTW& lf)
        : face_(face), ppem_(ppem), embolden_(emboldenSynth), slant_(slantSynth), lf_(lf) {
        FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(ppem_));
        int upem = face_->units_per_EM ? face_->units_per_EM : 2048;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        // usWinDescent is a positive distance below the baseline, while FreeType's descender is
        // negative there, hence the sign change in the fallback.
        long winAscent = os2 ? os2->usWinAscent : face_->ascender;
        long winDescent = os2 ? os2->usWinDescent : -face_->descender;
        ascent_ = ScaleUp(winAscent, ppem_, upem);
        descent_ = ScaleUp(winDescent, ppem_, upem);
        // Without a usable average the advance of 'x' stands in. Calling Glyph here works because
        // the size, the style flags and the glyph map are already set up.
        average_ = os2 && os2->xAvgCharWidth > 0
                       ? static_cast<int>((static_cast<long long>(os2->xAvgCharWidth) * ppem_ + upem / 2) / upem)
                       : Glyph(U'x').advance;
        max_ = ScaleUp(face_->max_advance_width, ppem_, upem);
        // Font units count upwards and rows downwards, so the position is negated: -130 units at
        // 16 pixels per em of 2048 give (2080 + 1024) / 2048 = 1. The minimum of 1 keeps the line
        // off the glyphs' bottom row and at least one pixel thick.
        underlinePos_ = std::max(
            1, static_cast<int>((-static_cast<long long>(face_->underline_position) * ppem_ + upem / 2) / upem));
        underlineThickness_ = std::max(
            1, static_cast<int>((static_cast<long long>(face_->underline_thickness) * ppem_ + upem / 2) / upem));
    }
    ~FreeTypeFace() override {
        if (!g_engineDone)
            FT_Done_Face(face_);
    }

    int Ascent() const override { return ascent_; }
    int Descent() const override { return descent_; }
    // The part of the cell beyond the em: ascent 15, descent 4 and an em of 16 pixels give 3.
    int InternalLeading() const override { return std::max(0, ascent_ + descent_ - ppem_); }
    int AverageCharWidth() const override { return average_; }
    int MaxCharWidth() const override { return max_; }
    bool Underline() const override { return lf_.lfUnderline != 0; }
    bool StrikeOut() const override { return lf_.lfStrikeOut != 0; }
    int Weight() const override { return lf_.lfWeight ? lf_.lfWeight : FW_NORMAL; }
    bool Italic() const override { return lf_.lfItalic != 0; }
    std::u16string FamilyName() const override {
        std::u16string n = FaceNameOf(lf_);
        return n.empty() ? u"DejaVu Sans" : n;
    }
    int UnderlinePosition() const { return underlinePos_; }
    int UnderlineThickness() const { return underlineThickness_; }

    const GlyphImage& Glyph(char32_t ch) override {
        auto it = glyphs_.find(ch);
        if (it != glyphs_.end())
            return it->second;
        // The entry is made before loading, so a character that fails to load stays cached as an
        // empty image and is not tried again. References into an unordered_map survive later
        // insertions, so callers may hold the result while other glyphs are added.
        GlyphImage& g = glyphs_[ch];
        FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(ppem_));
        if (FT_Load_Char(face_, ch, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0)
            return g;
        FT_GlyphSlot slot = face_->glyph;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            // The synthetic styles change the outline and so must come before FT_Render_Glyph. The
            // shear moves a point right by 0x3800 / 0x10000 = 0.22 of its height, 3.5 pixels at 16
            // above the baseline.
            if (slant_) {
                FT_Matrix shear{0x10000, 0x3800, 0, 0x10000}; // about 12 degrees
                FT_Outline_Transform(&slot->outline, &shear);
            }
            // The strength is in 1/64 pixel: 32, half a pixel, up to 16 pixels per em, then
            // growing with the size to 80, or 1.25 pixels, at 40.
            if (embolden_)
                FT_Outline_Embolden(&slot->outline, std::max<FT_Pos>(32, ppem_ * 2));
        }
        // Rounds from 1/64 pixel to whole pixels: 600 gives 632 >> 6 = 9. Emboldening the outline
        // leaves the slot's advance alone, so the extra pixel is added here. Being set before
        // rendering, the advance survives a failed render.
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6) + (embolden_ ? 1 : 0);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            return g;
        const FT_Bitmap& bm = slot->bitmap;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(bm.width);
        g.height = static_cast<int>(bm.rows);
        g.coverage.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
        for (int y = 0; y < g.height; ++y) {
            // pitch is signed and may exceed the width, so rows are copied one by one into the
            // tightly packed coverage array.
            const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
            if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                std::memcpy(&g.coverage[static_cast<std::size_t>(y * g.width)], src, static_cast<std::size_t>(g.width));
            } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                for (int x = 0; x < g.width; ++x)
                    g.coverage[static_cast<std::size_t>(y * g.width + x)] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            }
        }
        return g;
    }

private:
    FT_Face face_;
    int ppem_;
    bool embolden_;
    bool slant_;
    LOGFONTW lf_;
    int ascent_ = 0, descent_ = 0, average_ = 0, max_ = 0;
    int underlinePos_ = 1, underlineThickness_ = 1;
    std::unordered_map<char32_t, GlyphImage> glyphs_;
};

FT_Face OpenFace(const std::string& path) {
    FT_Library lib = Library();
    if (!lib)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0)
        return nullptr;
    return face;
}

// Walks UTF-16 code units as code points; `index` is the unit of each.
template <class F>
void ForEachCodePoint(std::u16string_view text, F&& f) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        std::size_t at = i;
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the
        // second unit is skipped. A lone surrogate is passed on unchanged as its own code point.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        f(c, at);
    }
}

} // namespace

// Affects only files opened from now on. The folder is not part of the cache key, so a face still
// in use goes on being returned from the old folder.
void SetFontFolder(const std::string& folder) { FontFolder() = folder; }

std::shared_ptr<FontFace> FontFace::Resolve(const LOGFONTW& font) {
    Family family = FamilyOf(font);
    bool bold = font.lfWeight >= FW_SEMIBOLD;
    bool italic = font.lfItalic != 0;
    using Key = std::tuple<int, bool, bool, LONG, bool, bool, std::u16string>;
    // Weak pointers let a face go when its last user does; its key stays and is filled again on
    // the next request. Underline and strike-out belong to the key because the face itself reports
    // them, although the font file is the same.
    static std::map<Key, std::weak_ptr<FontFace>> cache;
    Key key{static_cast<int>(family), bold, italic, font.lfHeight, font.lfUnderline != 0, font.lfStrikeOut != 0,
            FaceNameOf(font)};
    if (auto existing = cache[key].lock())
        return existing;

    bool emboldenSynth = false, slantSynth = false;
    // Falls back by dropping the slant first, then the weight, and imitates what was dropped. Bold
    // italic Serif tries the BoldItalic file, then Bold with a shear, then the regular file with
    // both effects. Regular Sans is the last resort before null.
    FT_Face face = OpenFace(FilePath(family, bold, italic));
    if (!face && italic) {
        face = OpenFace(FilePath(family, bold, false));
        slantSynth = face != nullptr;
    }
    if (!face && bold) {
        face = OpenFace(FilePath(family, false, false));
        emboldenSynth = face != nullptr;
        slantSynth = face != nullptr && italic;
    }
    if (!face && family != Family::Sans)
        face = OpenFace(FilePath(Family::Sans, false, false));
    if (!face)
        return nullptr;

    int upem = face->units_per_EM ? face->units_per_EM : 2048;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    long cellUnits = os2 ? os2->usWinAscent + os2->usWinDescent : face->ascender - face->descender;
    if (cellUnits <= 0)
        cellUnits = upem;
    int ppem;
    // A negative height is the em size itself, so -16 gives 16. A positive one is the full cell,
    // ascent plus descent, and is scaled down: 16 with an em of 2048 and a cell of 2400 units
    // gives (32768 + 1200) / 2400 = 14. Zero is treated as a cell of 16.
    if (font.lfHeight < 0) {
        ppem = -font.lfHeight;
    } else {
        int cell = font.lfHeight > 0 ? font.lfHeight : 16;
        ppem = static_cast<int>((static_cast<long long>(cell) * upem + cellUnits / 2) / cellUnits);
    }
    ppem = std::clamp(ppem, 1, 1000);
    auto made = std::make_shared<FreeTypeFace>(face, ppem, emboldenSynth, slantSynth, font);
    cache[key] = made;
    return made;
}

int FontFace::TextWidth(std::u16string_view text) {
    int w = 0;
    ForEachCodePoint(text, [&](char32_t c, std::size_t) { w += Glyph(c).advance; });
    return w;
}

FontFace* FaceOf(HFONT font) {
    // A null handle or one of another kind falls back to the system font. The returned pointer is
    // owned by the font object; it is null if no file could be opened, and then the next call
    // tries again.
    if (!font || font->kind != GdiKind::Font)
        font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    if (!font->face)
        font->face = FontFace::Resolve(font->logfont);
    return font->face.get();
}

void DrawGlyphRun(Surface& surface, const RECT& clipIn, FontFace& face, int x, int baseline, std::u16string_view text,
                  COLORREF colour, const int* dx) {
    CRect clip(clipIn);
    // Keeping the clip within the surface is what allows plot to index Row(py)[px] without a check
    // of its own.
    clip &= CRect(0, 0, surface.Width(), surface.Height());
    if (clip.IsRectEmpty())
        return;
    const std::uint32_t c = ColourToPixel(colour);
    const int cr = (c >> 16) & 0xFF, cg = (c >> 8) & 0xFF, cb = c & 0xFF;
    auto plot = [&](int px, int py, int a) {
        if (a <= 0 || !clip.PtInRect(CPoint(px, py)))
            return;
        // Only 32-bit surfaces blend; at other depths a pixel with any coverage at all takes the
        // full colour.
        if (a >= 255 || surface.BitsPerPixel() != 32) {
            surface.SetPixel(px, py, c);
            return;
        }
        std::uint32_t& d = surface.Row(py)[px];
        int dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
        // The 127 takes the sign of the difference so that division, which truncates towards zero,
        // rounds to nearest both ways: from 200 to 0 at 128, (-25600 - 127) / 255 = -100 leaves
        // 100.
        dr += ((cr - dr) * a + (cr >= dr ? 127 : -127)) / 255;
        dg += ((cg - dg) * a + (cg >= dg ? 127 : -127)) / 255;
        db += ((cb - db) * a + (cb >= db ? 127 : -127)) / 255;
        d = static_cast<std::uint32_t>((dr << 16) | (dg << 8) | db);
    };
    int pen = x;
    ForEachCodePoint(text, [&](char32_t ch, std::size_t index) {
        const GlyphImage& g = face.Glyph(ch);
        for (int gy = 0; gy < g.height; ++gy) {
            int py = baseline - g.top + gy;
            if (py < clip.top || py >= clip.bottom)
                continue;
            for (int gx = 0; gx < g.width; ++gx)
                plot(pen + g.left + gx, py, g.coverage[static_cast<std::size_t>(gy * g.width + gx)]);
        }
        // dx is indexed by UTF-16 unit, so it needs an entry for each unit of text; for a
        // surrogate pair the first unit's entry is used and the second's is ignored.
        pen += dx ? dx[index] : g.advance;
    });
    auto* ft = dynamic_cast<FreeTypeFace*>(&face);
    // Runs after the glyph loop because it needs the final pen position: the lines reach from x to
    // the end of the last advance, spaces included. Position 1 puts the underline in row
    // `baseline`, directly under the glyphs' lowest row above it.
    auto hline = [&](int y, int thickness) {
        for (int t = 0; t < thickness; ++t)
            for (int px = x; px < pen; ++px)
                plot(px, y + t, 255);
    };
    if (face.Underline() && ft)
        hline(baseline + ft->UnderlinePosition() - 1, ft->UnderlineThickness());
    if (face.StrikeOut() && ft)
        hline(baseline - face.Ascent() / 3, ft->UnderlineThickness());
}

// A fixed list of names to offer, made without looking into the font folder. Names such as Arial
// or Tahoma are drawn with the Sans family.
std::vector<CString> EnumInstalledFontFamilies() {
    return {CString(u"Arial"),        CString(u"Courier New"),   CString(u"DejaVu Sans"), CString(u"DejaVu Sans Mono"),
            CString(u"DejaVu Serif"), CString(u"MS Sans Serif"), CString(u"Tahoma"),      CString(u"Times New Roman"),
            CString(u"Verdana")};
}

int EnumFontFamiliesExW(HDC, LOGFONTW* font, FONTENUMPROCW proc, LPARAM value, DWORD) {
    if (!proc)
        return 0;
    // An empty or missing name lists every family; otherwise only the one that matches, ignoring
    // ASCII case. The result is the callback's last answer, or 1 if nothing matched.
    std::u16string wanted = font ? Lower(FaceNameOf(*font)) : std::u16string();
    int answer = 1;
    for (const CString& name : EnumInstalledFontFamilies()) {
        if (!wanted.empty() && Lower(name.View()) != wanted)
            continue;
        // Zeroed first, so the copied names end in a zero as long as the loops stop short of the
        // arrays' last element. The callback gets pointers to locals and must copy what it wants
        // to keep; the text metrics it sees are all zero.
        ENUMLOGFONTEXW e{};
        e.elfLogFont.lfHeight = -16;
        e.elfLogFont.lfWeight = FW_NORMAL;
        e.elfLogFont.lfCharSet = ANSI_CHARSET;
        for (int i = 0; i < name.GetLength() && i < LF_FACESIZE - 1; ++i)
            e.elfLogFont.lfFaceName[i] = name[i];
        for (int i = 0; i < name.GetLength() && i < 63; ++i)
            e.elfFullName[i] = name[i];
        std::u16string_view regular = u"Regular";
        for (std::size_t i = 0; i < regular.size(); ++i)
            e.elfStyle[i] = regular[i];
        TEXTMETRICW tm{};
        answer = proc(&e.elfLogFont, &tm, TRUETYPE_FONTTYPE, value);
        if (answer == 0)
            break;
    }
    return answer;
}
