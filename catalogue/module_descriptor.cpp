#include "catalogue/module_descriptor.h"

#include <cassert>

#include "engine/uplug.h"

void ListTablePins(PlugDescriptionList& list, std::span<const ModulePin> pins, std::span<const PinBinding> bindings) {
    assert(pins.size() == bindings.size());
    for (std::size_t i = 0; i < pins.size(); ++i) {
        const ModulePin& pin = pins[i];
        const PinBinding& binding = bindings[i];
        // Only an audio pin is served through a sample-block pointer.
        assert(binding.Buffer() == nullptr || pin.datatype == DT_AUDIO);
        auto* description = new InterfaceObject(binding.Storage(), PinValueType::Other, CString(pin.name),
                                                pin.direction, pin.datatype, CString(pin.defaultText),
                                                CString(pin.metadata), pin.flags, CString(pin.hint), binding.Buffer());
        if (pin.openEnumList)
            description->MarkOpenEnumList();
        list.push_back(description);
    }
}

void ListTablePins(PlugDescriptionList& list, std::span<const ModulePin> pins) {
    const PinBinding none;
    for (const ModulePin& pin : pins)
        ListTablePins(list, std::span(&pin, 1), std::span(&none, 1));
}
