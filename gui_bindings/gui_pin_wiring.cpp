/*
 * Gives GUI objects their pins and then binds those pins to data sources, in two stages.
 * ConnectGuiPins comes first: it creates the pins and links them to parameters, host controls or
 * default text. WireGuiPins then follows the wires and looks pins up by id, so a pin not yet
 * created is skipped. A map from module handle to GUI object, of the kind the first stage fills,
 * tells the second whether the module at a wire's other end is shown.
 */
#include "gui_bindings/gui_pin_wiring.h"

#include "core/cline2.h"
#include "core/cug.h"
#include "types/handles.h"
#include "core/iplug.h"
#include "types/iterators.h"
#include "gui/cvisualob.h"
#include "gui_bindings/gui_pin_factory.h"
#include "gui_bindings/in_gui_converter.h"
#include "gui_bindings/patch_automation_decorator.h"
#include "parameters/patch_manager.h"
#include "parameters/patch_parameter.h"

namespace {

HasGuiPins* PinsOf(CVisualOb* guiObject) { return dynamic_cast<HasGuiPins*>(guiObject); }

// The handle of the parameter a pin follows, or 0 (no connection).
int32_t ParameterHandleFor(CUG* module, const CUG::GuiPinPlan& plan) {
    auto* manager = dynamic_cast<CPatchManager*>(module->GetPatchManager());
    if (manager == nullptr)
        return 0;
    PatchParameter_base* parameter = nullptr;
    if (plan.source == CUG::GuiPinPlan::Source::Parameter)
        parameter = manager->FindParameter(module, plan.parameterId);
    else
        parameter = manager->FindOrCreateHostControlParameter(plan.text, true);
    return parameter ? parameter->GetHandle() : 0;
}

} // namespace

void UnbindControl(generic_control* control) {
    // The feature may delete itself inside RemoveControl, as the in-GUI adapters do once their
    // last control goes, so it must not be touched afterwards. An unbound control skips this step
    // and is still told that it is detached.
    if (generic_feature* feature = control->GetFeature())
        feature->RemoveControl(control);
    control->OnDetached();
}

void ConnectGuiPins(CUG* module, CVisualOb* view, CVisualOb* guiObject, GuiObjectMap* map) {
    HasGuiPins* owner = PinsOf(guiObject);
    if (module == nullptr || owner == nullptr)
        return;
    if (map)
        (*map)[module->GetHandle()] = guiObject;

    const std::vector<CUG::GuiPinPlan> plans = module->PlanGuiPins();
    // New pins are all made before any is connected. A pin that already exists is kept, so a
    // repeated call or a second plan with the same id makes no duplicate.
    for (const CUG::GuiPinPlan& plan : plans) {
        if (owner->GetPin(plan.pinId))
            continue;
        ClassFactory* factory = GuiPinFactory(plan.datatype);
        // A datatype without a factory, such as MIDI (2), gets no new pin; the second pass then
        // skips the plan on its null check.
        if (factory == nullptr)
            continue;
        IGuiPin* pin = factory->Create(plan.direction, plan.polyphonic);
        owner->AddPin(plan.pinId, pin, true);
        if (auto* gui = dynamic_cast<GuiPin*>(pin))
            gui->AddDelegate(new GuiPinUpdateDelegate_C(owner, plan.pinId));
    }

    for (const CUG::GuiPinPlan& plan : plans) {
        IGuiPin* pin = owner->GetPin(plan.pinId);
        if (pin == nullptr)
            continue;
        switch (plan.source) {
        case CUG::GuiPinPlan::Source::Parameter:
        case CUG::GuiPinPlan::Source::HostControl: {
            GuiPatchAutomator* automator = FindPatchAutomationDecorator(view);
            // Without an automator the lookup is skipped, so no host control parameter is created
            // on behalf of a view that has no bridge to it.
            const int32_t handle = automator ? ParameterHandleFor(module, plan) : 0;
            if (handle == 0)
                break;
            const int32_t field = plan.source == CUG::GuiPinPlan::Source::Parameter ? plan.parameterField
                                                                                    : plan.plug->GetParameterField();
            automator->ConnectPin(handle, field, pin, plan.polyphonic);
            break;
        }
        case CUG::GuiPinPlan::Source::DefaultText:
            if (pin->GetDirection() != 1)
                pin->SetDefaultText(plan.text);
            break;
        case CUG::GuiPinPlan::Source::None: break;
        }
    }
}

