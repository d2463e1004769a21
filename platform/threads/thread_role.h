// Thread roles: which of the host's threads a call runs on, as far as the
// system is concerned. The host's calls set the role where they enter (the
// processing calls: audio; the editor, idle and settings calls: GUI) for as
// long as they run; a thread between host calls has no role.
//
// Tags. A public operation that a second thread may reach says who calls it
// with one of these, at the head of its comment:
//   [audio]      the thread that runs blocks
//   [gui]        the GUI side: the GUI thread, or a host thread that holds
//                a GUI-side lock (idle, editor, chunks, programs, settings)
//   [any]        any thread
//   [not audio]  any thread but the one that runs blocks (it may wait)
// An operation that runs on the audio thread and also on the GUI side while
// no block runs (the graph opening, resume) is [any], and says so.
//
// Which tags are checked, with the macro of the same name at the top of the
// body (there is none for [any]):
//   - every host entry point: the effect's processing calls, the operations
//     its dispatcher serves and its editor's calls (shell/, platform/vst2/);
//   - every tagged operation that a source in another top-level folder
//     calls, where its body is in a source file.
// Elsewhere a tag is documentation, not checked: operations called only
// inside their own folder, operations defined in their header (one-line
// accessors), pure virtual operations, and tags on whole classes. Debug and
// sanitizer builds run the checks; a thread without a role passes every
// check, so code driven directly (a unit test, a tool) is checked only where
// it claims a role. Release builds compile the checks away.
#pragma once

#include <cstdint>

enum class ThreadRole : uint8_t {
    None,  // between host calls, or never entered through one
    Audio, // runs blocks
    Gui,   // works on the GUI side
};

// [any] The role of the calling thread.
ThreadRole CurrentThreadRole();

// [any] Gives the calling thread a role until the scope ends, then restores
// the one it had: host calls nest (a host may call back into the plug-in
// from inside an idle call).
class ThreadRoleScope {
public:
    explicit ThreadRoleScope(ThreadRole role);
    ~ThreadRoleScope();
    ThreadRoleScope(const ThreadRoleScope&) = delete;
    ThreadRoleScope& operator=(const ThreadRoleScope&) = delete;

private:
    ThreadRole previous_;
};

// Reports a call made from the wrong thread (the role it needs, or which it
// must not run on) and aborts.
[[noreturn]] void ThreadRoleViolation(const char* needed, const char* function, const char* file, int line);

#if !defined(NDEBUG) || defined(WB_THREAD_ROLE_CHECKS)
#define WB_THREAD_ROLE_CHECK_(ok, needed)                              \
    do {                                                               \
        const ThreadRole wbRole_ = CurrentThreadRole();                \
        if (wbRole_ != ThreadRole::None && !(ok))                      \
            ThreadRoleViolation(needed, __func__, __FILE__, __LINE__); \
    } while (false)
#else
#define WB_THREAD_ROLE_CHECK_(ok, needed) \
    do {                                  \
    } while (false)
#endif

#define WB_AUDIO_THREAD() WB_THREAD_ROLE_CHECK_(wbRole_ == ThreadRole::Audio, "the audio thread")
#define WB_GUI_THREAD() WB_THREAD_ROLE_CHECK_(wbRole_ == ThreadRole::Gui, "the GUI side")
#define WB_NOT_AUDIO_THREAD() \
    WB_THREAD_ROLE_CHECK_(wbRole_ != ThreadRole::Audio, "a thread other than the audio thread")
