// CWirebloomDocBase: what the document objects use of the project document:
// its handle registry, its loaded flag and its hooks (modified, plug value,
// open view), all of which do nothing in this engine's document. The plug-in
// shell's project document derives from it and adds the project loader.
//
// [gui]
#pragma once

#include <cstdint>

#include "types/handles.h"
#include "platform/classlib/cstring.h"

class CDocOb;
class IdleClient;
class WbAudioMaster;
class IDspApplication;
class CContainer;
class CWnd;
class PatchManagerLink;
class ug_container;
struct ContextCommandRouter;

// The record the plug-value hook receives with code 57: a GUI pin's new value.
struct PlugValueRecord {
    int32_t moduleHandle;
    int32_t pinId;
    CString text;
};
constexpr int32_t kPlugValueChangedCode = 57;

class CWirebloomDocBase {
public:
    CWirebloomDocBase() = default;
    CWirebloomDocBase(const CWirebloomDocBase&) = delete;
    CWirebloomDocBase& operator=(const CWirebloomDocBase&) = delete;
    virtual ~CWirebloomDocBase() = default;

    HandleRegistry& GetHandleRegistry() { return handles_; }

    // 0 while the project is read, 1 once loading has finished.
    bool IsLoaded() const { return loaded_ != 0; }
    void SetLoaded(bool loaded) { loaded_ = loaded ? 1 : 0; }

    // The project changed.
    virtual void SetModified(int32_t /*flag*/) {}
    // A GUI pin's new value (code 57).
    virtual void OnPlugValueChanged(void* /*sender*/, int32_t /*code*/, const PlugValueRecord& /*record*/) {}
    // Asks for a window of a view kind (128 panel, 256 structure, 512 detail).
    virtual void OpenView(CDocOb* /*object*/, int32_t /*kind*/, const CString& /*caption*/, int32_t /*option*/) {}
    // The application's idle list (the document passes these on to its
    // application). True when the application took the client: it calls it
    // (OnIdle until that says done, or OnIdleEnded), or has called it already.
    virtual bool AddIdleClient(IdleClient* /*client*/) { return false; }
    virtual void RemoveIdleClient(IdleClient* /*client*/) {}
    // Shows the project's about box owned by the window (the panel view's
    // "About..."); the plug-in's document shows it.
    virtual void ShowAbout(CWnd* /*owner*/) {}
    // The project's four-character plug-in id.
    virtual int32_t GetPluginId() const { return 0; }

    // The engine master while the DSP graph is built (set by the application
    // when it starts the engine; null otherwise).
    WbAudioMaster* GetAudioMaster() const { return audioMaster_; }
    void SetAudioMaster(WbAudioMaster* master) { audioMaster_ = master; }
    // [gui] The application object that owns the document (its file
    // services), also while no engine runs; null when there is none.
    virtual IDspApplication* GetDspApplication() const { return nullptr; }
    // [gui] What panel views and GUI modules read of the application that
    // owns the document, without the shell's classes.
    // The panel grid in pixels: 8 while snapping is on, else 1.
    virtual int32_t GetGridSize() const { return 1; }
    // True when the project has an about text (the panel's "About..." entry).
    virtual bool HasAboutText() const { return false; }
    // Where context-menu commands go; null without an application.
    virtual ContextCommandRouter* GetContextRouter() const { return nullptr; }
    // The application's engine master while one exists (the queue monitor
    // shows its queue), else null.
    virtual WbAudioMaster* GetRunningEngine() const { return nullptr; }
    // Engine build: the container's patch manager makes the DSP patch manager
    // of its run-time container (ug_container::SetContainerPatchManager). The
    // plug-in's document, which links the parameter subsystem, does it.
    virtual void BuildDspPatchManager(CContainer* /*container*/, PatchManagerLink* /*manager*/,
                                      ug_container* /*runtime*/) {}

private:
    HandleRegistry handles_;
    uint8_t loaded_ = 0;
    WbAudioMaster* audioMaster_ = nullptr;
};
