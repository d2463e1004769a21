// What the DSP hosts of both module SDK generations offer their plug-ins in
// the same way: "sdk" messages to the module's GUI half, shared lookup
// tables, the project's vendor text, the paths of data files, and texts
// copied into a plug-in's buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/cstring.h"

class ug_base;
class WbAudioMaster;

// The largest "sdk" payload either side passes on; larger ones are dropped.
constexpr std::int32_t kMaxSdkMessage = 1 << 20;
// The most entries a plug-in may ask for in one shared table.
constexpr std::int32_t kMaxSharedTableEntries = 1 << 24;

// [audio] An "sdk" message (payload length size + 8: int32 id, int32
// size, the bytes) into the DSP-to-GUI queue, addressed to the module's
// handle. False (nothing sent) without engine, for a negative or too large
// size, or for bytes missing.
bool SendSdkMessageToGui(ug_base& module, std::int32_t id, std::intptr_t size, const void* bytes);

// While modules open (or on the audio thread, at the plug-in's choice): the
// shared float table of that name and key. A table not yet filled gets
// `count` entries and is marked filled; the answer is then 1 (the caller
// fills it), else 0; -1 when the request is refused (no engine, no name or
// out pointer, a count outside 1..kMaxSharedTableEntries).
std::int32_t ShareLookupTable(ug_base& module, const CString& name, std::int32_t key, std::intptr_t count,
                              float** data);

// The project's vendor text, empty when the project sets none or no plug-in
// application owns the engine.
CString ProjectVendorText(WbAudioMaster* master);

// Copies at most count - 1 characters and a terminator; nothing when count < 1.
void CopyTerminated(std::u16string_view text, char16_t* buffer, std::intptr_t count);

// The path of a data file that a plug-in names (IDspApplication::
// ResolveFilePath). A plug-in may ask while blocks run, typically when a file
// name reaches it as a pin value: Prepare takes the data folder when the
// module opens, and from then on the answer is made here without allocating
// and without asking the application (whose data folder is built anew at
// each call).
class DataFilePathAnswer {
public:
    // The longest name answered after Prepare, in UTF-16 units; a longer one
    // is answered with an empty path.
    static constexpr std::size_t kMaxName = 4096;

    // [not audio] At the module's Open.
    void Prepare(WbAudioMaster& master);
    // [any] The completed path, valid until the next call. Before Prepare
    // (the engine has not opened the module, so no block runs) the
    // application completes it.
    std::u16string_view Resolve(WbAudioMaster& master, std::u16string_view name, std::u16string_view defaultExtension);

private:
    CString folder_;
    std::u16string path_;
    bool prepared_ = false;
};
