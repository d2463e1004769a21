#pragma once
// A host's window for a plug-in's editor on an X display: a top-level window
// of the editor's size, the editor opened inside it (effEditOpen with the X
// window id), the host's idle calls (effEditIdle), and the window's pixels as
// they stand on the screen (the editor's child windows included). wbhost's
// --editor-png and the panel tests use it.
//
// One thread: the one that loaded the plug-in (the host's GUI thread).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vst2/vst2_interface.h"

struct _XDisplay;

// Pixels 0x00RRGGBB, rows from the top.
struct EditorImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

class EditorWindow {
public:
    EditorWindow() = default;
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // Opens the display named by DISPLAY, makes the window and opens the
    // plug-in's editor in it; false with the reason.
    bool Open(AEffect* effect, std::string& error);
    // Closes the editor and destroys the window; nothing when not open.
    void Close();

    // `calls` host idle calls, each after the X server has handled what was
    // sent so far and a short pause for the plug-in's own connection.
    void Idle(int calls = 1);
    EditorImage Capture();

    _XDisplay* XDisplay() const { return display_; }
    unsigned long XWindow() const { return window_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    AEffect* effect_ = nullptr;
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool editorOpen_ = false;
};

// Writes an 8-bit RGB PNG; false with the reason.
bool WritePngFile(const std::string& path, const EditorImage& image, std::string& error);
// Reads a PNG (any colour type) into 0x00RRGGBB pixels; false with the reason.
bool ReadPngFile(const std::string& path, EditorImage& image, std::string& error);
