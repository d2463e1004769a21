// The document side of a module's visuals and GUI pins: what the GUI framework
// builds for a module on a view, and what each GUI pin of the module's GUI
// object is connected to. The GUI framework reads these plans and builds; the
// document model makes no visual.
#include "catalogue/module_info.h"
#include "core/cug.h"

CUG::VisualPlan CUG::PlanVisuals(int32_t kind) {
    VisualPlan plan;
    if (!(GetTypeFlags() & kind))
        return plan;
    plan.build = true;
    plan.rect = GetRect(kind);
    if (kind != kViewPanel) {
        // The structure view: the module frame, always titled.
        plan.frame = true;
        plan.titleArea = true;
        plan.titleShown = true;
        plan.font = u"module_title";
        return plan;
    }
    plan.font = u"control_label";
    if ((type_ && type_->HasNoGraphics()) || (GetTypeFlags() & MTF_NO_TITLE_SEPARATE_GUI))
        return plan;
    plan.frame = true;
    if (IPlug* showTitle = FindPlugByName(u"Show Title On Panel")) {
        plan.titleArea = true;
        plan.titleShown = showTitle->GetValueText() == CString(u"1");
    } else {
        plan.titleArea = plan.titleShown = ShowsTitleOnPanel();
    }
    return plan;
}

std::vector<CUG::GuiPinPlan> CUG::PlanGuiPins() {
    std::vector<GuiPinPlan> plans;
    for (IPlug* plug : plugs_) {
        if (!plug->IsGuiPin() || plug->IsSpareDuplicate() || plug->IsIOPlug())
            continue;
        GuiPinPlan plan;
        plan.plug = plug;
        plan.pinId = plug->GetPinId();
        plan.datatype = plug->GetDataType();
        plan.direction = plug->GetDirection();
        plan.polyphonic = plug->IsPolyphonic();
        if (plug->IsParameterBound()) {
            plan.source = GuiPinPlan::Source::Parameter;
            plan.parameterId = plug->GetParameterId();
            plan.parameterField = plug->GetParameterField();
        } else if (plug->IsHostConnect()) {
            plan.source = GuiPinPlan::Source::HostControl;
            plan.text = plug->GetHostConnectName();
            if (plan.text.IsEmpty())
                plan.text = plug->GetName();
        } else if (plan.direction == 0 && !plug->HasEnabledConnection()) {
            plan.source = GuiPinPlan::Source::DefaultText;
            plan.text = plug->GetValueText();
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}
