// Opening the files a player or recorder module names: a file on disk where
// the application places the name, else (for the players) the project's
// embedded file of the same name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/classlib/cfile.h"
#include "platform/classlib/cstring.h"
#include "platform/win/named_file.h"

#include "engine/wb_audio_master.h"
#include "modules/players/file_loader.h"

class ug_base;

// [not audio] (a player's Open, on resume, or its loader thread) The open
// file, owned by the caller; or null and why the disk file was not opened.
std::unique_ptr<CFile> OpenModuleFile(WbAudioMaster& master, const CString& name, const CString& defaultExtension,
                                      UINT openFlags, NamedFileRefusal& refusal);

// [not audio] (a player's loader thread) The opener of the file (see
// IDspApplication::FindFile): it owns all it uses, and may run after the
// application is gone. One that opens nothing (missing) without an
// application.
IDspApplication::FileOpener FindModuleFile(WbAudioMaster& master, const CString& name, const CString& defaultExtension,
                                           UINT openFlags);

// [not audio] (a player's load, on the loader thread) What the file `name`
// names holds for a player, as `read` makes it: found as FindModuleFile finds
// it, opened for reading, and shared with the engine's players of the same
// `kind` (LoadJob::ReadShared). Null, and why in `refusal`, when it opens
// nothing; `lookedIn` gets the folder a relative name was looked for in.
FileRef<LoadedFile> ReadPlayerFile(LoadJob& job, WbAudioMaster& master, const void* kind, const CString& name,
                                   const CString& defaultExtension, const LoadJob::ReadFunction& read,
                                   NamedFileRefusal& refusal, CString& lookedIn);

// [not audio] (a recorder's Open, on resume) The file of a recording, opened
// for writing (IDspApplication::OpenRecordingFile) at the place the
// application gives the name; `path` gets the place, for messages. Null with
// the refusal.
std::unique_ptr<CFile> OpenRecordingFile(WbAudioMaster& master, const CString& name, const CString& defaultExtension,
                                         RecordingCheck isRecording, CString& path, RecordingRefusal& why);

// The name as a message shows it: followed by what it is instead of a file
// that can be used ("x.wav (is a folder)"), when that is known.
CString DescribeNamedFile(const CString& name, NamedFileRefusal refusal);
// [not audio] The folder `master`'s application looks for the relative name
// `name` in (empty for an absolute name, or without an application). Touches
// no disk. Only where the master is known to live: a load's find (the close
// waits for one under way), never after it.
CString LookedInFolder(WbAudioMaster& master, const CString& name);
// The same for a file looked for on disk in `lookedIn` (LookedInFolder): a
// name that was not found is followed by that folder ("a440.wav (No such
// file or directory; looked in /home/u/.vst/x/)").
CString DescribeNamedFile(const CString& name, NamedFileRefusal refusal, const CString& lookedIn);
// The same for a recording's file, and for one the system would not open or
// create, the system's words for why ("x.wav (Permission denied)").
CString DescribeNamedFile(const CString& name, const RecordingRefusal& why);
// A file that could not be opened or written, followed by the system's
// words for why when they are known ("x.wav (No space left on device)").
CString DescribeFileFailure(const CString& name, const std::string& reason);

// [any] Says "`what` : `name` (`reason`)", without the parentheses when
// the reason is not known, without allocating: a recording's failed write,
// said on the audio thread as soon as it is seen.
void SayFileFailure(ug_base& module, std::u16string_view what, std::u16string_view name, std::u16string_view reason);

// [audio] Says, without allocating, that a wait for the file `name` gave up
// (the disk stalled): what played before plays on until the file is read
// (when it is, how late it came is said too). Said when the wait gives up,
// so that a read that never comes (a render that ends first) is said.
void SayStalledFile(ug_base& module, std::u16string_view name);

// [not audio] (a player's load, on the loader thread) What ReadPlayerFile
// makes of `name`; or, when that opens nothing, or makes a `Data` whose
// `unreadable` is set (where `Data` has one: opened, but not a file of its
// kind), a refusal of this load's own, a `Data` that is not playable (and is
// unreadable), whose notice says `before`, the name as DescribeNamedFile gives
// it and `after`.
template <class Data>
FileRef<LoadedFile> LoadPlayerFile(LoadJob& job, WbAudioMaster& master, const void* kind, const CString& name,
                                   const CString& defaultExtension, const LoadJob::ReadFunction& read,
                                   std::u16string_view before, std::u16string_view after = {}) {
    constexpr bool kMarksUnreadable = requires(Data & data) { data.unreadable = true; };
    NamedFileRefusal refusal = NamedFileRefusal::none;
    CString lookedIn;
    FileRef<LoadedFile> loaded = ReadPlayerFile(job, master, kind, name, defaultExtension, read, refusal, lookedIn);
    if constexpr (kMarksUnreadable) {
        if (loaded && !static_cast<const Data&>(*loaded).unreadable)
            return loaded;
    } else if (loaded) {
        return loaded;
    }
    auto* refused = new Data;
    if constexpr (kMarksUnreadable)
        refused->unreadable = true;
    refused->playable = false;
    refused->notice = CString(before) + DescribeNamedFile(name, refusal, lookedIn) + CString(after);
    return FileRef<LoadedFile>(refused);
}
