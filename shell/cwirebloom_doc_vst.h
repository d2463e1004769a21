// CWirebloomDocVST: the project document of a plug-in instance. It holds the
// top-level container of the project tree, the project's settings and texts,
// and reads the project that the plug-in library carries as a resource.
//
// [gui] All of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/cug_programs.h"
#include "core/document_versions.h"
#include "core/cwirebloomdocbase.h"
#include "platform/classlib/cstring.h"

class CArchive;
class CContainer;
class CFile;
class CWirebloomAppBase;

class CWirebloomDocVST : public CWirebloomDocBase, public ProgramFileHost {
public:
    static constexpr int32_t kDefaultProgramCount = 16;
    // Plug-in flag bits.
    static constexpr int32_t kFlagSynth = 0x1;
    static constexpr int32_t kFlagStereoOutputs = 0x2;
    static constexpr int32_t kFlagHostTime = 0x8;

    explicit CWirebloomDocVST(CWirebloomAppBase* application);
    ~CWirebloomDocVST() override;

    // Reads the resource "WB1" 165 of the library at the path; false (with a
    // message) when it is missing, newer than this version, or damaged.
    // `mapped`: the path is this plug-in's own library, and the resource is
    // read from the image the loader mapped (the file is never opened);
    // else from the file (a library given by path, as tests give one).
    bool LoadEmbeddedProject(const std::string& libraryPath, bool mapped = false);
    // Reads a project from an unscrambled archive image; false (with a
    // message) when it is newer than this version or damaged.
    bool LoadProjectBytes(const uint8_t* bytes, size_t size, const CString& sourceName);
    // The top level of the project archive. A project that cannot be read or
    // used throws LoadError (archive and file exceptions are ones); nothing
    // read is leaked.
    void ReadProject(CArchive& ar);
    // The first container inside the top-level one that is not disabled.
    CContainer* FindRootContainer();
    // A top-level "Container" titled "Main".
    bool NewDocument();
    void DeleteContents();
    // Snapshots of the top-level container.
    void SaveRoot(CFile& stream);
    void RestoreRoot(CFile& stream);

    // CWirebloomDocBase.
    void SetModified(int32_t) override {}
    // [gui] The about box, modal over the owner (shell/about_box.cpp);
    // nothing when the about text is empty.
    void ShowAbout(CWnd* owner) override;
    // [gui] ProgramFileHost (shell/doc_file_services.cpp): the
    // application's file dialog, its path completion and the "Patch Copy"
    // dialog.
    int BrowseForFile(bool open, const CString& extension, CString& path) override;
    CString ResolveFilePath(const CString& name, const CString& defaultExtension) override;
    void OpenPatchCopyDialog(CUG_with_patches* module) override;
    bool AddIdleClient(IdleClient* client) override;
    void RemoveIdleClient(IdleClient* client) override;
    int32_t GetPluginId() const override;
    // Engine build: the DSP patch manager of a container's patch manager; the
    // root's tells the effect which program the DSP side switched to.
    void BuildDspPatchManager(CContainer* container, PatchManagerLink* manager, ug_container* runtime) override;

    CContainer* GetTopContainer() const { return top_.get(); }
    // Takes a tree made elsewhere (tests, NewDocument).
    void SetTopContainer(std::unique_ptr<CContainer> container);
    const CString& GetUniqueIdText() const { return uniqueId_; }
    bool GetMonoFlag() const { return mono_; }
    const CString& GetAboutText() const { return about_; }
    const CString& GetVendorText() const { return vendor_; }
    int32_t GetPluginFlags() const { return pluginFlags_; }
    int32_t GetProgramCount() const { return programCount_; }
    int32_t GetPanelWidth() const { return panelWidth_; }
    int32_t GetPanelHeight() const { return panelHeight_; }
    int32_t GetVersion() const { return version_; }
    CWirebloomAppBase* GetApplication() const { return application_; }
    IDspApplication* GetDspApplication() const override;
    int32_t GetGridSize() const override;
    bool HasAboutText() const override { return !about_.IsEmpty(); }
    ContextCommandRouter* GetContextRouter() const override;
    WbAudioMaster* GetRunningEngine() const override;

    // Settings as a project gives them (tests and the document's reader).
    void SetUniqueIdText(const CString& text) { uniqueId_ = text; }
    void SetMonoFlag(bool on) { mono_ = on; }
    void SetAboutText(const CString& text) { about_ = text; }
    void SetVendorText(const CString& text) { vendor_ = text; }
    void SetPluginFlags(int32_t flags) { pluginFlags_ = flags; }
    void SetProgramCount(int32_t count) { programCount_ = count; }
    void SetPanelSize(int32_t width, int32_t height) {
        panelWidth_ = width;
        panelHeight_ = height;
    }

private:
    // The one place a load's LoadError is caught: reads the archive image
    // that `image` gives (it may throw too), shows the error and drops
    // whatever was read when the load fails.
    bool LoadProject(const CString& sourceName, const std::function<std::span<const uint8_t>()>& image);
    // The packed project of the library, still scrambled.
    static std::vector<uint8_t> ReadPackedProject(const std::string& libraryPath, bool mapped);
    void ReadSettings(CArchive& ar, int32_t v);

    std::unique_ptr<CContainer> top_;
    CString uniqueId_;
    bool mono_ = true;
    CString about_;
    CString vendor_;
    int32_t pluginFlags_ = 0;
    int32_t programCount_ = 64;
    int32_t panelWidth_ = 0;
    int32_t panelHeight_ = 0;
    int32_t version_ = kCurrentDocumentVersion;
    CWirebloomAppBase* application_;
};
