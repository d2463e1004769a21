/*
 * Builds test skins by turning colour functions into PNG images, writing them to an in-memory
 * archive and loading that through SkinManager, so tests use the real loading path. The root
 * window object supplies such a skin and the parent for widgets. TilePainter draws one object into
 * the tile shared by all window objects and keeps a copy of the pixels. The reset function clears
 * input state that would otherwise carry over between tests.
 */
#include "tests/controls/widget_fixtures.h"

#include <png.h>

#include "shell/builtin_modules.h"
#include "core/cdocob.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "platform/gfx/gdi_objects.h"
#include "testing/doc_fixtures.h"
#include "testing/skin_fixtures.h"

SkinInfo* LoadTestSkin(const std::vector<TestImage>& images) {
    RegisterBuiltinModules();
    SkinManager::Instance().Clear();
    SkinFixture skin;
    skin.name = u"default";
    for (const TestImage& image : images) {
        auto fixture = std::make_unique<AnimBitmapFixture>();
        const int32_t width = image.imageWidth ? image.imageWidth : image.frameWidth;
        // A zero size is derived from the frames: three frames of height 10 give an image 30 high.
        const int32_t height = image.imageHeight ? image.imageHeight : image.frameHeight * image.frames;
        std::vector<uint8_t> samples;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // Splits the image row into frame and row within it: with frame height 10, y = 23
                // is row 3 of frame 2.
                const uint32_t c =
                    image.colour ? image.colour(y / image.frameHeight, x, y % image.frameHeight) : 0x808080u;
                samples.push_back(static_cast<uint8_t>(c >> 16));
                samples.push_back(static_cast<uint8_t>(c >> 8));
                samples.push_back(static_cast<uint8_t>(c));
            }
        }
        fixture->png = EncodePng(width, height, PNG_COLOR_TYPE_RGB, 8, samples);
        fixture->width = width;
        fixture->height = height;
        fixture->name = CString(std::u16string(image.name.begin(), image.name.end()));
        fixture->kind = 0;
        fixture->segmentCount = image.segments;
        fixture->mouseResponse = image.mouseResponse;
        fixture->handleRangeFirst = image.handleRange[0];
        fixture->handleRangeSecond = image.handleRange[1];
        for (int i = 0; i < 4; ++i) {
            fixture->handleRect[i] = image.handleRect[i];
            fixture->padding[i] = image.padding[i];
        }
        fixture->frameSize[0] = image.frameWidth;
        fixture->frameSize[1] = image.frameHeight;
        fixture->lastFrame = image.frames - 1;
        fixture->type = image.type;
        skin.images.push_back(std::move(fixture));
    }
    // Set before both writing and loading, so the two sides agree on the record layout. It is not
    // put back here.
    SetDocumentVersion(115800);
    std::vector<BYTE> bytes = WriteFixtureArchive([&](CArchive& ar) { WriteSkins(ar, {&skin}); });
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    SkinManager::Instance().LoadSkins(ar);
    return SkinManager::Instance().FindSkin(CString(u"default"));
}

TestRoot::TestRoot() { CWndOb::SetRect(RECT{0, 0, 400, 300}); }

TestRoot::~TestRoot() {
    // Must happen in this destructor, while the children list and the overridden iterator still
    // exist.
    DeleteOwnedChildren();
    if (GetSafeHwnd() != nullptr)
        DestroyWindow();
}

void TestRoot::OnPaint() {
    CPaintDC dc(this);
    PaintWindow(&dc);
}

void TestRoot::CreateWindowFor() {
    const RECT r = CWndOb::GetRect();
    CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, r, nullptr, 0);
}

TilePainter::TilePainter(CPaintObject* object) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap* tile = CWndOb::GetTileBitmap();
    CBitmap* old = dc.SelectObject(tile);
    uint32_t* bits = CWndOb::GetTilePixels();
    // Wipes what an earlier painter left in the shared tile; pixels the object does not touch read
    // as white.
    std::fill(bits, bits + 128 * 128, 0x00FFFFFFu);
    const RECT client = object->GetClientRect();
    dc.IntersectClipRect(0, 0, std::min<LONG>(client.right, 128), std::min<LONG>(client.bottom, 128));
    object->Draw(&dc);
    // Copied because the next painter overwrites the tile.
    pixels_.assign(bits, bits + 128 * 128);
    dc.SelectObject(old);
}

// Rows are stored bottom-up: (5, 2) is index 125 * 128 + 5 = 16005. Both coordinates must be
// within 0 to 127; nothing checks them.
uint32_t TilePainter::Pixel(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>((127 - y) * 128 + x)]; }

void ResetWidgetGlobals() {
    if (CVisualOb* focus = CVisualOb::DetachedInputState().GetFocus())
        focus->OnKillFocus();
    VisualInputState& input = CVisualOb::DetachedInputState();
    input.SetCapture(nullptr);
    ::ReleaseCapture();
    input.SetKeyboardListener(nullptr);
    input.SetContextTarget(nullptr);
    SetKeyDown(VK_CONTROL, false);
    SetKeyDown(VK_SHIFT, false);
}
