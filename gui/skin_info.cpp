/*
 * Finds the images, text styles and fonts of a skin and puts a style into a device context.
 * SkinManager holds the skins read from projects and one font cache; FindSkin picks a skin, which
 * then serves images and styles by name. Images come from the skin's folder, then the default
 * skin, and stay cached in the SkinInfo. Styles come from the archive and from a style file read
 * at the first style lookup, and their fonts are made on demand by the manager. SkinFontScope
 * joins these for drawing: its constructor selects the style and saves the old state, and Restore
 * puts that back.
 */
#include "gui/skin_info.h"

#include <algorithm>
#include <limits>

#include "core/cdocob.h"
#include "core/document_versions.h"
#include "catalogue/plugin_folder.h"
#include "core/embedded_file.h"
#include "gui/default_skin.h"
#include "types/conversions.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/gdi_objects.h"
#include "platform/gfx/text.h"
#include "platform/win/message_box.h"

IMPLEMENT_SERIAL(SkinFontInfo, CObject, 1)
IMPLEMENT_SERIAL(SkinInfo, CObject, 1)

namespace {

// Skins before this archive version store one skin without a count.

bool IsQuote(char16_t c) { return c == u'"' || c == u'\''; }

// Gives -1 also when start is at or past the end, as after a closing quote that ends the line;
// StyleTokens then takes the whole rest as the token.
int FindSeparator(const CString& text, int start) {
    for (int i = std::max(start, 0); i < text.GetLength(); ++i)
        if (text[i] == u' ' || text[i] == u',')
            return i;
    return -1;
}

// Splits a style-file line: a token runs to the first blank or comma, or,
// when it starts with a quote, to the next same quote and on to the next
// blank or comma; tokens are trimmed, empty ones skipped, a token starting
// with ';' ends the line, and quotes at a token's ends are dropped.
std::vector<CString> StyleTokens(CString rest) {
    std::vector<CString> tokens;
    while (!rest.IsEmpty()) {
        int end = -1;
        // For `font-family "Times New Roman", Arial` the first token ends at the blank. The rest
        // then starts with a quote, whose partner is at 16, so the search goes on from 17 and
        // finds the comma there; the blanks inside the quotes do not split the name. A quote
        // without a partner takes the rest of the line.
        if (IsQuote(rest[0])) {
            const int closing = rest.Find(rest[0], 1);
            end = closing < 0 ? -1 : FindSeparator(rest, closing + 1);
        } else {
            end = FindSeparator(rest, 0);
        }
        CString token = end < 0 ? rest : rest.Left(end);
        rest = end < 0 ? CString() : rest.Mid(end + 1);
        // Brings the next token to index 0, where the quote test looks. Each pass also removes at
        // least the separator or empties the text, so the loop ends.
        rest.TrimLeft();
        token.Trim();
        if (token.IsEmpty())
            continue;
        // Tested while the quotes are still on, so a quoted token that begins with ';' is kept as
        // a value.
        if (token[0] == u';')
            break;
        // A pair of quotes with nothing between them becomes an empty token and is still added, so
        // the code that reads the tokens must cope with empty text.
        if (IsQuote(token[0])) {
            token = token.Mid(1);
            if (!token.IsEmpty() && IsQuote(token[token.GetLength() - 1]))
                token = token.Left(token.GetLength() - 1);
        }
        tokens.push_back(token);
    }
    return tokens;
}

// "#" and hexadecimal digits, or a decimal number.
int32_t ColourValue(const CString& text) {
    if (!text.IsEmpty() && text[0] == u'#')
        return static_cast<int32_t>(StringToInt(text.Mid(1).View(), 16));
    return StringToInt(text.View());
}

// Gives 0 for an empty token, which matches none of the letters compared in ApplyStyleLine. Only A
// to Z are changed.
char16_t FirstLetterLower(const CString& text) {
    if (text.IsEmpty())
        return 0;
    const char16_t c = text[0];
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// The folder a skin's files are looked for in: the root, then the skin's
// name reduced to a plain name (as embedded file names are), so that a
// name stored in a project cannot lead outside the skin folders. Empty
// when the name reduces to nothing: such a skin has no folder.
CString SkinFolder(const CString& root, const CString& skinName) {
    const CString plain = imbedded_file::SafeFileName(skinName);
    return plain.IsEmpty() ? CString() : root + plain + CString(u"\\");
}

// Callers append folder and file names directly to the result, so the root has to end with a
// backslash. A skin without a manager uses the process-wide one.
CString SkinRoot(const SkinManager* manager) { return (manager ? *manager : SkinManager::Instance()).GetSkinRoot(); }

// One object shared by all skins and handed out as a plain pointer: callers must not delete it,
// and a change to it is seen by every later user.
SkinFontInfo& DefaultStyle() {
    static SkinFontInfo style(CString(), CString(u"Arial"), 12, 0);
    return style;
}

} // namespace

// ---- SkinFontInfo ---------------------------------------------------------------

SkinFontInfo::SkinFontInfo(const CString& category_, const CString& face_, int32_t size_, int32_t colour_)
    : category(category_), face(face_), size(size_), colour(colour_) {}

// The order of the fields is the archive format and must stay the same in both branches. Writing
// stores all six; reading takes the last two only from documents newer than kFontBackground, and
// otherwise leaves them as they were constructed.
void SkinFontInfo::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << category << face << size << colour << background << flags;
        return;
    }
    ar >> category >> face >> size >> colour;
    if (GetDocumentVersion() > DocVersion::kFontBackground)
        ar >> background >> flags;
}

