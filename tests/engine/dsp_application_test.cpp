// The file services every application inherits (IDspApplication) are for the
// threads that may wait on a disk: called from a block they stop before
// placing or opening anything.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/wb_audio_master.h"
#include "platform/classlib/cfile.h"
#include "testing/test_dsp_application.h"
#include "testing/thread_roles.h"

#if !defined(NDEBUG) || defined(WB_THREAD_ROLE_CHECKS)
TEST(DspApplicationDeathTest, FileServicesStopOnTheAudioThread) {
    TestDspApplication application;
    application.dataFolder = u"/nonexistent/";
    // As in the plug-in: a bench that reads files at once lets its opens
    // run as its loader would.
    application.backgroundFileLoads = true;
    CString path;
    RecordingRefusal refusal;
    const RecordingCheck anything = [](const unsigned char*, std::size_t, std::uint64_t) { return true; };
    const struct {
        const char* operation;
        std::function<void()> call;
    } cases[] = {
        {"ResolveFilePath", [&] { application.ResolveFilePath(u"take", u"wav"); }},
        {"OpenFile", [&] { application.OpenFile(u"take", u"wav", CFile::modeRead); }},
        {"OpenRecordingFile", [&] { application.OpenRecordingFile(u"take", u"wav", anything, path, refusal); }},
    };
    for (const auto& c : cases)
        EXPECT_DEATH(OnAudioThread(c.call),
                     std::string(c.operation) + " must run on a thread other than the audio thread")
            << c.operation;
}
#endif
