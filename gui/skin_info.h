// Skins: the process-wide SkinManager with its skins and its font cache, one
// skin (SkinInfo) with its cached images and font styles (SkinFontInfo), the
// "global.txt" style file, the image lookup with its fall-backs to files, and
// SkinFontScope, which selects a style into a device context.
//
// [gui] The manager and the font cache are shared by every plug-in
// instance of the process and take no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/anim_bitmap.h"
#include "platform/classlib/cobject.h"
#include "platform/classlib/collections.h"
#include "platform/classlib/cstring.h"

class CArchive;
class CDC;
class CFont;
class SkinManager;

// The text style of one font category.
class SkinFontInfo : public CObject {
    DECLARE_SERIAL(SkinFontInfo)
public:
    enum Flags : int32_t {
        kNoBackground = 0x1,
        kCentred = 0x8,
        kRight = 0x10,
        kUnderline = 0x40,
        kBold = 0x80,
        kLight = 0x100,
        kItalic = 0x200,
    };
    SkinFontInfo() = default;
    SkinFontInfo(const CString& category, const CString& face, int32_t size, int32_t colour);

    void Serialize(CArchive& ar) override;
    // The style's font from the process-wide font cache (made on first use).
    CFont* GetFont();
    // (average character width, average character height) of that font.
    std::pair<int32_t, int32_t> GetCharSize();

    CString category;
    CString face;
    int32_t size = 12;
    int32_t colour = 0;      // 0x00BBGGRR
    int32_t background = -1; // 0x00BBGGRR, or -1 for none
    int32_t flags = kNoBackground;
};

// One entry of the font cache.
struct FontCache {
    FontCache();
    ~FontCache();
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    CString face;
    int32_t size = 0;
    std::unique_ptr<CFont> font;
    int32_t averageCharWidth = 0;
    int32_t averageCharHeight = 0;
};

// One skin: its name, cached images and font styles.
class SkinInfo : public CObject {
    DECLARE_SERIAL(SkinInfo)
public:
    SkinInfo() : SkinInfo(nullptr, CString()) {}
    // Opens nothing: the skin's "global.txt" (or the default skin's) is read
    // when its styles are first asked for (the panel's first text), never
    // while the host creates the instance. Skin and image names are reduced
    // to plain names wherever they make a path: every file a skin opens lies
    // in a skin folder under the root.
    SkinInfo(SkinManager* manager, const CString& name);
    ~SkinInfo() override;
    SkinInfo(const SkinInfo&) = delete;
    SkinInfo& operator=(const SkinInfo&) = delete;

    // Name (reduced to a plain name), then images until a null object, then
    // the style list; the archive's styles follow any that the style file
    // gave.
    void Serialize(CArchive& ar) override;

    // Kind 1: a one-channel image; 0: a 32-bit one. A null reference when the
    // image cannot be read (reported once per skin, name and kind).
    SkinBitmapPtr FindImage(const CString& imageName, int32_t kind);
    // Never null: the first style of the category (exact case), else the
    // process-wide default style.
    SkinFontInfo* FindFontStyle(const CString& category);
    // 1..6: "heading 1" .. "user 3"; any other index: "normal".
    SkinFontInfo* FindFontStyleByIndex(int index);
    CFont* GetCategoryFont(const CString& category);

    // Reads a style file ("global.txt") into the styles, after those already
    // there; false when it does not open.
    bool ReadStyleFile(const CString& path);
    // Appends an installed font family name (the faces "font-family" may pick).
    void AddInstalledFontName(const CString& name);
    const std::vector<CString>& InstalledFontNames() const { return installedFonts_; }

    const CString& GetName() const { return name_; }
    SkinManager* GetManager() const { return manager_; }
    const std::vector<SkinBitmapPtr>& Images() const { return images_; }
    // The style file's styles first (read now if they were not yet), then
    // the archive's.
    CTypedPtrList<CObList, SkinFontInfo*>& Styles();

private:
    // Reads the skin's style file on the first call: its styles go before
    // any the archive or ReadStyleFile gave, as when it was read first.
    void ReadOwnStyleFile();
    void ApplyStyleLine(const CString& line, SkinFontInfo*& current, SkinFontInfo& scratch);
    // One try of the image lookup in a skin's folder; true when read.
    bool TryReadImage(CAnimBitmap& image, const CString& skinName, const CString& imageName, CString& lastPath) const;

    CString name_;
    std::vector<SkinBitmapPtr> images_;
    CTypedPtrList<CObList, SkinFontInfo*> styles_{10};
    SkinManager* manager_ = nullptr;
    std::vector<CString> installedFonts_;
    // The name the skin was made with: it picks the style file (an archive's
    // skin is made without one and takes the default skin's).
    CString styleFileSkin_;
    bool styleFileRead_ = false;
};

// The process-wide list of skins and the font cache.
class SkinManager {
public:
    // The font cache keeps this many entries before it pushes out the oldest.
    static constexpr int kFontCacheLimit = 10;

    static SkinManager& Instance();
    ~SkinManager();
    SkinManager(const SkinManager&) = delete;
    SkinManager& operator=(const SkinManager&) = delete;

    // Appends the archive's skins (the first skin of a name wins).
    void LoadSkins(CArchive& ar);
    // Skin folders are looked for in the plug-in's data folder (the folder
    // beside the library, named after it: GetPluginDataFolder), where the
    // files a project names are looked for too; never in the host's current
    // folder, which is no place of the plug-in's.
    static CString DefaultSkinRoot();

    // The skin of that name (ignoring case), else "default", else the first
    // skin; when no skin exists at all, a "default" skin made for the purpose
    // (kept outside the list).
    SkinInfo* FindSkin(const CString& name);
    FontCache* GetCachedFont(const SkinFontInfo& style);

    const CString& GetSkinRoot() const { return root_; }
    // Test support: skin folders looked for below `root` (ending with a
    // separator) from now on, by every skin whose style file or image is
    // not read yet.
    void SetSkinRoot(const CString& root) { root_ = root; }
    const CList<SkinInfo*, SkinInfo*>& Skins() const { return skins_; }
    const CList<FontCache*, FontCache*>& FontCaches() const { return fonts_; }
    // Test support: drops every skin and font.
    void Clear();

private:
    SkinManager() : root_(DefaultSkinRoot()) {}

    CList<SkinInfo*, SkinInfo*> skins_{10};
    CList<FontCache*, FontCache*> fonts_{10};
    CString root_;
    std::unique_ptr<SkinInfo> fallback_;
};

// Makes a font cache entry: the GDI font of the style's face (generic names
// mapped), size and flags, and its average character size.
std::unique_ptr<FontCache> CreateSkinFont(const SkinFontInfo& style);

// "Normal,Heading 1,Heading 2,Heading 3,User 1, User 2, User 3".
CString GetFontCategoryList();

// Selects a style into a device context and remembers what it replaced.
// Callers end it with Restore; the destructor restores nothing.
class SkinFontScope {
public:
    // Alignment -1: left.
    SkinFontScope(SkinInfo* skin, CDC* dc, const CString& category, int alignment);
    // Alignment -1: from the style (centre, right, else left); the style's
    // background when it has one.
    SkinFontScope(SkinInfo* skin, CDC* dc, int categoryIndex, int alignment);
    void Restore(CDC* dc);

private:
    CDC* dc_ = nullptr;
    CFont* oldFont_ = nullptr;
    uint32_t oldTextColour_ = 0;
    uint32_t oldBackground_ = 0;
    int oldBackgroundMode_ = 0;
    uint32_t oldAlignment_ = 0;
};