// The font belongs to the manager's cache. The pointer is good only until a later lookup drops the
// entry or Clear runs, so fetch it again for each use and do not delete it.
CFont* SkinFontInfo::GetFont() {
    FontCache* entry = SkinManager::Instance().GetCachedFont(*this);
    return entry ? entry->font.get() : nullptr;
}

// The sizes were measured once, when CreateSkinFont made the font; a lookup here may therefore
// create the font.
std::pair<int32_t, int32_t> SkinFontInfo::GetCharSize() {
    FontCache* entry = SkinManager::Instance().GetCachedFont(*this);
    if (entry == nullptr)
        return {0, 0};
    return {entry->averageCharWidth, entry->averageCharHeight};
}

FontCache::FontCache() = default;
FontCache::~FontCache() = default;

// ---- SkinInfo -------------------------------------------------------------------------

SkinInfo::SkinInfo(SkinManager* manager, const CString& name) : name_(name), manager_(manager), styleFileSkin_(name) {
    // ApplyStyleLine accepts a font-family only if it is in this list, so the names must be there
    // before the style file is read.
    for (const CString& family : EnumInstalledFontFamilies())
        AddInstalledFontName(family);
}

// Works on styleFileSkin_, the name given to the constructor, and not on name_, which Serialize
// replaces. The flag is set before the file is looked for, so a missing file is not searched for
// again at each lookup.
void SkinInfo::ReadOwnStyleFile() {
    if (styleFileRead_)
        return;
    styleFileRead_ = true;
    // A skin without a folder of its own (the archive's skins are made with
    // an empty name) takes the default skin's style file.
    const CString root = SkinRoot(manager_);
    const CString folder = SkinFolder(root, styleFileSkin_);
    CString path = folder.IsEmpty() ? CString() : folder + CString(u"global.txt");
    if (path.IsEmpty() || !FileExists(path))
        path = root + CString(u"default\\global.txt");
    if (!FileExists(path))
        return;
    // Styles already loaded from the archive are set aside and put back behind those of the file.
    // FindFontStyle takes the first match, so if both define "normal", the file's wins. They go
    // back even when the file cannot be opened; otherwise nothing would own them.
    std::vector<SkinFontInfo*> later;
    while (!styles_.IsEmpty())
        later.push_back(styles_.RemoveHead());
    ReadStyleFile(path);
    for (SkinFontInfo* style : later)
        styles_.AddTail(style);
}

CTypedPtrList<CObList, SkinFontInfo*>& SkinInfo::Styles() {
    ReadOwnStyleFile();
    return styles_;
}

SkinInfo::~SkinInfo() {
    // The list holds plain pointers that the skin owns, so they must be deleted before the list is
    // emptied.
    for (POSITION at = styles_.GetHeadPosition(); at != nullptr;)
        delete styles_.GetNext(at);
    styles_.RemoveAll();
    images_.clear();
}

void SkinInfo::AddInstalledFontName(const CString& name) { installedFonts_.push_back(name); }

bool SkinInfo::ReadStyleFile(const CString& path) {
    CStdioFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeText))
        return false;
    // Receives the keys that stand before the first FONT_CATEGORY line; it is dropped at the end,
    // so they affect no style.
    SkinFontInfo scratch;
    SkinFontInfo* current = nullptr;
    CString line;
    while (file.ReadString(line))
        ApplyStyleLine(line, current, scratch);
    file.Close();
    return true;
}

