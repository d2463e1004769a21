/*
 * Turns a static pin table into heap-allocated pin descriptions, resolving each row's binder
 * against one live module; a row without a binder gets null storage and a null buffer.
 */
#include "catalogue/module_descriptor.h"

#include <cassert>

#include "engine/uplug.h"

void ListTablePins(PlugDescriptionList& list, std::span<const ModulePin> pins, ug_base& module) {
    for (const ModulePin& pin : pins) {
        const PinBinding binding = pin.member.bind != nullptr ? pin.member.bind(module) : PinBinding();
        // Only an audio pin is served through a sample-block pointer.
        assert(binding.Buffer() == nullptr || pin.datatype == DT_AUDIO);
        // The list holds raw pointers that its receiver must delete, and the bound addresses are
        // valid only while `module` lives.
        auto* description = new InterfaceObject(binding.Storage(), PinValueType::Other, CString(pin.name),
                                                pin.direction, pin.datatype, CString(pin.defaultText),
                                                CString(pin.metadata), pin.flags, CString(pin.hint), binding.Buffer());
        if (pin.openEnumList)
            description->MarkOpenEnumList();
        list.push_back(description);
    }
}
