// Shared set-up of the fuzz targets and the seed writer: the built-in
// registrations, a message sink that swallows every box, and the fixtures
// whose records seed the corpora.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "parameters/patch_manager.h"
#include "platform/vst2/vst2_interface.h"

class CContainer;
class ProjectWriter;
struct ModuleFixture;
struct PattSeqFixture;
struct CRuntimeClass;

// Once per process: the built-in registration list (with the shell's rows)
// and a silent message sink that answers each box with its default button.
void FuzzSetUp();

// Ends the run as a finding when `ok` is false.
void FuzzCheck(bool ok);

// Writes the input to this process's scratch file with the extension (".wav")
// for a module that opens its file by name; the file's path.
std::string WriteFuzzInputFile(const uint8_t* data, size_t size, const char* extension);

// The interesting document versions of the archive readers; a target's first
// input byte picks one of them.
const std::vector<int32_t>& FuzzDocumentVersions();

// A patch manager with one parameter of each kind, with values set in a few
// programs: the fixture both the program-record target and its seeds use.
struct FuzzPatchManager : PatchManagerHost {
    FuzzPatchManager();
    ~FuzzPatchManager() override;
    interThreadQue* GetDspQueue() override { return nullptr; }
    void AutomateParameter(PatchParameter_base*, int32_t, float) override {}
    void SetPluginProgram(int32_t) override {}
    void UpdateHostDisplay() override {}
    bool ContainerIgnoresProgramChange(CUG*) override { return false; }
    void RunProgramMenuCommand(int32_t) override {}
    void OpenAssignControllerDialog(IGuiHost*, IGuiHostParameter*) override {}
    // Gives the parameters values that differ from their defaults.
    void SetValues();

    CPatchManager manager;
};

// Gives a manager the parameters of FuzzPatchManager's kinds.
void AddFuzzParameters(CPatchManager& manager);
// Values that differ from the defaults, and program names.
void SetFuzzValues(CPatchManager& manager);

// A container with its own patch manager and parameters, as a project's
// root patch is: the module whose program and bank files and chunks the
// targets read. The caller owns it.
CContainer* NewFuzzContainer();

// A plug-in instance whose root patch is NewFuzzContainer's, made through the
// plug-in's entry point with a host that answers only its version; closed
// with effClose.
AEffect* NewFuzzEffect();

// A project shaped as the editor saves real ones, written by the project
// writer from the catalogue's types: a root patch whose IO plugs pair with its
// IO module (audio in and out, MIDI in), a patch automator fed by the MIDI
// input (programs, MIDI channel, the host-control parameters), one panel
// module per kind of patch parameter with its parameter filed in the patch
// manager of its scope (the root's, a sub-container in it, a sub-container
// with a patch manager of its own), the drum and step sequencers, embedded
// files; texts 8-bit or UTF-16.
std::vector<uint8_t> FuzzShapedProject(bool eightBitTexts);

// A module of a sequencer type ("Drum Sequencer" with record CDrumSeq, "Step
// Sequencer" with CStepSeq2) in `parent`, written as its sequencer record
// with two patterns; its plugs are the record's `cug.plugs`.
PattSeqFixture* AddSequencer(ProjectWriter& writer, ModuleFixture* parent, const CString& typeId,
                             const CRuntimeClass* record);

// A plug-in instance made through the plug-in's entry point from a project
// archive, named `name`, with `host` (null: a host that answers only its
// version). Closed with effClose.
AEffect* NewProjectEffect(std::vector<uint8_t> project, const char* name, audioMasterCallback host = nullptr);

// A plug-in instance of FuzzShapedProject(false), made through the plug-in's
// entry point; closed with effClose.
AEffect* NewShapedEffect();

// A plug-in instance of the demo synth (testing/demo_project: "VST Input"
// feeds the root patch's MIDI In, which drives the MIDI to CV voices and the
// root's WB Patch Automator), made through the plug-in's entry point from the
// project archive and resumed at 44.1 kHz with blocks of up to `blockSize`
// frames. Closed with effClose.
AEffect* NewDemoEffect(int32_t blockSize);

// One host event: a short message (1 to 3 bytes, sent as a MIDI event) or
// any longer bytes (sent as a SysEx event), at `deltaFrames` into its block.
struct FuzzHostEvent {
    int32_t deltaFrames = 0;
    std::vector<uint8_t> bytes;
};

// One block as a host runs it: the events through effProcessEvents, then
// `frames` of audio through processReplacing (or process, which adds to
// the outputs). False when an output sample is not finite; `peak`, when
// given, is raised to the largest magnitude of the output.
bool RunHostBlock(AEffect* effect, const std::vector<FuzzHostEvent>& events, int32_t frames, bool replacing,
                  float* peak = nullptr);