// `current` carries the open category from line to line: FONT_CATEGORY starts a new style and the
// lines after it change that one. Key names are compared exactly, so their case matters.
void SkinInfo::ApplyStyleLine(const CString& line, SkinFontInfo*& current, SkinFontInfo& scratch) {
    const std::vector<CString> t = StyleTokens(line);
    if (t.empty())
        return;
    const CString& key = t[0];
    if (key == u"FONT_CATEGORY") {
        if (t.size() < 2)
            return;
        // Stored in lower case because FindFontStyle compares exactly; FindFontStyleByIndex asks
        // for lower-case names.
        CString category = t[1];
        category.MakeLower();
        // The list owns the new style. It starts as white 12-unit Arial, so a category with no
        // further lines is still usable.
        current = new SkinFontInfo(category, CString(u"Arial"), 12, 0xFFFFFF);
        styles_.AddTail(current);
        return;
    }
    // A key without its value changes nothing.
    if (t.size() < 2)
        return;
    SkinFontInfo& style = current ? *current : scratch;
    if (key == u"font-family") {
        // The names are a list of preferences: the first installed one wins, in any case, and is
        // stored with the installed spelling. If none is installed, the face stays as it was.
        for (size_t i = 1; i < t.size(); ++i) {
            const auto installed =
                std::find_if(installedFonts_.begin(), installedFonts_.end(),
                             [&](const CString& name) { return name.CompareNoCase(t[i].View()) == 0; });
            if (installed != installedFonts_.end()) {
                style.face = *installed;
                return;
            }
        }
    } else if (key == u"font-size") {
        style.size = StringToInt(t[1].View());
    } else if (key == u"font-color") {
        style.colour = ColourValue(t[1]);
    } else if (key == u"background-color") {
        // The index form of SkinFontScope fills behind the text only when this value is 0 or more.
        style.background = ColourValue(t[1]);
        style.flags &= ~SkinFontInfo::kNoBackground;
    } else if (key == u"text-align") {
        // Flags are only added, so any other word, such as "left", leaves the alignment alone. If
        // both flags end up set, SkinFontScope prefers centred.
        const char16_t c = FirstLetterLower(t[1]);
        if (c == u'r')
            style.flags |= SkinFontInfo::kRight;
        else if (c == u'c')
            style.flags |= SkinFontInfo::kCentred;
    } else if (key == u"text-decoration") {
        if (FirstLetterLower(t[1]) == u'u')
            style.flags |= SkinFontInfo::kUnderline;
    } else if (key == u"font-style") {
        if (FirstLetterLower(t[1]) == u'i')
            style.flags |= SkinFontInfo::kItalic;
    } else if (key == u"font-weight") {
        // A word is judged by its first letter, anything else as a number: 300 gives light, 700
        // gives bold, while 0 and 301 to 550 add no flag.
        const char16_t c = FirstLetterLower(t[1]);
        if (c == u'b') {
            style.flags |= SkinFontInfo::kBold;
        } else if (c == u'l') {
            style.flags |= SkinFontInfo::kLight;
        } else {
            const int32_t weight = StringToInt(t[1].View());
            if (weight != 0 && weight < 301)
                style.flags |= SkinFontInfo::kLight;
            else if (weight > 550)
                style.flags |= SkinFontInfo::kBold;
        }
    }
}

// Reads the name, then images up to a null object, then a counted run of styles. It fills styles_
// directly and not through Styles(), which would read the style file in the middle of loading.
void SkinInfo::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return; // the run time never writes skins
    CString name;
    ar >> name;
    // Reduced as the containers' skin names are, which find it by name.
    name_ = imbedded_file::SafeFileName(name);
    // The images have no count in front of them; the null object is their end mark and must be
    // consumed before the style count is read.
    for (;;) {
        CObject* object = ar.ReadOwnedObject(RUNTIME_CLASS(CAnimBitmap));
        if (object == nullptr)
            break;
        images_.emplace_back(static_cast<CAnimBitmap*>(object));
    }
    const DWORD count = ar.ReadCount();
    for (DWORD i = 0; i < count; ++i)
        if (CObject* style = ar.ReadOwnedObject(RUNTIME_CLASS(SkinFontInfo)))
            styles_.AddTail(static_cast<SkinFontInfo*>(style));
}

