// The file services that IDspApplication gives every application alike: where
// a player's or recorder's file name points, and the plain disk open.
#include <memory>

#include "engine/wb_audio_master.h"
#include "engine/data_file_path.h"
#include "platform/classlib/cfile.h"
#include "platform/threads/thread_role.h"
#include "platform/win/file_system.h"
#include "platform/win/named_file.h"
#include "types/conversions.h"

CString IDspApplication::ResolveFilePath(const CString& name, const CString& defaultExtension) {
    WB_NOT_AUDIO_THREAD();
    std::u16string path;
    CompleteDataFilePath(GetDataFolder().View(), name.View(), defaultExtension.View(), path);
    return CString(std::move(path));
}

PlacedName IDspApplication::PlaceDataFile(const CString& name, const CString& defaultExtension) {
    const std::string folder = GetDataFolder().ToUtf8();
    CString completed = name;
    if (GetFileExtension(name).IsEmpty() && !defaultExtension.IsEmpty())
        completed += CString(u".") + defaultExtension;
    PlacedName place = PlaceStoredName(folder, completed.ToUtf8());
    if (place.refusal == NamedFileRefusal::none && completed != name) {
        const PlacedName given = PlaceStoredName(folder, name.ToUtf8());
        if (given.refusal == NamedFileRefusal::folder ||
            (given.refusal == NamedFileRefusal::none && FolderExists(given.Path())))
            place.refusal = NamedFileRefusal::folder;
    }
    return place;
}

std::unique_ptr<CFile> IDspApplication::OpenFile(const CString& name, const CString& defaultExtension, UINT,
                                                 NamedFileRefusal* refusal) {
    WB_NOT_AUDIO_THREAD();
    const PlacedName place = PlaceDataFile(name, defaultExtension);
    NamedFileRefusal why = place.refusal;
    auto file = std::make_unique<CFile>();
    if (why == NamedFileRefusal::none && OpenNamedFileForReading(*file, place.Path(), why))
        return file;
    if (refusal)
        *refusal = why;
    return nullptr;
}

std::unique_ptr<CFile> IDspApplication::OpenRecordingFile(const CString& name, const CString& defaultExtension,
                                                          RecordingCheck isRecording, CString& path,
                                                          RecordingRefusal& why) {
    WB_NOT_AUDIO_THREAD();
    const PlacedName place = PlaceDataFile(name, defaultExtension);
    path = CString::FromUtf8(place.Path());
    std::unique_ptr<CFile> file = NewRecordingFile();
    if (!OpenNamedFileForRecording(*file, place, isRecording, why))
        return nullptr;
    return file;
}

std::unique_ptr<CFile> IDspApplication::NewRecordingFile() { return std::make_unique<CFile>(); }
