// CAnimBitmap: the skin image that skins create and cache: a CSkinBitmap with
// the description that tells image controls how to use it (animation frames,
// slider handle, mouse response, bar-graph segments), read from the project
// archive or from the ".txt" file beside an image file. Shared through the
// counted reference SkinBitmapPtr.
//
// [gui]
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/skin_bitmap.h"

// An object deleted when its last counted reference is released.
class ReferenceCounted {
public:
    virtual ~ReferenceCounted() = default;
    void AddRef() { ++referenceCount_; }
    // Deletes the object when the count reaches 0.
    void Release() {
        if (--referenceCount_ <= 0)
            delete this;
    }
    int32_t GetReferenceCount() const { return referenceCount_; }

private:
    int32_t referenceCount_ = 0;
};

class CAnimBitmap : public CSkinBitmap, public ReferenceCounted {
    DECLARE_SERIAL(CAnimBitmap)
public:
    // Values of the type field.
    enum Type : int32_t { kSlider = 0, kKnob = 1, kButton = 2, kBarGraph = 3 };
    // Values of the mouse-response field.
    enum MouseResponse : int32_t {
        kNone = -1,
        kVerticalDrag = 0,
        kHorizontalDrag = 1,
        kClick = 2,
        kRotaryDrag = 3,
        kStep = 4,
    };
    struct Point {
        int32_t x = 0;
        int32_t y = 0;
        bool operator==(const Point&) const = default;
    };
    struct Rect {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        bool operator==(const Rect&) const = default;
    };

    CAnimBitmap() : CAnimBitmap(CString(), 0) {}
    CAnimBitmap(const CString& name, int32_t kind);

    // Reads the description beside the image (path without extension +
    // ".txt", optional), then the image; 0 when the image was read, 1 when not.
    int ReadImageDescription(const CString& imagePath);
    // An image painted in code with its description, one line of a ".txt"
    // description file per line of `description`.
    void SetPaintedImage(int32_t width, int32_t height, const std::vector<uint32_t>& pixels,
                         std::u16string_view description);
    void Serialize(CArchive& ar) override;

    Point GetPaddedFrameSize() const {
        return {frameWidth_ + paddingLeft_ + paddingRight_, frameHeight_ + paddingTop_ + paddingBottom_};
    }
    Point GetFrameOffset() const { return {paddingLeft_, paddingTop_}; }
    std::pair<int32_t, int32_t> GetHandleRange() const { return {handleRangeFirst_, handleRangeSecond_}; }

    int32_t GetSegmentCount() const { return segmentCount_; }
    int32_t GetMouseResponse() const { return mouseResponse_; }
    const Rect& GetHandleRect() const { return handleRect_; }
    Point GetFrameSize() const { return {frameWidth_, frameHeight_}; }
    int32_t GetLastFrameIndex() const { return lastFrame_; }
    int32_t GetType() const { return type_; }
    int32_t GetPaddingLeft() const { return paddingLeft_; }
    int32_t GetPaddingRight() const { return paddingRight_; }
    int32_t GetPaddingTop() const { return paddingTop_; }
    int32_t GetPaddingBottom() const { return paddingBottom_; }

private:
    // Applies one line of a description file; `frameSizeGiven` is set by
    // "frame_size", `transparent` by "transparent_pixel".
    void ApplyDescriptionLine(const CString& line, bool& frameSizeGiven, Point& transparent);
    // The frames once the pixels are in: cut at the given frame height, else
    // the whole image as one frame.
    void SetFrames(bool frameSizeGiven);

    int32_t segmentCount_ = 5;
    int32_t mouseResponse_ = kNone;
    int32_t handleRangeSecond_ = 50;
    int32_t handleRangeFirst_ = 0;
    Rect handleRect_{0, 0, 10, 10};
    int32_t frameWidth_ = 10;
    int32_t frameHeight_ = 10;
    int32_t lastFrame_ = -1;
    int32_t type_ = kKnob;
    int32_t paddingLeft_ = 0;
    int32_t paddingRight_ = 0;
    int32_t paddingTop_ = 0;
    int32_t paddingBottom_ = 0;
};

// A counted reference to a skin image; null when empty.
class SkinBitmapPtr {
public:
    SkinBitmapPtr() = default;
    explicit SkinBitmapPtr(CAnimBitmap* image) : image_(image) {
        if (image_)
            image_->AddRef();
    }
    SkinBitmapPtr(const SkinBitmapPtr& other) : SkinBitmapPtr(other.image_) {}
    SkinBitmapPtr(SkinBitmapPtr&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
    SkinBitmapPtr& operator=(SkinBitmapPtr other) noexcept {
        std::swap(image_, other.image_);
        return *this;
    }
    ~SkinBitmapPtr() { reset(); }

    void reset() {
        if (CAnimBitmap* image = std::exchange(image_, nullptr))
            image->Release();
    }
    CAnimBitmap* get() const { return image_; }
    CAnimBitmap* operator->() const { return image_; }
    CAnimBitmap& operator*() const { return *image_; }
    explicit operator bool() const { return image_ != nullptr; }
    bool operator==(const SkinBitmapPtr& other) const { return image_ == other.image_; }

private:
    CAnimBitmap* image_ = nullptr;
};
