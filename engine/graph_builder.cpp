/*
 * Turns separate module instances into a wired, ordered graph, keeping its results on the modules
 * and plugs themselves as redirections, flags, voice numbers and sort orders. Plugs are made
 * first, from a document or from a type's pin list, and wires are then laid by
 * ConnectPlugsSumming, which voice mutes and clone wiring also use, so that a second wire into an
 * input ends at an adder. Polyphony marks and voice numbers spread by recursion along those wires.
 * SortModules reads the finished wiring: a module gets a higher order than the modules it feeds,
 * and a higher order means running earlier.
 */
#include "engine/graph_builder.h"

#include <algorithm>
#include <deque>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "engine/document_twin.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "engine/voice_list.h"
#include "engine/wb_audio_master.h"

CString WbException::TextFor(int32_t code) {
    if (code == kFeedbackLoop)
        return CString(u"This patch contains a FEEDBACK path, Please remove.");
    CString text;
    text.Format(u"engine error %d", code);
    return text;
}

namespace {
// Both marks are negative, so an order of 0 or more means that the module has been placed.
// kVisited also covers modules waiting in the sort queue, which keeps them from being queued
// twice.
constexpr int32_t kUnsorted = -1;
constexpr int32_t kVisited = -2;
constexpr int32_t kSortMarginBonus = 200;

bool IsPoly(const ug_base* m) { return (m->GetFlags() & UGF_POLYPHONIC) != 0; }

// A module the engine makes itself from a catalogue type: master, container,
// a new internal handle, plugs from its pin list.
ug_base* MakeEngineModule(const char16_t* typeId, ug_container* container, WbAudioMaster* master) {
    // The container is only recorded on the module here. A caller that wants the module in a
    // container must still add it, and must call OnPlugsCreated once the plugs exist.
    ug_base* module = ModuleRegistry::Instance().CreateDspObject(CString(typeId));
    if (module == nullptr)
        return nullptr;
    module->SetAudioMaster(master);
    module->SetContainer(container);
    if (master)
        master->RegisterWithNewHandle(module);
    module->CreatePlugsFromPinList();
    return module;
}

// The modules that the plug's connections reach on their other end.
template <typename F>
void ForEachConnected(const UPlug* plug, F f) {
    // The copy lets f delete the connector it is given, or add wires to the plug, without
    // disturbing the loop.
    const std::vector<connector*> snapshot = plug->connectors;
    for (connector* c : snapshot)
        f(c);
}
} // namespace

// ---- containers and scopes ------------------------------------------------------

VoiceList* AsVoiceList(ug_base* module) { return dynamic_cast<VoiceList*>(module); }

VoiceList* AsVoiceList(ug_container* container) {
    // The cast selects the ug_base overload. Without it the call would resolve to this same
    // function and recurse without end.
    return container ? AsVoiceList(static_cast<ug_base*>(container)) : nullptr;
}

// A container that is its own scope answers with itself; other modules take the scope of the
// container that holds them. The result is null when the module has no container or its container
// has no voice list.
ug_container* ProgramScopeOf(ug_base* module) {
    if (VoiceList* own = AsVoiceList(module); own && own->IsOwnProgramScope())
        return dynamic_cast<ug_container*>(module);
    VoiceList* holder = AsVoiceList(module->GetContainer());
    return holder ? holder->GetProgramScope() : nullptr;
}

UPlug* GetRedirection(const UPlug* plug) { return plug->GetRedirection(); }

void SetRedirection(UPlug* plug, UPlug* to) { plug->SetRedirection(to); }

// ---- plug creation --------------------------------------------------------------

