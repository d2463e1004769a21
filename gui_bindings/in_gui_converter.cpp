/*
 * Creates converters and splitters by datatype code and recovers the adapter interface from a
 * plain feature. Both creation functions map a code to the same value and metadata types, so the
 * two adapters agree on the kinds of a given plug. Callers hold the result as a generic feature
 * and cast it to reach the adapter's own operations.
 */
#include "gui_bindings/in_gui_converter.h"

template class in_gui_converter<short, MetaData_enum>;
template class in_gui_converter<CString, MetaData_filename>;
template class in_gui_converter<bool, MetaData_none>;
template class in_gui_converter<float, MetaData_ranged<float>>;
template class in_gui_converter<int, MetaData_none>;
template class in_gui_splitter<short, MetaData_enum>;
template class in_gui_splitter<CString, MetaData_filename>;
template class in_gui_splitter<bool, MetaData_none>;
template class in_gui_splitter<float, MetaData_ranged<float>>;
template class in_gui_splitter<int, MetaData_none>;

// The new object has no controls yet and deletes itself only when the last one leaves, so a caller
// that fails to bind one must delete it.
generic_feature* CreateInGuiConverter(int32_t datatype) {
    switch (datatype) {
    case 0: return new in_gui_converter<short, MetaData_enum>();
    case 1: return new in_gui_converter<CString, MetaData_filename>();
    case 4: return new in_gui_converter<bool, MetaData_none>();
    case 6: return new in_gui_converter<float, MetaData_ranged<float>>();
    case 8: return new in_gui_converter<int, MetaData_none>();
    default: return nullptr;
    }
}

generic_feature* CreateInGuiSplitter(int32_t datatype) {
    switch (datatype) {
    case 0: return new in_gui_splitter<short, MetaData_enum>();
    case 1: return new in_gui_splitter<CString, MetaData_filename>();
    case 4: return new in_gui_splitter<bool, MetaData_none>();
    case 6: return new in_gui_splitter<float, MetaData_ranged<float>>();
    case 8: return new in_gui_splitter<int, MetaData_none>();
    default: return nullptr;
    }
}

in_gui_converter_base* AsInGuiConverter(generic_feature* feature) {
    // The adapter base is not derived from generic_feature, so this needs a run-time cast; null or
    // another kind of feature gives null.
    return dynamic_cast<in_gui_converter_base*>(feature);
}

in_gui_splitter_base* AsInGuiSplitter(generic_feature* feature) { return dynamic_cast<in_gui_splitter_base*>(feature); }
