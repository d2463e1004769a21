#include "engine/data_file_path.h"

namespace {

// As GetFileExtension: text after a '.' that follows the first character and
// the last separator.
bool HasExtension(std::u16string_view name) {
    for (std::size_t i = name.size(); i-- > 1;) {
        const char16_t c = name[i];
        if (c == u'.')
            return i + 1 < name.size();
        if (c == u'/' || c == u'\\')
            return false;
    }
    return false;
}

bool IsRelative(std::u16string_view path) {
    return path.find(u':') == std::u16string_view::npos && !path.starts_with(u'/') && !path.starts_with(u'\\');
}

} // namespace

void CompleteDataFilePath(std::u16string_view folder, std::u16string_view name, std::u16string_view defaultExtension,
                          std::u16string& out) {
    out.clear();
    const bool complete = !HasExtension(name);
    if (complete && defaultExtension.empty()) {
        out.append(name);
        return;
    }
    // Relative as completed: the extension, too, holds no drive.
    if (IsRelative(name) && (!complete || defaultExtension.find(u':') == std::u16string_view::npos))
        out.append(folder);
    out.append(name);
    if (complete) {
        out.push_back(u'.');
        out.append(defaultExtension);
    }
}