void CreatePlugsFromDocument(ug_base* module, DocumentTwin* document, WbAudioMaster* master) {
    module->SetAudioMaster(master);
    Module_Info* type = document->GetModuleType();
    // Without a type, or with this type flag set, the pins come from the instance's own ListPins;
    // otherwise they are looked up in the type.
    const bool ownPins = type == nullptr || (type->GetFlags() & 0x1000) != 0;
    PlugDescriptionList list;
    if (ownPins)
        module->ListPins(list);
    for (const DocumentPlugFacts& plug : document->GetPlugFacts()) {
        if (plug.guiOnly)
            continue;
        // Generic plugs take direction and datatype from the document alone. A spare duplicate
        // gets no plug, so it takes no place in the plug array either.
        if (plug.generic) {
            if (!plug.spareDuplicate)
                module->AddPlug(new UPlug(module, plug.direction, plug.datatype));
            continue;
        }
        const int32_t pin = plug.pinId;
        // The pin id indexes the listed pins. With three pins listed, id 5 falls through to the
        // type lookup, and ends as a plain plug if there is no type or the type does not know the
        // id.
        if (ownPins && pin >= 0 && pin < static_cast<int32_t>(list.size())) {
            module->AddPlug(new UPlug(module, list[static_cast<size_t>(pin)]));
            continue;
        }
        InterfaceObject* description = type ? type->FindDspPlug(pin) : nullptr;
        if (description == nullptr) {
            // Every DSP-side document plug keeps its place in the plug array.
            module->AddPlug(new UPlug(module, plug.direction, plug.datatype));
            continue;
        }
        auto* made = new UPlug(module, description);
        module->AddPlug(made);
        module->BindHostControl(pin, made);
    }
    DeletePlugDescriptionList(list);
    module->SetDocumentModule(document);
    // Without an engine (a document examined on its own) the plugs get no
    // storage: nothing can run.
    if (master == nullptr)
        return;
    // Registration uses the document's handle, not a new one as for engine-made modules, and it
    // comes before OnPlugsCreated.
    master->RegisterObject(module, document->GetModuleHandle());
    module->OnPlugsCreated();
}

namespace {
// The controller types of the parameters made for engine-made plugs.
constexpr int32_t kControllerVoiceActive = 25;
constexpr int32_t kControllerVoiceId = 27;

// The parameter record of a host-connected plug (made on the spot) or of a
// parameter-bound plug (the type's record for its id); false for other plugs.
bool PinParameterRecord(Module_Info* type, const InterfaceObject* pin, ModuleParameterInfo& record) {
    // The host-connect test comes first, so a pin with both kinds of flag gets the record made
    // here and not the type's own.
    const int32_t flags = pin->Flags();
    if (flags & IO_HOST_CONNECT) {
        record = ModuleParameterInfo();
        record.id = 0;
        record.flags = 2;
        const bool active = pin->HostConnectRef() == CString(u"Voice/Active");
        record.datatype = active ? DT_FLOAT : DT_INT;
        // The controller type sits in the top byte: 25 << 24 is 419430400 for Voice/Active, 27 <<
        // 24 is 452984832 for any other host connection. Both fit in a signed 32-bit value.
        record.automation = (active ? kControllerVoiceActive : kControllerVoiceId) << 24;
        return true;
    }
    if (flags & IO_ANY_PARAMETER_BINDING) {
        // A negative parameter id is looked up as 0. Without a type, or when the type lacks the
        // id, the pin is reported as having no record.
        const int32_t id = pin->ParameterId() < 0 ? 0 : pin->ParameterId();
        if (const ModuleParameterInfo* found = type ? type->FindParameter(id) : nullptr) {
            record = *found;
            return true;
        }
    }
    return false;
}
} // namespace

