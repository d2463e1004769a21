/*
 * Gives panel widgets a skin, text extents and lower-cased names through three helpers that do not
 * depend on each other.
 */
#include "controls/widget_support.h"

#include "platform/gfx/cdc.h"

SkinInfo* WidgetSkin(CVisualOb* widget) {
    SkinInfo* skin = widget ? widget->GetSkin() : nullptr;
    return skin ? skin : SkinManager::Instance().FindSkin(CString(u"default"));
}

SIZE MeasureText(CFont* font, const CString& text) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    // A null font measures with the context's default font.
    CFont* old = font ? dc.SelectObject(font) : nullptr;
    const CSize extent = dc.GetTextExtent(text);
    // The old font goes back before the context is destroyed, so the caller's font is not left
    // selected.
    if (old)
        dc.SelectObject(old);
    return SIZE{extent.cx, extent.cy};
}

CString LowerCase(const CString& text) {
    std::u16string result(text.View());
    // Only A to Z change; a letter such as É stays as it is.
    for (char16_t& c : result)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return CString(result);
}
