/*
 * Passes the file names of players and recorders on to the application behind the audio master,
 * and words the refusals that come back for messages. Without an application, the openers answer
 * with a missing refusal, so a caller handles that case like a file that is not there.
 * ReadPlayerFile ties finding to reading through the load job and notes the folder searched, which
 * LoadPlayerFile then gives to the DescribeNamedFile overload that takes one. Nothing is kept here
 * between calls.
 */
#include "modules/players/module_file.h"

#include "engine/ug_base.h"
#include "engine/wb_audio_master.h"
#include "platform/threads/thread_role.h"
#include "platform/win/kernel.h"

std::unique_ptr<CFile> OpenModuleFile(WbAudioMaster& master, const CString& name, const CString& defaultExtension,
                                      UINT openFlags, NamedFileRefusal& refusal) {
    refusal = NamedFileRefusal::missing;
    IDspApplication* application = master.GetApplication();
    if (application == nullptr)
        return nullptr;
    // The missing set above stands only for an absent application; it must not be carried into the
    // application's own answer.
    refusal = NamedFileRefusal::none;
    return application->OpenFile(name, defaultExtension, openFlags, &refusal);
}

IDspApplication::FileOpener FindModuleFile(WbAudioMaster& master, const CString& name, const CString& defaultExtension,
                                           UINT openFlags) {
    IDspApplication* application = master.GetApplication();
    if (application == nullptr) {
        // Captures nothing, so it can outlive the master, and the caller gets an opener it can
        // call in either case.
        return [](NamedFileRefusal& refusal) -> std::unique_ptr<CFile> {
            refusal = NamedFileRefusal::missing;
            return nullptr;
        };
    }
    return application->FindFile(name, defaultExtension, openFlags);
}

FileRef<LoadedFile> ReadPlayerFile(LoadJob& job, WbAudioMaster& master, const void* kind, const CString& name,
                                   const CString& defaultExtension, const LoadJob::ReadFunction& read,
                                   NamedFileRefusal& refusal, CString& lookedIn) {
    return job.ReadShared(
        kind, name,
        [&] {
            // Filled only if ReadShared runs this finder; otherwise `lookedIn` stays as the caller
            // passed it, and an empty one leaves the folder out of the message. The captures are
            // references, so the finder must run before ReadPlayerFile returns.
            lookedIn = LookedInFolder(master, name);
            return FindModuleFile(master, name, defaultExtension,
                                  CFile::modeRead | CFile::typeBinary | CFile::shareDenyNone);
        },
        read, refusal);
}

std::unique_ptr<CFile> OpenRecordingFile(WbAudioMaster& master, const CString& name, const CString& defaultExtension,
                                         RecordingCheck isRecording, CString& path, RecordingRefusal& why) {
    WB_NOT_AUDIO_THREAD();
    IDspApplication* application = master.GetApplication();
    if (application == nullptr) {
        path = name;
        // Error 0 makes DescribeNamedFile use the refusal's own text instead of a system error's.
        why = RecordingRefusal{NamedFileRefusal::missing, 0};
        return nullptr;
    }
    return application->OpenRecordingFile(name, defaultExtension, isRecording, path, why);
}

CString DescribeNamedFile(const CString& name, NamedFileRefusal refusal) {
    const CString what(NamedFileRefusalText(refusal));
    return what.IsEmpty() ? name : name + u" (" + what + u")";
}

CString LookedInFolder(WbAudioMaster& master, const CString& name) {
    IDspApplication* application = master.GetApplication();
    return application == nullptr ? CString() : CString::FromUtf8(application->PlaceDataFile(name, CString()).folder);
}

CString DescribeNamedFile(const CString& name, NamedFileRefusal refusal, const CString& lookedIn) {
    // Only a name that was not found needs the place: one found there (a
    // folder, a FIFO) is the user's own to find.
    const bool notFound = refusal == NamedFileRefusal::missing || refusal == NamedFileRefusal::notFound;
    if (!notFound || lookedIn.IsEmpty())
        return DescribeNamedFile(name, refusal);
    const CString what(NamedFileRefusalText(refusal));
    const CString looked = u"looked in " + lookedIn;
    // With no refusal text, "a.wav" looked for in "/x/" gives "a.wav (looked in /x/)"; otherwise
    // the text comes first, then "; ".
    return name + u" (" + (what.IsEmpty() ? looked : what + u"; " + looked) + u")";
}

CString DescribeNamedFile(const CString& name, const RecordingRefusal& why) {
    // An error number counts only beside missing; any other refusal keeps its own wording.
    if (why.refusal == NamedFileRefusal::missing && why.error != 0)
        return DescribeFileFailure(name, SystemErrorText(why.error));
    return DescribeNamedFile(name, why.refusal);
}

CString DescribeFileFailure(const CString& name, const std::string& reason) {
    return reason.empty() ? name : name + u" (" + CString::FromUtf8(reason) + u")";
}

void SayFileFailure(ug_base& module, std::u16string_view what, std::u16string_view name, std::u16string_view reason) {
    // Handed over as separate views, since joining them into a CString here could allocate on the
    // audio thread.
    if (reason.empty())
        module.ShowMessage({what, u" : ", name});
    else
        module.ShowMessage({what, u" : ", name, u" (", reason, u")"});
}

void SayStalledFile(ug_base& module, std::u16string_view name) {
    module.ShowMessage({name, u" stalled on the disk: what played before plays on until it is read"});
}