// A null container is allowed: the plugs are still made, but there is no master, no handle, no pin
// parameter and no OnPlugsCreated call.
void SetupFromModuleInfo(ug_base* module, Module_Info* type, ug_container* container) {
    WbAudioMaster* master = container ? container->AudioMaster() : nullptr;
    if (master)
        master->RegisterWithNewHandle(module);
    module->SetAudioMaster(master);
    module->SetContainer(container);
    PlugDescriptionList own;
    std::vector<const InterfaceObject*> pins;
    // `pins` only borrows. The descriptions belong either to `own`, which is emptied at the end,
    // or to the type, which keeps them. When `own` is filled, both lists share the same indexes,
    // and the ownership transfer below relies on that.
    if (type == nullptr || (type->GetFlags() & 0x1000)) {
        module->ListPins(own);
        pins.assign(own.begin(), own.end());
    } else {
        for (const auto& entry : type->DspPins())
            pins.push_back(entry.second.get());
    }
    for (size_t i = 0; i < pins.size(); ++i) {
        const InterfaceObject* pin = pins[i];
        if (!ug_base::MakesDspPlug(*pin))
            continue;
        auto* plug = new UPlug(module, pin);
        module->AddPlug(plug);
        ModuleParameterInfo record;
        if (container == nullptr || !PinParameterRecord(type, pin, record))
            continue;
        // With a patch manager already in place the parameter is made at once; otherwise it is
        // deferred to the program scope, or to the container itself when it has no scope.
        if (ContainerPatchManager* manager = container->GetContainerPatchManager()) {
            manager->CreatePinParameter(record, pin, plug);
            continue;
        }
        // The graph is built before the DSP patch manager of its scope: the
        // parameter waits there, with the pin when the module listed it.
        ug_container* scope = container->GetProgramScope() ? container->GetProgramScope() : container;
        std::unique_ptr<InterfaceObject> owned;
        // A listed pin must outlive this call because the deferred parameter still refers to it,
        // so its ownership moves to the scope. Clearing the slot keeps the cleanup below from
        // deleting it as well. For a type's pin `own` is empty and `owned` stays null.
        if (i < own.size()) {
            owned.reset(own[i]);
            own[i] = nullptr;
        }
        scope->DeferPinParameter(record, pin, std::move(owned), plug);
    }
    DeletePlugDescriptionList(own);
    if (master)
        module->OnPlugsCreated();
}

// ---- connections ----------------------------------------------------------------

void ConnectPlugsSumming(UPlug* from, UPlug* to) {
    // Redirections can be chained, so both ends are followed until a plug has none. A ring of
    // redirections would never leave these loops.
    for (UPlug* r = GetRedirection(to); r; r = GetRedirection(to))
        to = r;
    for (UPlug* r = GetRedirection(from); r; r = GetRedirection(from))
        from = r;
    if (!to->IsConnected() || to->GetDatatype() == DT_MIDI) {
        ug_base::ConnectPlugsDirect(from, to);
        return;
    }
    // An input that already belongs to an adder takes the wire as one more summand, so adders are
    // not stacked on adders.
    if (to->IsAdderInput()) {
        AdderAddInput(to->owner, from);
        return;
    }
    // Suppose A feeds X and B is now connected to X. The wire A to X is removed, B goes to the
    // adder's plug 1, A to an appended plug, and plug 0 feeds X. X then redirects to plug 1, so a
    // third wire C arrives at the adder and gets an appended plug too. `previous` must be read
    // before its connector is deleted.
    UPlug* previous = to->connectors.front()->from;
    ug_base* adder = CreateAdder(to->owner->GetContainer(), previous->GetDatatype());
    if (adder == nullptr) {
        // No summing module for this datatype: the input fans in.
        ug_base::ConnectPlugsDirect(from, to);
        return;
    }
    delete to->connectors.front();
    AdderAddInput(adder, from);
    AdderAddInput(adder, previous);
    ug_base::ConnectPlugsDirect(adder->GetPlug(0), to);
    SetRedirection(to, adder->GetPlug(1));
}

void ConnectPlugsBypassingRedirection(UPlug* from, UPlug* to) {
    // Clearing the redirection makes the walk in ConnectPlugsSumming stop at `from` itself; it is
    // put back afterwards for later connections.
    UPlug* kept = GetRedirection(from);
    SetRedirection(from, nullptr);
    ConnectPlugsSumming(from, to);
    SetRedirection(from, kept);
}

// The adder joins the container here and has its plugs ready on return: plug 0 is the output and
// plug 1 the first summing input, the layout that the callers depend on.
ug_base* CreateAdder(ug_container* container, int32_t datatype) {
    const char16_t* id = datatype == DT_MIDI ? u"MIDI Adder2" : datatype == DT_AUDIO ? u"Float Adder2" : nullptr;
    if (id == nullptr || container == nullptr)
        return nullptr;
    ug_base* adder = ModuleRegistry::Instance().CreateDspObject(CString(id));
    if (adder == nullptr)
        return nullptr;
    adder->CreatePlugsFromPinList();
    adder->SetAudioMaster(container->AudioMaster());
    container->AddModule(adder);
    adder->OnPlugsCreated();
    return adder;
}

