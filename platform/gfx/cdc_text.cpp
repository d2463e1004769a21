// Text with a device context: TextOut, ExtTextOut, DrawText and measuring.
#include "platform/gfx/cdc.h"

#include <algorithm>

#include "platform/gfx/raster.h"
#include "platform/gfx/text.h"

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------
namespace {

// Turns menu-style prefixes into plain text: a lone '&' is dropped and the character after it
// kept, a doubled one yields a single '&', and one at the very end vanishes. "Save && E&xit&"
// becomes "Save & Exit".
std::u16string StripPrefixes(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
        } else if (text[i] == u'&') {
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace

CSize CDC::GetTextExtent(std::u16string_view text) const {
    FontFace* face = FaceOf(font_);
    if (!face)
        return CSize(0, 0);
    // The height is one full line whatever the text holds, line ends included; only the width
    // depends on the string.
    return CSize(face->TextWidth(text), face->Ascent() + face->Descent());
}

// The structure is cleared before the font is looked up, so a FALSE return for a missing font
// still leaves the caller with zeros. tmHeight is ascent plus descent, the same line height that
// GetTextExtent and DrawText use.
BOOL CDC::GetTextMetrics(TEXTMETRICW* tm) const {
    if (!tm)
        return FALSE;
    *tm = TEXTMETRICW{};
    FontFace* face = FaceOf(font_);
    if (!face)
        return FALSE;
    tm->tmAscent = face->Ascent();
    tm->tmDescent = face->Descent();
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    tm->tmInternalLeading = face->InternalLeading();
    tm->tmAveCharWidth = face->AverageCharWidth();
    tm->tmMaxCharWidth = face->MaxCharWidth();
    tm->tmWeight = face->Weight();
    tm->tmItalic = face->Italic() ? 1 : 0;
    tm->tmUnderlined = face->Underline() ? 1 : 0;
    tm->tmStruckOut = face->StrikeOut() ? 1 : 0;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = u'?';
    tm->tmBreakChar = u' ';
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmPitchAndFamily = 0x06; // variable pitch, TrueType
    tm->tmCharSet = ANSI_CHARSET;
    return TRUE;
}

// With no buffer or a count below one, the result is the size needed including the terminator: 6
// for a five-letter name. With a buffer it is the number of characters copied, terminator
// excluded.
int CDC::GetTextFace(int count, char16_t* face) const {
    FontFace* f = FaceOf(font_);
    std::u16string name = f ? f->FamilyName() : u"";
    if (!face || count <= 0)
        return static_cast<int>(name.size()) + 1;
    // One place is kept for the terminator. With count 4 and a five-letter name, three characters
    // are copied and the zero goes into face[3].
    int n = std::min(count - 1, static_cast<int>(name.size()));
    std::copy_n(name.begin(), n, face);
    face[n] = 0;
    return n;
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, const RECT* rect, std::u16string_view text, const int* dx) {
    if (!surface_)
        return FALSE;
    FontFace* face = FaceOf(font_);
    CRect clip = DeviceClip();
    if (rect) {
        CRect rc(*rect);
        rc.NormalizeRect();
        LPtoDP(&rc);
        // The opaque fill happens before the checks for a font and for empty text, so a call with
        // ETO_OPAQUE and no text works as a plain rectangle fill.
        if (options & ETO_OPAQUE) {
            Raster r{surface_, clip};
            CRect fill = rc & clip;
            for (int py = fill.top; py < fill.bottom; ++py)
                r.Span(py, fill.left, fill.right, ColourToPixel(bkColour_));
        }
        // The narrowed clip applies to the background cell and the glyphs below. Without
        // ETO_CLIPPED the text may run outside the rectangle.
        if (options & ETO_CLIPPED)
            clip &= rc;
    }
    if (!face || text.empty())
        return TRUE;
    int width = 0;
    // A given dx must hold one advance per character of the text, since every entry up to
    // text.size() is read. Their sum replaces the font's own width for alignment and background.
    if (dx) {
        for (std::size_t i = 0; i < text.size(); ++i)
            width += dx[i];
    } else {
        width = face->TextWidth(text);
    }
    // With TA_UPDATECP the x and y arguments are ignored and the text starts at the current
    // position.
    CPoint origin = (textAlign_ & TA_UPDATECP) ? position_ : CPoint(x, y);
    CPoint d = ToDevice(origin.x, origin.y);
    int left = d.x;
    // TA_CENTER contains the TA_RIGHT bit, so it serves as the mask for all horizontal modes and
    // the cases compare whole values. For d.x 100 and width 50, left is 50 with TA_RIGHT and 75
    // with TA_CENTER.
    switch (textAlign_ & TA_CENTER) {
    case TA_RIGHT: left = d.x - width; break;
    case TA_CENTER: left = d.x - width / 2; break;
    default: break;
    }
    int baseline = d.y + face->Ascent();
    // TA_BASELINE includes the TA_BOTTOM bit, so it must be tested first and as a whole value.
    // With ascent 12, descent 4 and d.y 100, the baseline is 112 by default, 100 for TA_BASELINE
    // and 96 for TA_BOTTOM.
    if ((textAlign_ & TA_BASELINE) == TA_BASELINE)
        baseline = d.y;
    else if (textAlign_ & TA_BOTTOM)
        baseline = d.y - face->Descent();
    // The background cell spans ascent to descent over the whole width and must be painted before
    // the glyphs, or it would cover them.
    if (bkMode_ == OPAQUE) {
        Raster r{surface_, clip};
        CRect cell = CRect(left, baseline - face->Ascent(), left + width, baseline + face->Descent()) & clip;
        for (int py = cell.top; py < cell.bottom; ++py)
            r.Span(py, cell.left, cell.right, ColourToPixel(bkColour_));
    }
    DrawGlyphRun(*surface_, clip, *face, left, baseline, text, textColour_, dx);
    if (textAlign_ & TA_UPDATECP) {
        // Left-aligned text moves the current position right and right-aligned text moves it left;
        // centred text leaves it alone.
        if ((textAlign_ & TA_CENTER) == TA_LEFT)
            position_.x += width;
        else if ((textAlign_ & TA_CENTER) == TA_RIGHT)
            position_.x -= width;
    }
    return TRUE;
}

BOOL CDC::TextOut(int x, int y, std::u16string_view text) { return ExtTextOut(x, y, 0, nullptr, text); }

int CDC::DrawText(const char16_t* text, int count, RECT* rect, UINT format) {
    if (!text)
        return 0;
    // A negative count means the text ends at its terminating zero; otherwise exactly count
    // characters are taken.
    std::u16string_view v =
        count < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<std::size_t>(count));
    return DrawText(v, rect, format);
}

// Works in a fixed order: prefixes, tabs, line splitting, wrapping, ellipsis, then measuring or
// drawing. Each step sees the result of the one before, so widths are measured on the text as it
// will appear. Returns 0 without a rectangle or a font.
int CDC::DrawText(std::u16string_view textIn, RECT* rect, UINT format) {
    if (!rect)
        return 0;
    FontFace* face = FaceOf(font_);
    if (!face)
        return 0;
    std::u16string text = (format & DT_NOPREFIX) ? std::u16string(textIn) : StripPrefixes(textIn);
    if (format & DT_EXPANDTABS) {
        std::u16string expanded;
        for (char16_t c : text) {
            // A tab becomes eight blanks wherever it stands; it does not align to a tab stop.
            if (c == u'\t')
                expanded += u"        ";
            else
                expanded += c;
        }
        text = expanded;
    }
    const int lineHeight = face->Ascent() + face->Descent();
    CRect box(*rect);
    const int boxWidth = box.Width();
    // Lines: split at line ends (unless single line), then wrap at blanks.
    std::vector<std::u16string> lines;
    // Line ends are removed, not replaced by blanks, so "a\r\nb" becomes "ab".
    if (format & DT_SINGLELINE) {
        std::u16string one;
        for (char16_t c : text)
            if (c != u'\r' && c != u'\n')
                one += c;
        lines.push_back(one);
    } else {
        std::u16string cur;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == u'\r' || text[i] == u'\n') {
                lines.push_back(cur);
                cur.clear();
                // A CR followed by LF counts as one line end, while either alone also ends a line.
                if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                    ++i;
            } else {
                cur += text[i];
            }
        }
        // The last piece is added even when empty, so lines is never empty: empty text gives one
        // line and "a\n" gives two.
        lines.push_back(cur);
    }
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        std::vector<std::u16string> wrapped;
        for (const std::u16string& line : lines) {
            std::u16string rest = line;
            // Each pass cuts at a blank and resumes after it, so rest keeps shrinking and the loop
            // ends. At 10 pixels a character and a box 70 wide, "one two three" fits up to the
            // blank at index 7, giving "one two" and then "three".
            while (face->TextWidth(rest) > boxWidth) {
                // The longest prefix ending before a blank that fits; a word too long stays whole.
                std::size_t cut = std::u16string::npos;
                for (std::size_t i = 1; i < rest.size(); ++i)
                    if (rest[i] == u' ' && face->TextWidth(std::u16string_view(rest).substr(0, i)) <= boxWidth)
                        cut = i;
                if (cut == std::u16string::npos) {
                    // No prefix fits, so the overlong first word takes a line of its own up to the
                    // next blank. With no blank left, the remainder stays whole.
                    std::size_t blank = rest.find(u' ');
                    if (blank == std::u16string::npos)
                        break;
                    cut = blank;
                }
                wrapped.push_back(rest.substr(0, cut));
                std::size_t next = rest.find_first_not_of(u' ', cut);
                rest = next == std::u16string::npos ? std::u16string() : rest.substr(next);
            }
            wrapped.push_back(rest);
        }
        lines = wrapped;
    }
    if (format & DT_END_ELLIPSIS) {
        for (std::u16string& line : lines) {
            if (face->TextWidth(line) <= boxWidth)
                continue;
            // Characters go from the end until the line fits together with its dots. In a box
            // narrower than the dots, the line ends up as the dots alone.
            while (!line.empty() && face->TextWidth(line + u"...") > boxWidth)
                line.pop_back();
            line += u"...";
        }
    }
    int maxWidth = 0;
    for (const auto& line : lines)
        maxWidth = std::max(maxWidth, face->TextWidth(line));
    int total = lineHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
        // Wrapped text of several lines keeps the caller's width, because that width decided the
        // wrapping; it grows only when an unbreakable word sticks out.
        if (!(format & DT_WORDBREAK) || lines.size() == 1 || maxWidth > boxWidth)
            rect->right = rect->left + maxWidth;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = box.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = box.top + (box.Height() - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = box.bottom - lineHeight;
    }
    CRect clip = DeviceClip();
    if (!(format & DT_NOCLIP)) {
        // A copy is converted because box must stay in logical units for the line positions, which
        // ToDevice converts one by one.
        CRect dbox = box;
        LPtoDP(&dbox);
        clip &= dbox;
    }
    int top = y;
    for (const auto& line : lines) {
        int w = face->TextWidth(line);
        int x = box.left;
        if (format & DT_CENTER)
            x = box.left + (boxWidth - w) / 2;
        else if (format & DT_RIGHT)
            x = box.right - w;
        CPoint d = ToDevice(x, y);
        if (bkMode_ == OPAQUE && surface_) {
            Raster r{surface_, clip};
            CRect cell = CRect(d.x, d.y, d.x + w, d.y + lineHeight) & clip;
            for (int py = cell.top; py < cell.bottom; ++py)
                r.Span(py, cell.left, cell.right, ColourToPixel(bkColour_));
        }
        if (surface_)
            DrawGlyphRun(*surface_, clip, *face, d.x, d.y + face->Ascent(), line, textColour_);
        y += lineHeight;
    }
    // The distance from the top of the box to the bottom of the last line: 12 + 16 = 28 in the
    // centred case above. DT_CALCRECT returns the text height without that offset.
    return (top - box.top) + total;
}
