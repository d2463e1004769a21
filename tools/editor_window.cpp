/*
 * Hosts a plug-in's editor in an X window and turns the window's pixels into an image that can be
 * saved as PNG or read back. Open makes the display connection, the window and the editor in that
 * order, and Close undoes them in reverse; the other methods rely on the handles, size and open
 * flag these two keep. Capture reduces the server's pixel format to 0x00RRGGBB, the layout the two
 * PNG functions also use.
 */
#include "tools/editor_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// The plug-in reads the X server on a connection of its own: a pause lets
// what the server sent reach it before the idle call that handles it.
constexpr auto kIdlePause = std::chrono::milliseconds(15);
constexpr int kLargestEditor = 8192;

intptr_t Dispatch(AEffect* effect, int32_t opcode, intptr_t value = 0, void* ptr = nullptr) {
    return effect->dispatcher(effect, opcode, 0, value, ptr, 0.0f);
}

// One colour channel of a pixel by its mask, as 8 bits.
std::uint32_t Channel(unsigned long pixel, unsigned long mask) {
    // Without this return the shift loop below would never end, since a zero mask has no set bit
    // to find.
    if (mask == 0)
        return 0;
    // The mask's trailing zeros give the shift and its run of ones the width: green mask 0x07E0
    // gives shift 5 and 6 bits.
    int shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    int bits = 0;
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
    const std::uint32_t value = static_cast<std::uint32_t>((pixel >> shift) & ((1ul << bits) - 1));
    // Wide channels drop their low bits (10 bits: 1023 >> 2 = 255); narrow ones are scaled so that
    // full stays full (6 bits: 63 * 255 / 63 = 255, 32 gives 129).
    return bits >= 8 ? value >> (bits - 8) : (value * 255u) / ((1u << bits) - 1u);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

EditorWindow::~EditorWindow() { Close(); }

bool EditorWindow::Open(AEffect* effect, std::string& error) {
    Close();
    if (effect == nullptr || !(effect->flags & effFlagsHasEditor)) {
        error = "the plug-in has no editor";
        return false;
    }
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        error = "no X display (DISPLAY is not set)";
        return false;
    }
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        error = std::string("the X display \"") + name + "\" cannot be opened";
        return false;
    }
    effect_ = effect;
    // Stays null if the plug-in supplies no rectangle; the size then becomes 0 and is refused
    // below.
    ERect* rect = nullptr;
    Dispatch(effect, effEditGetRect, 0, &rect);
    width_ = rect ? rect->right - rect->left : 0;
    height_ = rect ? rect->bottom - rect->top : 0;
    if (width_ <= 0 || height_ <= 0 || width_ > kLargestEditor || height_ > kLargestEditor) {
        error = "the editor reports no usable size";
        Close();
        return false;
    }
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(width_),
                                  static_cast<unsigned>(height_), 0, BlackPixel(display_, screen),
                                  BlackPixel(display_, screen));
    XStoreName(display_, window_, "wbhost editor");
    // Must come before the map request, or the MapNotify awaited below might never be delivered
    // and the loop would not end.
    XSelectInput(display_, window_, StructureNotifyMask);
    XMapRaised(display_, window_);
    // Other structure events are read and dropped until the window is mapped; XGetImage later
    // fails on a window that isn't viewable.
    for (XEvent e;;) {
        XWindowEvent(display_, window_, StructureNotifyMask, &e);
        if (e.type == MapNotify)
            break;
    }
    // editorOpen_ is still false here, so on a zero result Close destroys the window without
    // sending effEditClose.
    if (Dispatch(effect, effEditOpen, 0, reinterpret_cast<void*>(window_)) == 0) {
        error = "the plug-in's editor did not open";
        Close();
        return false;
    }
    editorOpen_ = true;
    XSync(display_, False);
    return true;
}

// The editor goes first, while the parent window it was given still exists. Resetting the fields
// makes a second call do nothing, so Open and the destructor can call it in any state.
void EditorWindow::Close() {
    if (editorOpen_) {
        Dispatch(effect_, effEditClose);
        editorOpen_ = false;
    }
    if (display_ != nullptr) {
        if (window_ != 0)
            XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    display_ = nullptr;
    window_ = 0;
    effect_ = nullptr;
}

// The open flag is tested before each round; a count of zero or less does nothing. Each round
// takes at least the pause, so 10 calls last 150 ms or more.
void EditorWindow::Idle(int calls) {
    for (int i = 0; i < calls && editorOpen_; ++i) {
        XSync(display_, False);
        std::this_thread::sleep_for(kIdlePause);
        Dispatch(effect_, effEditIdle);
    }
}

// Returns an empty 0 by 0 image when no display is open or the server gives no pixels.
EditorImage EditorWindow::Capture() {
    EditorImage image;
    if (display_ == nullptr)
        return image;
    XSync(display_, False);
    XImage* x = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                          AllPlanes, ZPixmap);
    if (x == nullptr)
        return image;
    image.width = width_;
    image.height = height_;
    image.pixels.resize(static_cast<std::size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y)
        for (int px = 0; px < width_; ++px) {
            const unsigned long p = XGetPixel(x, px, y);
            image.pixels[static_cast<std::size_t>(y) * width_ + px] =
                Channel(p, x->red_mask) << 16 | Channel(p, x->green_mask) << 8 | Channel(p, x->blue_mask);
        }
    XDestroyImage(x);
    return image;
}

bool WritePngFile(const std::string& path, const EditorImage& image, std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = "cannot create " + path;
        return false;
    }
    // With no error handlers passed, libpng reports an error by jumping to the setjmp point below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "cannot start the PNG writer";
        return false;
    }
    // Built before setjmp, as the file holder is, so a jump back skips no destructor and both are
    // released on return.
    std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
    // Returns 0 when first passed; a libpng error in any later call comes back here with a
    // non-zero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot write " + path;
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = image.At(x, y);
            row[static_cast<std::size_t>(x) * 3] = static_cast<png_byte>(p >> 16);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>(p >> 8);
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may fail only now, for example on a full disk, and FileCloser ignores what
    // fclose returns.
    if (std::fflush(file.get()) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// Uses libpng's simplified API, which reports failure through return values, so no setjmp is
// needed. The caller's image is changed only after decoding has succeeded.
bool ReadPngFile(const std::string& path, EditorImage& image, std::string& error) {
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&reader, path.c_str())) {
        error = "cannot read " + path + ": " + reader.message;
        return false;
    }
    // Has to be set before the buffer is sized, because PNG_IMAGE_SIZE depends on it: a 2 by 2
    // image takes 2 * 2 * 3 = 12 bytes.
    reader.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(reader));
    if (!png_image_finish_read(&reader, nullptr, bytes.data(), 0, nullptr)) {
        error = "cannot decode " + path + ": " + reader.message;
        png_image_free(&reader);
        return false;
    }
    image.width = static_cast<int>(reader.width);
    image.height = static_cast<int>(reader.height);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    // Row stride 0 above means rows without padding, so pixel i starts at byte i * 3 across row
    // ends.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = std::uint32_t{bytes[i * 3]} << 16 | std::uint32_t{bytes[i * 3 + 1]} << 8 | bytes[i * 3 + 2];
    return true;
}