void AdderAddInput(ug_base* adder, UPlug* source) {
    UPlug* first = adder->GetPlug(1);
    UPlug* input = first;
    if (first->IsConnected()) {
        // The adder's OnPlugsCreated has already run by now, so a plug appended later has to
        // allocate its storage itself.
        input = new UPlug(adder, first);
        adder->AddPlug(input);
        input->AllocateStorage();
    }
    ug_base::ConnectPlugsDirect(source, input);
}

// ---- polyphony and voice numbers ------------------------------------------------

bool ug_base::HasPolyphonicNonLinearInput() const {
    return std::any_of(Plugs().begin(), Plugs().end(), [](const UPlug* p) {
        return p->GetDirection() == 0 && p->HasFlag(UPF_POLYPHONIC) && p->HasFlag(UPF_NOT_LINEAR);
    });
}

bool HasPolyphonicNonLinearInput(ug_base* module) { return module->HasPolyphonicNonLinearInput(); }

// The flag is set before the recursion, so a module reached twice, or through a loop, ends the
// walk. Voice-mixing modules stop it as well, yet the input that reaches them is still marked
// polyphonic, because the plug flag is set before the owner is tested. MIDI outputs are not
// followed.
void MarkPolyphonicDownstream(ug_base* module) {
    if (module->GetFlags() & (UGF_POLYPHONIC_DOWNSTREAM | UGF_MIXES_VOICES))
        return;
    module->SetFlag(UGF_POLYPHONIC_DOWNSTREAM);
    for (auto it = module->Plugs().rbegin(); it != module->Plugs().rend(); ++it) {
        const UPlug* out = *it;
        if (out->GetDirection() != 1 || out->GetDatatype() == DT_MIDI)
            continue;
        ForEachConnected(out, [](connector* c) {
            c->to->SetFlag(UPF_POLYPHONIC);
            MarkPolyphonicDownstream(c->to->owner);
        });
    }
    if (ug_base* partner = module->PolyphonyPartner())
        MarkPolyphonicDownstream(partner);
}

void MarkPolyphonicUpstream(ug_base* module) {
    // Only modules already marked downstream are entered, so MarkPolyphonicDownstream has to run
    // first. What ends up with both marks is a module that the downstream walk reached and that
    // leads on to the module where the upstream walk began.
    const int32_t f = module->GetFlags();
    if ((f & UGF_POLYPHONIC_DOWNSTREAM) == 0 || (f & UGF_POLYPHONIC_UPSTREAM))
        return;
    module->SetFlag(UGF_POLYPHONIC_UPSTREAM);
    for (auto it = module->Plugs().rbegin(); it != module->Plugs().rend(); ++it) {
        if ((*it)->GetDirection() == 0)
            ForEachConnected(*it, [](connector* c) { MarkPolyphonicUpstream(c->from->owner); });
    }
    if (ug_base* partner = module->PolyphonyPartner())
        MarkPolyphonicUpstream(partner);
}

namespace {
// The shared test and update of both voice propagations; false when the
// propagation stops at this module.
bool TakeVoiceNumber(ug_base* module, int32_t voice) {
    const int32_t current = module->GetVoiceNumber();
    if (current == 0 || current == voice || (module->GetFlags() & UGF_MIXES_VOICES))
        return false;
    // A negative number means no voice yet, and 0 means shared by several voices. If voice 3
    // arrives first the module becomes 3; if voice 5 arrives later it becomes 0 and the walk goes
    // on, so its neighbours holding 3 change too. A number changes at most twice this way, from
    // negative to a voice and then to 0, which ends the recursion even in a loop.
    module->SetVoiceNumber(current < 0 ? voice : 0);
    return true;
}
} // namespace

