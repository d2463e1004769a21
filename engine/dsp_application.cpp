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

// Works on text alone. With the folder "/data/" and the default "wav", "kick" becomes
// "/data/kick.wav", while "/tmp/kick.wav" comes back unchanged.
CString IDspApplication::ResolveFilePath(const CString& name, const CString& defaultExtension) {
    WB_NOT_AUDIO_THREAD();
    std::u16string path;
    CompleteDataFilePath(GetDataFolder().View(), name.View(), defaultExtension.View(), path);
    return CString(std::move(path));
}

namespace {

// A name without an extension gets the default one.
bool NameIsCompleted(const CString& name, const CString& defaultExtension) {
    // True for "kick" with the default "wav"; false for "kick.wav", and false whenever no default
    // is given.
    return GetFileExtension(name).IsEmpty() && !defaultExtension.IsEmpty();
}

CString CompletedName(const CString& name, const CString& defaultExtension) {
    return NameIsCompleted(name, defaultExtension) ? name + u"." + defaultExtension : name;
}

} // namespace

PlacedName IDspApplication::PlaceDataFile(const CString& name, const CString& defaultExtension) {
    return PlaceDataFileIn(GetDataFolder(), name, defaultExtension);
}

PlacedName IDspApplication::PlaceDataFileIn(const CString& dataFolder, const CString& name,
                                            const CString& defaultExtension) {
    const std::string folder = dataFolder.ToUtf8();
    PlacedName place = PlaceStoredName(folder, CompletedName(name, defaultExtension).ToUtf8());
    // The added extension can hide that the given name means a folder: "loops/" with "wav" turns
    // into "loops/.wav". So the name is placed a second time without the extension, and a folder
    // refusal found there is taken over. A refusal of the completed name itself is left as it is.
    if (place.refusal == NamedFileRefusal::none && NameIsCompleted(name, defaultExtension) &&
        PlaceStoredName(folder, name.ToUtf8()).refusal == NamedFileRefusal::folder)
        place.refusal = NamedFileRefusal::folder;
    return place;
}

NamedFileRefusal IDspApplication::LookAtGivenName(const CString& dataFolder, const CString& name,
                                                  const CString& defaultExtension) {
    WB_NOT_AUDIO_THREAD();
    // A name that gets no extension is the very name the caller opens, so a separate look would
    // add nothing. Here and below, none means that the given name offers no reason of its own, not
    // that a file can be opened.
    if (!NameIsCompleted(name, defaultExtension))
        return NamedFileRefusal::none;
    const PlacedName given = PlaceStoredName(dataFolder.ToUtf8(), name.ToUtf8());
    if (given.refusal != NamedFileRefusal::none)
        return NamedFileRefusal::none;
    return LookAtNamedPath(given.Path());
}

IDspApplication::FileOpener IDspApplication::FindFile(const CString& name, const CString& defaultExtension, UINT) {
    WB_NOT_AUDIO_THREAD();
    // The opener holds its own copies of the folder and both names and does not capture the
    // application object. A data folder changed after FindFile therefore does not affect it, and
    // it can be called later or more than once.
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
    if (refusal != NamedFileRefusal::none)
        return false;
    const NamedFileRefusal given = LookAtGivenName(folder, name, defaultExtension);
    // Tested before the open, so a folder wins over a file: if "loops" is a folder, asking for
    // "loops" with the default "wav" is refused even when "loops.wav" exists. Other findings about
    // the given name do not stop the open, since the completed file may still be there.
    if (given == NamedFileRefusal::folder) {
        refusal = given;
        return false;
    }
    if (OpenNamedFileForReading(file, place.Path(), refusal))
        return true;
    // The name as given is what the user sees: a loop of links there is
    // why, not that the name with the extension added is missing.
    if (refusal == NamedFileRefusal::notFound && given == NamedFileRefusal::linkLoop)
        refusal = given;
    return false;
}

std::unique_ptr<CFile> IDspApplication::OpenFile(const CString& name, const CString& defaultExtension, UINT openFlags,
                                                 NamedFileRefusal* refusal) {
    WB_NOT_AUDIO_THREAD();
    NamedFileRefusal why = NamedFileRefusal::none;
    std::unique_ptr<CFile> file = FindFile(name, defaultExtension, openFlags)(why);
    // The caller's variable is written only on failure; after a success it still holds what it
    // held before.
    if (!file && refusal)
        *refusal = why;
    return file;
}

std::unique_ptr<CFile> IDspApplication::OpenRecordingFile(const CString& name, const CString& defaultExtension,
                                                          RecordingCheck isRecording, CString& path,
                                                          RecordingRefusal& why) {
    WB_NOT_AUDIO_THREAD();
    PlacedName place = PlaceDataFile(name, defaultExtension);
    // Set before any refusal is acted on, so the caller has the completed path for its message
    // even when null is returned.
    path = CString::FromUtf8(place.Path());
    // Looked at only when placing gave no refusal, which keeps the first reason found.
    if (place.refusal == NamedFileRefusal::none &&
        LookAtGivenName(GetDataFolder(), name, defaultExtension) == NamedFileRefusal::folder)
        place.refusal = NamedFileRefusal::folder;
    std::unique_ptr<CFile> file = NewRecordingFile();
    // A refused place is passed on too instead of returning early, so this one call reports
    // through `why` for refused and accepted places alike. On failure the unused file object is
    // deleted with its pointer.
    if (!OpenNamedFileForRecording(*file, place, isRecording, why))
        return nullptr;
    return file;
}

std::unique_ptr<CFile> IDspApplication::NewRecordingFile() { return std::make_unique<CFile>(); }
