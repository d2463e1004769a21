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
    return PlaceDataFileIn(GetDataFolder(), name, defaultExtension);
}

PlacedName IDspApplication::PlaceDataFileIn(const CString& dataFolder, const CString& name,
                                            const CString& defaultExtension) {
    const std::string folder = dataFolder.ToUtf8();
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

IDspApplication::FileOpener IDspApplication::FindFile(const CString& name, const CString& defaultExtension, UINT) {
    WB_NOT_AUDIO_THREAD();
    return [folder = GetDataFolder(), name, defaultExtension](NamedFileRefusal& refusal) -> std::unique_ptr<CFile> {
        auto file = std::make_unique<CFile>();
        if (OpenDataFileIn(*file, folder, name, defaultExtension, refusal))
            return file;
        return nullptr;
    };
}

bool IDspApplication::OpenDataFileIn(CFile& file, const CString& folder, const CString& name,
                                     const CString& defaultExtension, NamedFileRefusal& refusal) {
    const PlacedName place = PlaceDataFileIn(folder, name, defaultExtension);
    refusal = place.refusal;
    return refusal == NamedFileRefusal::none && OpenNamedFileForReading(file, place.Path(), refusal);
}

std::unique_ptr<CFile> IDspApplication::OpenFile(const CString& name, const CString& defaultExtension, UINT openFlags,
                                                 NamedFileRefusal* refusal) {
    WB_NOT_AUDIO_THREAD();
    NamedFileRefusal why = NamedFileRefusal::none;
    std::unique_ptr<CFile> file = FindFile(name, defaultExtension, openFlags)(why);
    if (!file && refusal)
        *refusal = why;
    return file;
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
