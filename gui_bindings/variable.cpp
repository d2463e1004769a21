/*
 * Gives the variable kinds declared extern in variable.h their single explicit instantiation,
 * makes the null variable of those same kinds while the library's statics are initialised, and
 * forwards the two lookups by name to the object's own FindControl and FindVariable.
 */
#include "gui_bindings/variable.h"

// The pairs match the extern template list in variable.h; a pair declared there but left out here
// can leave its users with unresolved symbols at link time.
template class variable<bool, MetaData_none>;
template class variable<int, MetaData_none>;
template class variable<short, MetaData_none>;
template class variable<short, MetaData_enum>;
template class variable<float, MetaData_none>;
template class variable<float, MetaData_ranged<float>>;
template class variable<double, MetaData_none>;
template class variable<CString, MetaData_none>;
template class variable<CString, MetaData_filename>;
template class variable<MpBlob, MetaData_none>;

namespace {

// The null variables exist from library load, before any control is made.
[[maybe_unused]] const bool nullVariablesMade = [] {
    NullVariable<bool, MetaData_none>();
    NullVariable<int, MetaData_none>();
    NullVariable<short, MetaData_none>();
    NullVariable<short, MetaData_enum>();
    NullVariable<float, MetaData_none>();
    NullVariable<float, MetaData_ranged<float>>();
    NullVariable<double, MetaData_none>();
    NullVariable<CString, MetaData_none>();
    NullVariable<CString, MetaData_filename>();
    NullVariable<MpBlob, MetaData_none>();
    return true;
}();

} // namespace

generic_control* FindFeatureControl(has_features& object, const CString& name) { return object.FindControl(name); }

generic_feature* FindFeatureVariable(has_features& object, const CString& name) { return object.FindVariable(name); }