void PropagateVoiceDownstream(ug_base* module, int32_t voice) {
    if (!TakeVoiceNumber(module, voice))
        return;
    for (auto it = module->Plugs().rbegin(); it != module->Plugs().rend(); ++it) {
        if ((*it)->GetDirection() != 1)
            continue;
        ForEachConnected(*it, [module, voice](connector* c) {
            // Downstream, a number stays within the module's own container. The upstream walk has
            // no such limit, but does not cross MIDI wires.
            if (c->to->owner->GetContainer() == module->GetContainer())
                PropagateVoiceDownstream(c->to->owner, voice);
        });
    }
    if (ug_base* partner = module->PolyphonyPartner())
        PropagateVoiceDownstream(partner, voice);
}

void PropagateVoiceUpstream(ug_base* module, int32_t voice) {
    if (!TakeVoiceNumber(module, voice))
        return;
    for (auto it = module->Plugs().rbegin(); it != module->Plugs().rend(); ++it) {
        if ((*it)->GetDirection() != 0)
            continue;
        ForEachConnected(*it, [voice](connector* c) {
            if (c->from->GetDatatype() != DT_MIDI)
                PropagateVoiceUpstream(c->from->owner, voice);
        });
    }
    if (ug_base* partner = module->PolyphonyPartner())
        PropagateVoiceUpstream(partner, voice);
}

// ---- voice mutes and monitors ---------------------------------------------------

void InsertVoiceMutes(ug_base* module, ug_base* noteSource) {
    // A mute is itself marked polyphonic, so without the second test a mute would be given another
    // mute behind it.
    if (!IsPoly(module) || (module->GetFlags() & UGF_VOICE_MUTE))
        return;
    const std::vector<UPlug*> plugs = module->Plugs();
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
        UPlug* out = *it;
        if (out->GetDirection() != 1)
            continue;
        ForEachConnected(out, [&](connector* c) {
            ug_base* receiver = c->to->owner;
            if (IsPoly(receiver))
                return;
            UPlug* input = c->to;
            // The old wire goes first. If it stayed, ConnectPlugsSumming would find the input
            // occupied and sum the old and the new signal together.
            delete c;
            UPlug* source = out;
            if ((receiver->GetFlags() & UGF_TAKES_VOICE_SIGNAL) == 0 && input->GetDatatype() != DT_MIDI) {
                // Without a "WB Voice Mute" type the voice feeds the adder
                // straight, as for a receiver that takes the voice signal.
                ug_container* container = module->GetContainer();
                if (ug_base* mute = MakeEngineModule(u"WB Voice Mute", container, module->AudioMaster())) {
                    mute->SetPolyphonic(true);
                    mute->SetFlag(UGF_VOICE_MUTE);
                    container->AddModule(mute);
                    mute->OnPlugsCreated();
                    // The mute's plug 0 takes the voice, plug 2 delivers it and plug 3 is set only
                    // for a note source flagged for the test. The count is checked because a mute
                    // type may have no fourth plug.
                    if (noteSource && (noteSource->GetFlags() & UGF_VOICE_MUTE_TEST) && mute->GetPlugCount() > 3)
                        mute->GetPlug(3)->SetValueText(CString(u"1"));
                    ConnectPlugsSumming(out, mute->GetPlug(0));
                    source = mute->GetPlug(2);
                }
            }
            if (input->IsAdderInput()) {
                SetRedirection(input, nullptr);
                ConnectPlugsSumming(source, input);
                // The flag makes this the place where voices merge: TakeVoiceNumber and
                // MarkPolyphonicDownstream both stop at a module that carries it.
                receiver->SetFlag(UGF_MIXES_VOICES);
                return;
            }
            ug_base* adder = CreateAdder(receiver->GetContainer(), out->GetDatatype());
            if (adder == nullptr) {
                // No summing module for this datatype: every voice wires in.
                ConnectPlugsSumming(source, input);
                return;
            }
            ConnectPlugsSumming(source, adder->GetPlug(1));
            // With a redirection still set, the adder's output would be led away from the input it
            // is meant to feed.
            SetRedirection(input, nullptr);
            ConnectPlugsSumming(adder->GetPlug(0), input);
            // The adder now stands between the voice and the receiver. It copies this flag so that
            // tests on the directly connected module, as in OutputNeedsMonitor, give the same
            // answer as for the receiver.
            adder->SetFlag(receiver->GetFlags() & UGF_TAKES_VOICE_SIGNAL);
            // Further wires to this input, such as those of other voices, now join the adder
            // instead of calling for a second one.
            SetRedirection(input, adder->GetPlug(1));
            adder->SetFlag(UGF_MIXES_VOICES);
        });
    }
}