bool SkinInfo::TryReadImage(CAnimBitmap& image, const CString& skinName, const CString& imageName,
                            CString& lastPath) const {
    // "global" names the root itself; an image name, like a skin's, is
    // reduced to a plain name, so a stored path of any kind (absolute, a
    // drive letter, "..") finds the file of its name in the skin's folder.
    const CString root = SkinRoot(manager_);
    const CString base = skinName == u"global" ? root : SkinFolder(root, skinName);
    const CString plain = imbedded_file::SafeFileName(imageName);
    if (base.IsEmpty() || plain.IsEmpty())
        return false;
    CString path = base + plain;
    // A name with an extension is used as it is if the file exists. Otherwise the extension is
    // replaced: a missing "knob.gif" leads to "knob.png", and if that is missing too, to
    // "knob.bmp", which is not checked here and fails in the read below.
    if (GetFileExtension(path).IsEmpty() || !FileExists(path)) {
        const CString stem = RemoveFileExtension(path);
        path = stem + CString(u".png");
        if (!FileExists(path))
            path = stem + CString(u".bmp");
    }
    // Set before the read, so that the error message in FindImage can name the file that failed.
    lastPath = path;
    return image.ReadImageDescription(path) == 0;
}

// The cache key is the name without its extension plus the kind, so "knob.png" and "knob.bmp"
// share an entry, while the same image asked for in another kind is loaded separately.
SkinBitmapPtr SkinInfo::FindImage(const CString& imageName, int32_t kind) {
    const CString key = RemoveFileExtension(imageName);
    for (const SkinBitmapPtr& cached : images_)
        if (cached->GetName() == key.View() && cached->GetKind() == kind)
            return cached->HasPixels() ? cached : SkinBitmapPtr();

    SkinBitmapPtr image(new CAnimBitmap(key, kind));
    CString skinName = name_;
    CString lastPath;
    // At most two passes: the skin's own folder, then "default". A skin already named "default"
    // gets one. The painted image is tried only after the default skin's file has failed, so a
    // file on disk takes precedence.
    for (;;) {
        if (TryReadImage(*image, skinName, imageName, lastPath))
            break;
        // Last, the default skin that the plug-in carries.
        if (skinName == u"default") {
            // Painted into a new object, so that nothing left behind by the failed reads gets into
            // the result.
            SkinBitmapPtr painted(new CAnimBitmap(key, kind));
            if (PaintDefaultSkinImage(*painted)) {
                image = painted;
                break;
            }
        }
        if (skinName == u"default") {
            CString text;
            text.Format(u"Error Loading Image.  Check this file exists: %s", lastPath);
            ShowMessageBox(text.View());
            break;
        }
        skinName = CString(u"default");
    }
    // A failed image is cached as well. Later calls find it, see that it has no pixels and answer
    // null without searching the disk or showing the message again.
    images_.push_back(image);
    return image->HasPixels() ? image : SkinBitmapPtr();
}

// The result is not null, and callers such as GetCategoryFont and SkinFontScope use it without a
// check. It belongs to the skin or is the shared fallback.
SkinFontInfo* SkinInfo::FindFontStyle(const CString& category) {
    ReadOwnStyleFile();
    for (POSITION at = styles_.GetHeadPosition(); at != nullptr;) {
        SkinFontInfo* style = styles_.GetNext(at);
        if (style->category == category.View())
            return style;
    }
    // The flags are set again each time because the object is shared and an earlier caller may
    // have changed them.
    SkinFontInfo& fallback = DefaultStyle();
    fallback.flags = SkinFontInfo::kNoBackground;
    return &fallback;
}

SkinFontInfo* SkinInfo::FindFontStyleByIndex(int index) {
    static const char16_t* const kCategories[] = {u"heading 1", u"heading 2", u"heading 3",
                                                  u"user 1",    u"user 2",    u"user 3"};
    // Indexes count from 1, so 4 takes entry 3, "user 1"; 0, 7 and negative numbers give "normal".
    const CString category = index >= 1 && index <= 6 ? CString(kCategories[index - 1]) : CString(u"normal");
    return FindFontStyle(category);
}

CFont* SkinInfo::GetCategoryFont(const CString& category) { return FindFontStyle(category)->GetFont(); }

// Counted from 0, the positions agree with FindFontStyleByIndex: Normal is 0, Heading 1 is 1 and
// User 3 is 6. Keep the two in step.
CString GetFontCategoryList() { return CString(u"Normal,Heading 1,Heading 2,Heading 3,User 1, User 2, User 3"); }

// ---- SkinManager ------------------------------------------------------------------------

CString SkinManager::DefaultSkinRoot() { return GetPluginDataFolder(); }

