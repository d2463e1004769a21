// The rules by which the engine wires module instances into a graph: one
// connection per wire (following redirections, summing a second wire into an
// input through an adder, letting MIDI inputs fan in), polyphony marking,
// voice numbers, voice mutes and monitors, clone wiring, and the processing
// order with its feedback check.
//
// [gui] While the engine is built (before the containers open).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/classlib/cexception.h"

class ug_base;
class ug_container;
class UPlug;
class VoiceList;
class Voice;
class CUGLookupList;
class DocumentTwin;
class Module_Info;
class WbAudioMaster;

// An engine build error. Code 1: a feedback loop between the two modules,
// which the application names in its report (FeedbackReportText); the text
// here is the report for modules it cannot name. The modules belong to the
// graph being built: they are valid until the failed build is torn down.
class WbException : public LoadError {
public:
    static constexpr int32_t kFeedbackLoop = 1;

    WbException(int32_t code, ug_base* first, ug_base* second)
        : LoadError(Kind::refused, TextFor(code), code == kFeedbackLoop ? Icon::none : Icon::error),
          code(code),
          first(first),
          second(second) {}

    int32_t code;
    ug_base* first;
    ug_base* second;

private:
    static CString TextFor(int32_t code);
};

// The voice list of a run-time container module, null for other modules.
VoiceList* AsVoiceList(ug_base* module);
VoiceList* AsVoiceList(ug_container* container);
// The run-time container whose DSP patch manager governs the module.
ug_container* ProgramScopeOf(ug_base* module);

// Where connections made to the plug go instead (null when none).
UPlug* GetRedirection(const UPlug* plug);
void SetRedirection(UPlug* plug, UPlug* to);

// The plugs of an instance made from the project, from the document module's
// plugs; then the instance is registered under the module's handle and
// OnPlugsCreated runs.
void CreatePlugsFromDocument(ug_base* module, DocumentTwin* document, WbAudioMaster* master);
// For instances the engine makes itself: a new internal handle, the
// container's master and program scope, one plug per pin of the type.
void SetupFromModuleInfo(ug_base* module, Module_Info* type, ug_container* container);

// One connection from output `from` to input `to`: redirections followed, a
// second wire into a non-MIDI input summed through an adder.
void ConnectPlugsSumming(UPlug* from, UPlug* to);
// The same, with the output's redirection set aside during the call.
void ConnectPlugsBypassingRedirection(UPlug* from, UPlug* to);
// "Float Adder2" (audio) or "MIDI Adder2" (MIDI), made from the catalogue and
// added to the container; null for other datatypes or a missing type.
ug_base* CreateAdder(ug_container* container, int32_t datatype);
// Connects the source to the adder's summing input, appending a copy of
// plug 1 when plug 1 is already wired.
void AdderAddInput(ug_base* adder, UPlug* source);

// Polyphony marking and voice numbers.
bool HasPolyphonicNonLinearInput(ug_base* module);
void MarkPolyphonicDownstream(ug_base* module);
void MarkPolyphonicUpstream(ug_base* module);
void PropagateVoiceDownstream(ug_base* module, int32_t voice);
void PropagateVoiceUpstream(ug_base* module, int32_t voice);

// Voice mutes and adders between a polyphonic module and the shared modules
// it feeds.
void InsertVoiceMutes(ug_base* module, ug_base* noteSource);
// Whether a polyphonic audio output needs the voice's monitor in that pass.
bool OutputNeedsMonitor(UPlug* output, int pass);
// A "VoiceMonitor" for the voice, added to it; null when the catalogue has none.
ug_base* MakeVoiceMonitor(VoiceList* list, Voice* voice);

// A clone of the module for a new voice; a container clones its voice 0 too.
ug_base* CloneModule(ug_base* module, CUGLookupList& lookup);
// The clone rebuilds the wires of its source.
void CloneConnections(ug_base* clone, ug_base* source, CUGLookupList& lookup);

// Processing order of every module of the container (nested containers
// included); a feedback loop throws WbException.
void SortModules(VoiceList* container);
