/*
 * Carries out requests that plug-in hosts make for their modules: queueing messages for the GUI
 * side, handing out shared float tables, copying text and completing data file paths. The free
 * functions keep no state and check their arguments before using them. The path answer does keep
 * state: Prepare takes the data folder and reserves the result string, and Resolve then fills that
 * same string at each call.
 */
#include "hosting/plugin_host_services.h"

#include <algorithm>

#include "types/conversions.h"
#include "engine/data_file_path.h"
#include "engine/my_msg_que_stream.h"
#include "engine/ug_base.h"
#include "engine/ulookup.h"
#include "engine/wb_audio_master.h"
#include "platform/threads/thread_role.h"

bool SendSdkMessageToGui(ug_base& module, std::int32_t id, std::intptr_t size, const void* bytes) {
    WbAudioMaster* master = module.AudioMaster();
    if (!master || size < 0 || size > kMaxSdkMessage || (size > 0 && !bytes))
        return false;
    const auto n = static_cast<std::int32_t>(size);
    my_msg_que_output_stream stream(master->GetApplication()->GetDspToGuiQueue(), module.GetHandle(),
                                    FourCharCode("sdk"));
    // The announced length includes the two int32 fields, so a payload of 3 bytes is announced as
    // 11.
    stream << static_cast<std::int32_t>(n + 8) << id << n;
    if (n > 0)
        stream.Write(bytes, n);
    stream.Send();
    return true;
}

std::int32_t ShareLookupTable(ug_base& module, const CString& name, std::int32_t key, std::intptr_t count,
                              float** data) {
    if (!module.AudioMaster() || name.IsEmpty() || !data || count <= 0 || count > kMaxSharedTableEntries)
        return -1;
    ULookup* table = nullptr;
    module.GetSharedLookupTable(name, &table, key);
    if (!table)
        return -1;
    // The table is marked filled before the caller has written an entry, so just the first
    // requester is told to fill it. Later ones share the data, and their count does not resize it.
    std::int32_t mustFill = 0;
    if (!table->filled) {
        table->SetSize(static_cast<std::int32_t>(count));
        table->filled = true;
        mustFill = 1;
    }
    *data = table->GetData();
    return mustFill;
}

CString ProjectVendorText(WbAudioMaster* master) {
    return master && master->GetApplication() ? master->GetApplication()->GetProjectVendorText() : CString();
}

void CopyTerminated(std::u16string_view text, char16_t* buffer, std::intptr_t count) {
    if (!buffer || count < 1)
        return;
    // One place is kept for the terminator: with count 4, a text of five characters is cut to
    // three.
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(count - 1));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = u'\0';
}

void DataFilePathAnswer::Prepare(WbAudioMaster& master) {
    WB_NOT_AUDIO_THREAD();
    IDspApplication* application = master.GetApplication();
    folder_ = application ? application->GetDataFolder() : CString();
    path_.reserve(CompletedPathRoom(folder_.View(), std::u16string_view(), std::u16string_view()) + 2 * kMaxName);
    prepared_ = true;
}

std::u16string_view DataFilePathAnswer::Resolve(WbAudioMaster& master, std::u16string_view name,
                                                std::u16string_view defaultExtension) {
    if (!prepared_) {
        IDspApplication* application = master.GetApplication();
        path_ = application ? application->ResolveFilePath(CString(name), CString(defaultExtension)).Str()
                            : std::u16string(name);
        return path_;
    }
    // Prepare reserved room for a name and an extension of at most kMaxName units each, so longer
    // ones are turned away here.
    if (name.size() > kMaxName || defaultExtension.size() > kMaxName) {
        path_.clear();
        return path_;
    }
    CompleteDataFilePath(folder_.View(), name, defaultExtension, path_);
    return path_;
}