// Built at the first call and destroyed at process exit, when the destructor frees the skins and
// fonts still held.
SkinManager& SkinManager::Instance() {
    static SkinManager manager;
    return manager;
}

SkinManager::~SkinManager() { Clear(); }

// Ends the life of every skin, style and font handed out before, so no pointer from FindSkin or
// GetFont may be used afterwards. The manager itself can be filled again.
void SkinManager::Clear() {
    for (POSITION at = fonts_.GetHeadPosition(); at != nullptr;)
        delete fonts_.GetNext(at);
    fonts_.RemoveAll();
    for (POSITION at = skins_.GetHeadPosition(); at != nullptr;)
        delete skins_.GetNext(at);
    skins_.RemoveAll();
    fallback_.reset();
}

void SkinManager::LoadSkins(CArchive& ar) {
    // Older documents hold exactly one skin with no count in front, so the count is read only
    // where the version has it; reading it elsewhere would shift all that follows.
    int32_t count = 1;
    if (GetDocumentVersion() > DocVersion::kSkinCount)
        ar >> count;
    for (int32_t i = 0; i < count; ++i) {
        auto skin = std::make_unique<SkinInfo>(this, CString());
        // Read in full even if the skin turns out to be known, since the archive must move past
        // it. The first skin of a name is kept, ignoring case, and a later one is freed with
        // `skin`.
        skin->Serialize(ar);
        bool known = false;
        for (POSITION at = skins_.GetHeadPosition(); at != nullptr && !known;)
            known = skins_.GetNext(at)->GetName().CompareNoCase(skin->GetName().View()) == 0;
        if (!known)
            skins_.AddTail(skin.release());
    }
}

// Tries the exact name without regard to case, then "default", then the first skin loaded, and
// last a skin made here, so the result is not null. The manager keeps ownership.
SkinInfo* SkinManager::FindSkin(const CString& name) {
    for (POSITION at = skins_.GetHeadPosition(); at != nullptr;) {
        SkinInfo* skin = skins_.GetNext(at);
        if (skin->GetName().CompareNoCase(name.View()) == 0)
            return skin;
    }
    for (POSITION at = skins_.GetHeadPosition(); at != nullptr;) {
        SkinInfo* skin = skins_.GetNext(at);
        if (skin->GetName().CompareNoCase(u"default") == 0)
            return skin;
    }
    if (!skins_.IsEmpty())
        return skins_.GetHead();
    // No project brought a skin: a "default" skin kept outside the list, so
    // that a project loaded later still adds its own.
    if (!fallback_)
        fallback_ = std::make_unique<SkinInfo>(this, CString(u"default"));
    return fallback_.get();
}

FontCache* SkinManager::GetCachedFont(const SkinFontInfo& style) {
    for (POSITION at = fonts_.GetHeadPosition(); at != nullptr;) {
        FontCache* entry = fonts_.GetNext(at);
        if (entry->face == style.face.View() && entry->size == style.size)
            return entry;
    }
    // New entries go in at the head and a hit does not move its entry, so the tail is the one
    // created longest ago. The test comes before the insertion, so the list can hold
    // kFontCacheLimit + 1 entries.
    if (fonts_.GetCount() > kFontCacheLimit)
        delete fonts_.RemoveTail();
    FontCache* entry = CreateSkinFont(style).release();
    fonts_.AddHead(entry);
    return entry;
}