// Pass 0 looks for a wire that leaves the polyphonic part for a module that does not take the
// voice signal. Pass 1 looks for a polyphonic receiver with no connected audio output, where the
// voice's sound path ends. An unconnected output needs no monitor in either pass.
bool OutputNeedsMonitor(UPlug* output, int pass) {
    for (const connector* c : output->connectors) {
        const ug_base* dest = c->to->owner;
        if (pass == 0 && !IsPoly(dest) && (dest->GetFlags() & UGF_TAKES_VOICE_SIGNAL) == 0)
            return true;
        if (pass == 1 && IsPoly(dest)) {
            const bool hasAudioOut = std::any_of(dest->Plugs().begin(), dest->Plugs().end(), [](const UPlug* p) {
                return p->GetDirection() == 1 && p->GetDatatype() == DT_AUDIO && p->IsConnected();
            });
            if (!hasAudioOut)
                return true;
        }
    }
    return false;
}

ug_base* MakeVoiceMonitor(VoiceList* list, Voice* voice) {
    // The master is taken from the voice's first module, so the voice should already hold its
    // modules. The monitor is made without a container and joins through AddModuleToVoice instead.
    WbAudioMaster* master = voice->modules.empty() ? nullptr : voice->modules.front()->AudioMaster();
    ug_base* monitor = MakeEngineModule(u"VoiceMonitor", nullptr, master);
    if (monitor == nullptr)
        return nullptr;
    // A monitor type with fewer than two plugs is treated like a missing type, and the caller gets
    // null.
    if (monitor->GetPlugCount() < 2) {
        delete monitor;
        return nullptr;
    }
    monitor->OnPlugsCreated();
    if (auto* watcher = dynamic_cast<VoiceMonitorLink*>(monitor))
        watcher->SetVoice(voice);
    list->AddModuleToVoice(voice, monitor);
    monitor->SetPolyphonic(true);
    return monitor;
}

// ---- clones ---------------------------------------------------------------------

ug_base* CloneModule(ug_base* module, CUGLookupList& lookup) {
    ug_base* clone = module->Clone();
    // The clone's plugs get their own storage (its outputs are its own).
    if (clone->AudioMaster())
        clone->OnPlugsCreated();
    VoiceList* source = AsVoiceList(module);
    VoiceList* target = AsVoiceList(clone);
    if (source && target) {
        // A container that shares its parent's scope keeps sharing it; one
        // with a patch manager stays the scope of its clone's modules.
        target->SetProgramScope(
            source->IsOwnProgramScope() ? static_cast<ug_container*>(module) : source->GetProgramScope(), false);
        // Nested modules are cloned with the same lookup as the outer ones, so wires that cross
        // the container's border can be matched later. No wires are made here; CloneConnections
        // does that once the clones exist.
        target->GetVoice(0)->CloneModules(source->GetVoice(0), lookup);
    }
    return clone;
}

// Plugs are matched by index, and an index beyond the clone's plug count is skipped. The lookup
// must already hold the clones of the receivers, since a receiver without one gets no wire from
// here.
void CloneConnections(ug_base* clone, ug_base* source, CUGLookupList& lookup) {
    const std::vector<UPlug*> plugs = source->Plugs();
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
        UPlug* p = *it;
        if (p->GetIndex() >= clone->GetPlugCount())
            continue;
        UPlug* mine = clone->GetPlug(p->GetIndex());
        ForEachConnected(p, [&](connector* c) {
            // Output wires lead to the receiver's clone. An input wire is copied only from a
            // feeder that is not polyphonic, which then feeds source and clone alike. A wire from
            // a polyphonic feeder is left to that feeder's own clone; copying it here as well
            // would lay it twice.
            if (c->from == p) {
                ug_base* receiver = lookup.FindClone(c->to->owner);
                if (receiver && c->to->GetIndex() < receiver->GetPlugCount())
                    ConnectPlugsSumming(mine, receiver->GetPlug(c->to->GetIndex()));
            } else if (!IsPoly(c->from->owner)) {
                ConnectPlugsSumming(c->from, mine);
            }
        });
    }
    VoiceList* from = AsVoiceList(source);
    VoiceList* to = AsVoiceList(clone);
    if (from && to)
        to->GetVoice(0)->CloneConnections(from->GetVoice(0), lookup);
}