namespace {

CUG* ModuleOf(HandleRegistry* handles, int32_t handle) {
    return handles ? dynamic_cast<CUG*>(handles->Find(handle)) : nullptr;
}

// An output GUI plug wired to a module not shown: the destination plug's
// control follows the source pin through one shared splitter.
void WireOutputToHiddenModule(IPlug* destination, IGuiPin* sourcePin) {
    generic_control* control = destination->GetGuiControl();
    auto* sourceVariable = dynamic_cast<generic_feature*>(sourcePin);
    if (control == nullptr || sourceVariable == nullptr)
        return;
    in_gui_splitter_base* splitter = nullptr;
    // The outputs feeding this plug share one splitter because the control has a single binding.
    // With two output pins wired here, the first call finds the control unbound, makes a splitter
    // and adds one destination; the second finds that splitter and adds another. A control bound
    // to some other feature gives null and is left alone.
    if (control->IsBound()) {
        splitter = AsInGuiSplitter(control->GetFeature());
    } else if (generic_feature* made = CreateInGuiSplitter(destination->GetDataType())) {
        // Once attached, the splitter lives until its last control leaves. A refused attach leaves
        // it with none, so nothing would ever trigger its self-deletion and it is deleted here.
        if (control->AttachTo(made))
            splitter = AsInGuiSplitter(made);
        else
            delete made; // nothing bound to it
    }
    if (splitter)
        splitter->AddDestination(sourceVariable);
}

// Every plug an output GUI plug reaches, through container boundaries (a
// sub-container whose controls are not on this panel included), whose
// module is not shown follows the plug's pin.
void WireOutputToHiddenModules(IPlug* plug, IGuiPin* pin, const GuiObjectMap& viewMap) {
    it_plug_destinations destinations(plug);
    for (destinations.First(); !destinations.IsDone(); destinations.Next()) {
        IPlug* destination = destinations.CurrentItem();
        CUG* owner = destination->GetOwner();
        if (owner != nullptr && viewMap.find(owner->GetHandle()) == viewMap.end())
            WireOutputToHiddenModule(destination, pin);
    }
}

// An input GUI pin fed by a plug of a module not shown: a converter follows
// the source plug's variable.
void WireInputFromHiddenModule(IPlug* source, generic_control* pinControl) {
    generic_feature* sourceVariable = source->GetGuiVariable();
    if (sourceVariable == nullptr)
        return;
    generic_feature* converter = CreateInGuiConverter(source->GetDataType());
    if (converter == nullptr)
        return;
    // The source side is attached first, so the converter's variable already holds the source
    // value when the pin binds to it.
    AsInGuiConverter(converter)->GetDestinationControl()->AttachTo(sourceVariable);
    // Any earlier binding is dropped here, so when several wires feed one pin, the last one to get
    // this far decides.
    UnbindControl(pinControl);
    if (!pinControl->AttachTo(converter))
        delete converter; // a pin of another kind: the converter serves nobody
}

} // namespace

void WireGuiPins(HandleRegistry* handles, const GuiObjectMap& newEntries, GuiObjectMap& viewMap) {
    for (const auto& [handle, guiObject] : newEntries) {
        CUG* module = ModuleOf(handles, handle);
        HasGuiPins* pins = PinsOf(guiObject);
        if (module == nullptr || pins == nullptr)
            continue;
        for (IPlug* plug : module->Plugs()) {
            if (!plug->IsGuiPin() || plug->IsIOPlug())
                continue;
            IGuiPin* pin = pins->GetPin(plug->GetPinId());
            if (pin == nullptr)
                continue;
            // The output side handles only destinations that are not shown; a wire between two
            // shown modules is bound from its input plug instead.
            if (plug->GetDirection() == 1) {
                WireOutputToHiddenModules(plug, pin, viewMap);
                continue;
            }
            const WireList wires = plug->GetWires();
            for (CLine2* wire : wires) {
                IPlug* other = wire->OtherEnd(plug);
                CUG* otherModule = other ? other->GetOwner() : nullptr;
                if (otherModule == nullptr)
                    continue;
                auto shown = viewMap.find(otherModule->GetHandle());
                auto* control = dynamic_cast<generic_control*>(pin);
                if (control == nullptr)
                    continue;
                if (shown == viewMap.end()) {
                    WireInputFromHiddenModule(other, control);
                    continue;
                }
                HasGuiPins* sourcePins = PinsOf(shown->second);
                IGuiPin* sourcePin = sourcePins ? sourcePins->GetPin(other->GetPinId()) : nullptr;
                if (auto* variable = dynamic_cast<generic_feature*>(sourcePin)) {
                    // The old binding is given up only once a source variable is found; a shown
                    // module lacking that pin leaves the control as it was.
                    UnbindControl(control);
                    control->AttachTo(variable);
                }
            }
        }
    }
}