std::unique_ptr<FontCache> CreateSkinFont(const SkinFontInfo& style) {
    auto entry = std::make_unique<FontCache>();
    // The name as the style gives it, not the replacement chosen below: GetCachedFont compares
    // with the style's face, so "serif" would otherwise miss the cache each time.
    entry->face = style.face;
    entry->size = style.size;

    // Fields not set below stay 0, which asks GDI for its defaults. The height is negated because
    // GDI takes a negative one as character height without internal leading: size 12 becomes -12.
    LOGFONTW font{};
    // A style file's size is outside input: the lowest int has no negation.
    font.lfHeight =
        style.size == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -style.size;
    font.lfPitchAndFamily = DEFAULT_PITCH;
    struct Generic {
        const char16_t* name;
        const char16_t* face;
        BYTE family;
    };
    static const Generic kGeneric[] = {
        {u"serif", u"Times New Roman", FF_ROMAN},  {u"sans-serif", u"Arial", FF_SWISS},
        {u"cursive", u"Zapf-Chancery", FF_SCRIPT}, {u"fantasy", u"Western", FF_DECORATIVE},
        {u"monospace", u"Courier New", FF_MODERN},
    };
    CString face = style.face;
    // A generic name is replaced by a real face, and the family bits guide GDI's choice if that
    // face is not installed: "serif" asks for Times New Roman with FF_ROMAN. Other names pass
    // through unchanged.
    for (const Generic& generic : kGeneric) {
        if (style.face == generic.name) {
            face = CString(generic.face);
            font.lfPitchAndFamily = static_cast<BYTE>(DEFAULT_PITCH | generic.family);
            break;
        }
    }
    // The face field holds 31 characters and the terminator; longer names are cut.
    CopyToWideBuffer(face.View(), font.lfFaceName, LF_FACESIZE);
    if (style.flags & SkinFontInfo::kUnderline)
        font.lfUnderline = 1;
    if (style.flags & SkinFontInfo::kBold)
        font.lfWeight = FW_BOLD;
    // Comes after bold, so a style with both flags is light.
    if (style.flags & SkinFontInfo::kLight)
        font.lfWeight = FW_LIGHT;
    if (style.flags & SkinFontInfo::kItalic)
        font.lfItalic = 1;
    entry->font = std::make_unique<CFont>();
    entry->font->CreateFontIndirect(&font);

    CDC screen;
    screen.CreateCompatibleDC(nullptr);
    CFont* previous = screen.SelectObject(entry->font.get());
    const CSize eight = screen.GetTextExtent(CString(u"8"));
    const CSize em = screen.GetTextExtent(CString(u"M"));
    // The font must be out of the context before the context goes away, since GDI does not delete
    // a font that is still selected.
    screen.SelectObject(previous);
    // Whole-number mean of a digit and a wide capital: widths of 7 and 10 give 8.
    entry->averageCharWidth = (eight.cx + em.cx) / 2;
    entry->averageCharHeight = (eight.cy + em.cy) / 2;
    return entry;
}

// ---- SkinFontScope ------------------------------------------------------------------------

SkinFontScope::SkinFontScope(SkinInfo* skin, CDC* dc, const CString& category, int alignment) : dc_(dc) {
    // This form takes only font and text colour from the style: an alignment of -1 means left, and
    // text is drawn without a background whatever the style says.
    SkinFontInfo* style = skin->FindFontStyle(category);
    oldFont_ = dc->SelectObject(style->GetFont());
    oldAlignment_ = dc->SetTextAlign(alignment == -1 ? TA_LEFT : static_cast<UINT>(alignment));
    oldTextColour_ = dc->SetTextColor(static_cast<COLORREF>(style->colour));
    oldBackgroundMode_ = dc->SetBkMode(TRANSPARENT);
    // The background colour is not changed here but is still recorded, because Restore writes it
    // back in either case.
    oldBackground_ = dc->GetBkColor();
}

SkinFontScope::SkinFontScope(SkinInfo* skin, CDC* dc, int categoryIndex, int alignment) : dc_(dc) {
    SkinFontInfo* style = skin->FindFontStyleByIndex(categoryIndex);
    UINT align = static_cast<UINT>(alignment);
    // Here -1 means the style's own alignment; any other value is passed on as GDI alignment
    // flags.
    if (alignment == -1)
        align = (style->flags & SkinFontInfo::kCentred) ? TA_CENTER
                : (style->flags & SkinFontInfo::kRight) ? TA_RIGHT
                                                        : TA_LEFT;
    oldFont_ = dc->SelectObject(style->GetFont());
    oldAlignment_ = dc->SetTextAlign(align);
    oldTextColour_ = dc->SetTextColor(static_cast<COLORREF>(style->colour));
    if (style->background >= 0) {
        oldBackground_ = dc->SetBkColor(static_cast<COLORREF>(style->background));
        oldBackgroundMode_ = dc->SetBkMode(OPAQUE);
    } else {
        oldBackground_ = dc->SetBkColor(0xFFFFFF);
        oldBackgroundMode_ = dc->SetBkMode(TRANSPARENT);
    }
}

// Needs the same context that the constructor was given, as the saved values are that context's.
// Call it while the old font still exists, and before the style's font can be dropped from the
// cache.
void SkinFontScope::Restore(CDC* dc) {
    dc->SetBkMode(oldBackgroundMode_);
    dc->SetTextColor(oldTextColour_);
    dc->SetBkColor(oldBackground_);
    dc->SetTextAlign(oldAlignment_);
    dc->SelectObject(oldFont_);
}
