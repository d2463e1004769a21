/*
 * Reads how a skin image is to be used, from text or from the project archive. Both text paths,
 * the description file and the string given with painted pixels, go line by line through
 * ApplyDescriptionLine, which fills the fields it recognises. SetFrames comes last there, because
 * it needs the size of the finished image. Serialize instead takes the frame data ready-made from
 * the archive.
 */
#include "gui/anim_bitmap.h"

#include <vector>

#include "core/cdocob.h"
#include "core/document_versions.h"
#include "types/conversions.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"

IMPLEMENT_SERIAL(CAnimBitmap, CSkinBitmap, 1)

namespace {

// Splits a description line: tokens end at the first blank or comma; a
// separator at the very start, or none at all, makes the rest of the line one
// token; a token starting with ';' ends the line. The line is not trimmed
// first, so a key must start in the first column.
std::vector<CString> DescriptionTokens(CString line) {
    // For example, "frame_size 32, 48" gives frame_size, 32 and 48: the comma ends 32 and the
    // blank after it is trimmed.
    std::vector<CString> tokens;
    while (!line.IsEmpty()) {
        const int separator = line.FindOneOf(u" ,");
        if (separator <= 0) {
            tokens.push_back(line);
            break;
        }
        CString token = line.Left(separator);
        line = line.Mid(separator + 1);
        line.TrimLeft();
        // The separator was found past position 0, so the token has a first character.
        if (token[0] == u';')
            break;
        tokens.push_back(token);
    }
    return tokens;
}

int32_t Number(const CString& text) { return StringToInt(text.View()); }

} // namespace

CAnimBitmap::CAnimBitmap(const CString& name, int32_t kind) : CSkinBitmap(name, kind) {}

void CAnimBitmap::ApplyDescriptionLine(const CString& line, bool& frameSizeGiven, Point& transparent) {
    const std::vector<CString> t = DescriptionTokens(line);
    if (t.empty())
        return;
    const CString& key = t[0];
    // The empty check above keeps this subtraction from wrapping round. Each key then tests its
    // number of values, and a line that is too short changes nothing.
    const size_t values = t.size() - 1;
    if (key == u"type") {
        if (values < 1)
            return;
        if (t[1] == u"slider")
            type_ = kSlider;
        else if (t[1] == u"knob" || t[1] == u"animated")
            type_ = kKnob;
        else if (t[1] == u"button")
            type_ = kButton;
        else if (t[1] == u"bargraph")
            type_ = kBarGraph;
    } else if (key == u"frame_size") {
        if (values < 2)
            return;
        frameWidth_ = Number(t[1]);
        frameHeight_ = Number(t[2]);
        frameSizeGiven = true;
    } else if (key == u"padding") {
        if (values < 4)
            return;
        // The text gives top, bottom, left, right, while the archive stores left, right, top,
        // bottom.
        paddingTop_ = Number(t[1]);
        paddingBottom_ = Number(t[2]);
        paddingLeft_ = Number(t[3]);
        paddingRight_ = Number(t[4]);
    } else if (key == u"handle_rect") {
        if (values < 4)
            return;
        handleRect_ = {Number(t[1]), Number(t[2]), Number(t[3]), Number(t[4])};
    } else if (key == u"handle_range" || key == u"segment") {
        if (values < 2)
            return;
        handleRangeFirst_ = Number(t[1]);
        handleRangeSecond_ = Number(t[2]);
    } else if (key == u"orientation" || key == u"tiled" || key == u"mouse_response") {
        if (values < 1 || t[1].IsEmpty())
            return;
        // Only the first letter counts and case matters: horizontal selects kHorizontalDrag, and
        // an unlisted letter keeps the current response.
        switch (t[1][0]) {
        case u'f':
        case u'h': mouseResponse_ = kHorizontalDrag; break;
        case u't':
        case u'v': mouseResponse_ = kVerticalDrag; break;
        case u'c': mouseResponse_ = kClick; break;
        case u's': mouseResponse_ = kStep; break;
        case u'r': mouseResponse_ = kRotaryDrag; break;
        default: break;
        }
    } else if (key == u"line_end_length" || key == u"segment_count") {
        if (values < 1)
            return;
        segmentCount_ = Number(t[1]);
    } else if (key == u"transparent_pixel") {
        if (values < 2)
            return;
        transparent = {Number(t[1]), Number(t[2])};
    }
}

int CAnimBitmap::ReadImageDescription(const CString& imagePath) {
    const CString descriptionPath = RemoveFileExtension(imagePath) + CString(u".txt");
    Point transparent{-1, -1};
    bool frameSizeGiven = false;
    CStdioFile file;
    // The text file is optional; without it the image becomes one frame. It is read before the
    // image because LoadSkinBitmap is given the transparent pixel it may name.
    if (file.Open(descriptionPath, CFile::modeRead | CFile::typeText)) {
        CString line;
        while (file.ReadString(line))
            ApplyDescriptionLine(line, frameSizeGiven, transparent);
        file.Close();
    }
    if (LoadSkinBitmap(imagePath, transparent.x, transparent.y) != 0)
        return 1;
    SetFrames(frameSizeGiven);
    return 0;
}

void CAnimBitmap::SetPaintedImage(int32_t width, int32_t height, const std::vector<uint32_t>& pixels,
                                  std::u16string_view description) {
    Point transparent{-1, -1};
    bool frameSizeGiven = false;
    while (!description.empty()) {
        const size_t end = description.find(u'\n');
        ApplyDescriptionLine(CString(description.substr(0, end)), frameSizeGiven, transparent);
        description = end == std::u16string_view::npos ? std::u16string_view() : description.substr(end + 1);
    }
    SetPaintedPixels(width, height, pixels);
    SetFrames(frameSizeGiven);
}

void CAnimBitmap::SetFrames(bool frameSizeGiven) {
    if (frameSizeGiven) {
        // Frames are stacked downwards: an image 480 high with frames of 48 gives 480 / 48 - 1 = 9
        // as the last index. The height test prevents a division by zero.
        lastFrame_ = frameHeight_ > 0 ? height_ / frameHeight_ - 1 : 0;
    } else {
        frameWidth_ = width_;
        frameHeight_ = height_;
        lastFrame_ = 0;
    }
}

void CAnimBitmap::Serialize(CArchive& ar) {
    CSkinBitmap::Serialize(ar);
    if (!ar.IsLoading())
        return;
    // The order and sizes of these reads are the record's layout, with the second handle value
    // stored before the first.
    ar >> segmentCount_ >> mouseResponse_ >> handleRangeSecond_ >> handleRangeFirst_;
    int32_t rect[4] = {};
    ar.ReadExact(rect, sizeof rect);
    handleRect_ = {rect[0], rect[1], rect[2], rect[3]};
    int32_t frame[2] = {};
    ar.ReadExact(frame, sizeof frame);
    frameWidth_ = frame[0];
    frameHeight_ = frame[1];
    ar >> lastFrame_ >> type_;
    // Older records hold no padding; reading it anyway would consume bytes of the data that
    // follows.
    if (GetDocumentVersion() >= DocVersion::kAnimationPadding)
        ar >> paddingLeft_ >> paddingRight_ >> paddingTop_ >> paddingBottom_;
}
