// Where a module's data-file name points, as the application completes it:
// the one rule behind IDspApplication::ResolveFilePath, in a form that
// allocates nothing, for the module plug-in hosts that answer a plug-in's
// question on the audio thread with a data folder taken when they open.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// [any] ".ext" appended to a name without an extension (a name without one
// stays as given, folder and all, when no default extension is given), then
// `folder` (ending with its separator) put in front of a relative name: one
// without a drive or a leading separator. Into `out`, emptied first; nothing
// is allocated while out's capacity holds CompletedPathRoom of the parts.
void CompleteDataFilePath(std::u16string_view folder, std::u16string_view name, std::u16string_view defaultExtension,
                          std::u16string& out);

// The room CompleteDataFilePath may need for these parts.
inline std::size_t CompletedPathRoom(std::u16string_view folder, std::u16string_view name,
                                     std::u16string_view defaultExtension) {
    return folder.size() + name.size() + 1 + defaultExtension.size();
}
