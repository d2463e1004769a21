/*
 * Answers questions about a container by walking its plug list or its chain of parents. The plug
 * queries filter on direction, data type and spare state; the automator query compares the type
 * ids of direct children, scope by scope outwards.
 */
#include "shell/container_io.h"

#include "catalogue/module_info.h"
#include "core/ccontainer.h"
#include "core/iplug.h"

namespace {

constexpr int32_t kDatatypeMidi = 2;
constexpr int32_t kDatatypeAudio = 5;

IPlug* FindFirstPlug(CContainer& container, int32_t direction, int32_t datatype)
{
    for (IPlug* plug : container.Plugs()) {
        if (plug->GetDirection() == direction && plug->GetDataType() == datatype && !plug->IsSpareDuplicate())
            return plug;
    }
    return nullptr;
}

} // namespace

int32_t CountAudioPlugs(CContainer& container, int32_t direction)
{
    int32_t count = 0;
    for (IPlug* plug : container.Plugs()) {
        if (plug->GetDirection() == direction && plug->GetDataType() == kDatatypeAudio && !plug->IsSpareDuplicate())
            ++count;
    }
    return count;
}

IPlug* FindMidiInPlug(CContainer& container) { return FindFirstPlug(container, 0, kDatatypeMidi); }

IPlug* FindMidiOutPlug(CContainer& container) { return FindFirstPlug(container, 1, kDatatypeMidi); }

bool HasPatchAutomatorInScope(CContainer& container)
{
    // Starts with the container itself and ends when GetParent gives null. Containers nested
    // inside a scope are not entered.
    for (CContainer* scope = &container; scope != nullptr; scope = scope->GetParent()) {
        for (CDocOb* child : scope->Children()) {
            Module_Info* type = child->GetType();
            // A child may have no type, so the null test must come before the id is read.
            if (type != nullptr && type->GetTypeId() == CString(u"WB Patch Automator"))
                return true;
        }
    }
    return false;
}