// ---- processing order -----------------------------------------------------------

namespace {
// This walks the live connector lists without a copy, so f may change sort orders but must not add
// or remove wires.
template <typename F>
void ForEachFed(ug_base* module, F f) {
    const auto& plugs = module->Plugs();
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
        if ((*it)->GetDirection() != 1)
            continue;
        for (connector* c : (*it)->connectors)
            f(c->to->owner);
    }
}

template <typename F>
void ForEachFeeder(ug_base* module, F f) {
    const auto& plugs = module->Plugs();
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
        if ((*it)->GetDirection() != 0)
            continue;
        for (connector* c : (*it)->connectors)
            f(c->from->owner);
    }
}

int32_t WithMargin(const ug_base* module, int32_t order) {
    // A flagged module is placed 200 further ahead of what it feeds: with a highest receiver at 8
    // it gets 8 + 4 + 200 = 212 instead of 12.
    return (module->GetFlags() & UGF_SORT_MARGIN) ? order + kSortMarginBonus : order;
}

// Walks downstream through unsorted modules until none is left to step to. Marking the path as
// visited makes the walk end in a loop too, where it stops at a module whose unsorted receivers
// all lie on the path. The marks are taken back before returning.
ug_base* FindSortStart(ug_base* module) {
    std::vector<ug_base*> marked;
    for (;;) {
        ug_base* next = nullptr;
        ForEachFed(module, [&](ug_base* fed) {
            if (next == nullptr && fed->GetSortOrder() == kUnsorted)
                next = fed;
        });
        if (next == nullptr)
            break;
        module->SetSortOrder(kVisited);
        marked.push_back(module);
        module = next;
    }
    for (ug_base* m : marked)
        m->SetSortOrder(kUnsorted);
    return module;
}

// A module that feeds nothing gets 0; otherwise the result is one more than the highest receiver,
// so receivers at 4 and 8 give 9. In a loop the recursion ends at a visited module, whose mark of
// -2 is returned as its order. The caller must reset the modules in `visited`.
int32_t SortDepth(ug_base* module, std::vector<ug_base*>& visited) {
    if (module->GetSortOrder() != kUnsorted)
        return module->GetSortOrder();
    module->SetSortOrder(kVisited);
    visited.push_back(module);
    bool feeds = false;
    int32_t highest = 0;
    ForEachFed(module, [&](ug_base* fed) {
        const int32_t v = SortDepth(fed, visited);
        highest = feeds ? std::max(highest, v) : v;
        feeds = true;
    });
    return feeds ? highest + 1 : 0;
}

void QueueUnsortedUpstream(ug_base* module, std::deque<ug_base*>& queue) {
    ForEachFeeder(module, [&](ug_base* feeder) {
        // A module wired to itself is the shortest loop, and is reported with the same module at
        // both ends.
        if (feeder == module)
            throw WbException(1, module, module);
        if (feeder->GetSortOrder() == kUnsorted) {
            feeder->SetSortOrder(kVisited);
            queue.push_back(feeder);
        } else if (feeder->GetSortOrder() >= 0 && feeder->GetSortOrder() < module->GetSortOrder()) {
            throw WbException(1, module, feeder);
        }
    });
}

