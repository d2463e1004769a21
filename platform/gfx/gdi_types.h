// The plain value types and handle names of the drawing and window layer, as
// the system's code spells them: POINT, SIZE, RECT (LONG fields, Windows
// layout), COLORREF with RGB, and the handle types. Light on purpose: it
// includes nothing but the integer names, so every GUI header may take it.
#pragma once

#include <cstdint>

#include "platform/classlib/win_types.h"

struct POINT {
    LONG x;
    LONG y;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct POINTS {
    SHORT x;
    SHORT y;
};

using LPPOINT = POINT*;
using LPSIZE = SIZE*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;

// A colour as the drawing calls take it: 0x00BBGGRR (red in the low byte).
using COLORREF = DWORD;

constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// The colour that GDI calls answer when they fail.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Message parameters and results: pointer-sized, as on 64-bit Windows.
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr SHORT GET_X_LPARAM(LPARAM l) { return static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(l))); }
constexpr SHORT GET_Y_LPARAM(LPARAM l) { return static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(l))); }
constexpr LPARAM MAKELPARAM(int lo, int hi) {
    return static_cast<LPARAM>(static_cast<DWORD>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
constexpr WPARAM MAKEWPARAM(int lo, int hi) {
    return static_cast<WPARAM>(static_cast<DWORD>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
constexpr LONG MAKELONG(int lo, int hi) {
    return static_cast<LONG>(static_cast<DWORD>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}

// Handles. Each names one object of the layer; a null handle is nothing.
class CWnd;
class CDC;
struct GdiObjectData;
struct PenData;
struct BrushData;
struct FontData;
struct BitmapData;
struct PaletteData;
struct RegionData;
struct MenuData;
struct IconData;
struct CursorData;

using HWND = CWnd*;
using HDC = CDC*;
using HGDIOBJ = GdiObjectData*;
using HPEN = PenData*;
using HBRUSH = BrushData*;
using HFONT = FontData*;
using HBITMAP = BitmapData*;
using HPALETTE = PaletteData*;
using HRGN = RegionData*;
using HMENU = MenuData*;
using HICON = IconData*;
using HCURSOR = CursorData*;
using HINSTANCE = void*;
using HMODULE = void*;
using HANDLE = void*;

// A resource named by number (MAKEINTRESOURCE).
using LPCTSTR = const char16_t*;
inline LPCTSTR MAKEINTRESOURCE(UINT_PTR id) { return reinterpret_cast<LPCTSTR>(id); }
inline bool IS_INTRESOURCE(LPCTSTR name) { return (reinterpret_cast<UINT_PTR>(name) >> 16) == 0; }
