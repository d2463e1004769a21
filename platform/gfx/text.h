// Text through FreeType with the DejaVu fonts. A logical font (LOGFONTW)
// resolves to a FontFace: the face names the system and its skins use map to
// DejaVu Sans ("Arial", "MS Sans Serif", "Tahoma", "Verdana", ...), DejaVu
// Serif ("Times New Roman", ...) or DejaVu Sans Mono ("Courier New", ...);
// weight 600 and above takes the bold face; italic takes the oblique face, or
// slants the upright one when the oblique file is not installed. Heights
// follow the logical-font rules: lfHeight < 0 is the character height (the
// em square) in pixels, > 0 the cell height (ascent + descent), 0 a default
// of 16 pixels cell height. Glyphs are hinted, anti-aliased 8-bit coverage;
// advances are whole pixels (no kerning).
// [gui]
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/gfx/gdi_objects.h"

class Surface;
struct TEXTMETRICW;

// One rendered glyph: coverage rows (width x height bytes), placed relative to
// the pen position on the baseline.
struct GlyphImage {
    int left = 0; // from the pen position to the first column
    int top = 0;  // from the baseline up to the first row
    int width = 0;
    int height = 0;
    int advance = 0; // whole pixels
    std::vector<std::uint8_t> coverage;
};

class FontFace {
public:
    // The face for a logical font; null only when no DejaVu font file can be
    // opened (then text draws nothing and measures 0 wide).
    static std::shared_ptr<FontFace> Resolve(const LOGFONTW& font);
    virtual ~FontFace() = default;

    virtual int Ascent() const = 0;  // pixels above the baseline
    virtual int Descent() const = 0; // pixels below
    virtual int InternalLeading() const = 0;
    virtual int AverageCharWidth() const = 0;
    virtual int MaxCharWidth() const = 0;
    virtual bool Underline() const = 0;
    virtual bool StrikeOut() const = 0;
    virtual int Weight() const = 0;
    virtual bool Italic() const = 0;
    virtual std::u16string FamilyName() const = 0;
    // The glyph of a character (cached); unknown characters give the face's
    // missing-glyph box.
    virtual const GlyphImage& Glyph(char32_t ch) = 0;
    // The width of a text in pixels (the sum of the advances).
    int TextWidth(std::u16string_view text);
};

// The face of a font handle (the system font when null or not a font).
FontFace* FaceOf(HFONT font);

// Draws text with its pen start at (x, baseline) in device coordinates, in the
// colour (0x00BBGGRR), clipped to `clip`; underline and strike-out lines follow
// the font.
void DrawGlyphRun(Surface& surface, const RECT& clip, FontFace& face, int x, int baseline, std::u16string_view text,
                  COLORREF colour, const int* dx = nullptr);

// The font family names the layer answers to (for the skins' family lookup):
// the DejaVu families and the names mapped onto them, in alphabetical order.
std::vector<CString> EnumInstalledFontFamilies();

// The folder of the DejaVu font files; "" uses /usr/share/fonts/truetype/dejavu.
void SetFontFolder(const std::string& folder);

// Font enumeration as the platform offers it: the callback gets, per family,
// an ENUMLOGFONTEXW (passed as its first member), the family's metrics, the
// font type (TRUETYPE_FONTTYPE) and the caller's value; returning 0 stops.
struct ENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    char16_t elfFullName[64];
    char16_t elfStyle[32];
    char16_t elfScript[32];
};
inline constexpr DWORD TRUETYPE_FONTTYPE = 0x4;
using FONTENUMPROCW = int (*)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM value);
// Lists the families of EnumInstalledFontFamilies whose name matches the
// font's face (every family when the face is empty). Returns the last
// callback's answer (1 when none ran).
int EnumFontFamiliesExW(HDC dc, LOGFONTW* font, FONTENUMPROCW proc, LPARAM value, DWORD flags);
