/*
 * Unbinds a module's own controls and variables from its plugs, walking each plug's decorator
 * chain from the top inwards and clearing both bindings of the decorators that hold lent members.
 */
#include "gui_bindings/ui_module_base.h"

#include "core/cplug4.h"
#include "core/cug.h"
#include "core/plug_decorators.h"

void ForgetLentGuiMembers(CUG& module) {
    for (IPlug* plug : module.Plugs()) {
        auto* described = dynamic_cast<CPlug4*>(plug);
        if (!described)
            continue;
        for (IPlugDescriptionDecorator* link = described->GetChainTop(); link; link = link->GetInner()) {
            auto* sdk2 = dynamic_cast<Plug_decorator_sdk2*>(link);
            // A decorator that owns its binding holds no lent member and keeps it.
            if (!sdk2 || sdk2->OwnsBinding())
                continue;
            if (generic_control* control = sdk2->GetGuiControl(plug)) {
                if (generic_feature* feature = control->GetFeature())
                    feature->RemoveControl(control);
                control->OnDetached();
            }
            sdk2->SetGuiVariable(nullptr);
            sdk2->SetGuiControl(nullptr);
        }
    }
}
