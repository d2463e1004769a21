// A module's pin list as plain values, for tables that pin down names,
// directions, types, defaults, metadata and flags: pin indices are stored in
// projects and must not move.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "catalogue/interface_object.h"
#include "engine/ug_base.h"

struct ListedPin {
    std::u16string name;
    int direction;
    int datatype;
    std::u16string defaultText;
    std::u16string metadata;
    int flags;
    bool operator==(const ListedPin&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ListedPin& p) {
    return os << CString(p.name).ToUtf8() << " dir " << p.direction << " type " << p.datatype << " default '"
              << CString(p.defaultText).ToUtf8() << "' meta '" << CString(p.metadata).ToUtf8() << "' flags 0x"
              << std::hex << p.flags << std::dec;
}

inline std::vector<ListedPin> ListedPins(ug_base& module) {
    PlugDescriptionList list;
    module.ListPins(list);
    std::vector<ListedPin> pins;
    for (InterfaceObject* d : list)
        pins.push_back({d->NameRef().Str(), d->GetDirection(), d->Datatype(), d->DefaultRef().Str(),
                        d->MetadataRef().Str(), d->Flags()});
    DeletePlugDescriptionList(list);
    return pins;
}