void SortQueued(ug_base* module, std::deque<ug_base*>& queue) {
    bool waiting = false;
    int32_t highest = 0;
    ForEachFed(module, [&](ug_base* fed) {
        if (fed->GetSortOrder() < 0)
            waiting = true;
        else
            highest = std::max(highest, fed->GetSortOrder());
    });
    // A module is placed only after all it feeds. Going back to kUnsorted lets the last receiver
    // to be placed queue it again, or lets SortModules come back to it.
    if (waiting) {
        module->SetSortOrder(kUnsorted);
        return;
    }
    int32_t lowest = 99999;
    ug_base* lowestFeeder = nullptr;
    ForEachFeeder(module, [&](ug_base* feeder) {
        if (feeder == module) {
            // The module's own order is still a negative mark at this point, so a self-connection
            // always ends below the new order and throws.
            lowest = std::min(lowest, module->GetSortOrder());
            lowestFeeder = module;
        } else if (feeder->GetSortOrder() == kUnsorted) {
            feeder->SetSortOrder(kVisited);
            queue.push_back(feeder);
        } else if (feeder->GetSortOrder() >= 0) {
            if (feeder->GetSortOrder() <= lowest)
                lowestFeeder = feeder;
            lowest = std::min(lowest, feeder->GetSortOrder());
        }
    });
    // The step of 4 leaves gaps between neighbours, which RunAheadOfSiblings can use. In a chain A
    // to B to C, C gets 0, B gets 4 and A gets 8. If C also feeds A, placing A finds its feeder C
    // at 0, below 8, and the loop is reported.
    module->SetSortOrder(WithMargin(module, highest + 4));
    if (lowest < module->GetSortOrder())
        throw WbException(1, lowestFeeder, module);
}

// Keeps every module that feeds `module` ahead of it, raising the feeders
// (and theirs) that the module's new order reached.
void RaiseFeeders(ug_base* module) {
    ForEachFeeder(module, [&](ug_base* feeder) {
        if (feeder->GetSortOrder() > module->GetSortOrder())
            return;
        feeder->SetSortOrder(WithMargin(feeder, module->GetSortOrder() + 4));
        RaiseFeeders(feeder);
    });
}

// A module flagged UGF_AHEAD_OF_SIBLINGS reaches other modules through no
// wire (a program change sets their values), so it runs ahead of every other
// module that its feeders feed: a note and a program change on one sample
// from one MIDI source then meet the new program in every module. Its
// feeders are raised to stay ahead of it. After a complete sort the graph
// has no loop, so the raise ends.
void RunAheadOfSiblings(ug_base* module) {
    int32_t highest = -1;
    ForEachFeeder(module, [&](ug_base* feeder) {
        ForEachFed(feeder, [&](ug_base* sibling) {
            if (sibling != module)
                highest = std::max(highest, sibling->GetSortOrder());
        });
    });
    // With no siblings `highest` stays -1, which is below any placed module, so nothing moves. A
    // tie does not return here: the module has to be strictly ahead.
    if (highest < module->GetSortOrder())
        return;
    // A module at 4 with a sibling at 8 moves to 9. A feeder at 12 is still ahead, but one at 8
    // that feeds only this module is raised to 9 + 4 = 13.
    module->SetSortOrder(highest + 1);
    RaiseFeeders(module);
}
} // namespace

void SortModules(VoiceList* container) {
    std::vector<ug_base*> collected;
    container->CollectModules(collected);
    size_t next = 0;
    for (;;) {
        // Placed modules stay placed, so the index only moves forward. An unsorted module is
        // looked at again on each round until some round has placed it.
        while (next < collected.size() && collected[next]->GetSortOrder() >= 0)
            ++next;
        if (next == collected.size())
            break;
        ug_base* start = FindSortStart(collected[next]);
        std::vector<ug_base*> visited;
        const int32_t depth = SortDepth(start, visited);
        // SortDepth has left its marks on the start and on what it went through. Unless they are
        // reset, the queue would take those modules for already queued and skip them.
        for (ug_base* m : visited)
            m->SetSortOrder(kUnsorted);
        start->SetSortOrder(WithMargin(start, depth));
        std::deque<ug_base*> queue;
        QueueUnsortedUpstream(start, queue);
        while (!queue.empty()) {
            ug_base* m = queue.front();
            queue.pop_front();
            SortQueued(m, queue);
        }
    }
    // This waits until every module has an order, because siblings are compared by their final
    // numbers and the raising of feeders relies on a graph already found free of loops.
    for (ug_base* m : collected) {
        if (m->GetFlags() & UGF_AHEAD_OF_SIBLINGS)
            RunAheadOfSiblings(m);
    }
}
