/*
 * Looks up a shared factory object in a table whose slot number is the datatype code, so the order
 * of the entries must match the codes.
 */
#include "gui_bindings/gui_pin_factory.h"

#include <array>

ClassFactory* GuiPinFactory(int32_t datatype) {
    // Enum and int each have their own int factory; both behave alike.
    static ClassFactoryImp<int> enumFactory;
    static ClassFactoryImp<CString> textFactory;
    static ClassFactoryImp<double> doubleFactory;
    static ClassFactoryImp<bool> boolFactory;
    static ClassFactoryImp<float> floatFactory;
    static ClassFactoryImp<int> intFactory;
    static ClassFactoryImp<MpBlob> blobFactory;
    static const std::array<ClassFactory*, 11> table{
        &enumFactory,  &textFactory, nullptr,     &doubleFactory, &boolFactory, nullptr,
        &floatFactory, nullptr,      &intFactory, nullptr,        &blobFactory,
    };
    // Checked before the cast: -1 would turn into a huge index, and 11 is one past the last slot.
    if (datatype < 0 || datatype >= static_cast<int32_t>(table.size()))
        return nullptr;
    return table[static_cast<std::size_t>(datatype)];
}
