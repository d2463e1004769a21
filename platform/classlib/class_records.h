// The run-time class records that CRuntimeClass::Register has entered in the
// process-wide lookup by name.
#pragma once

#include <vector>

struct CRuntimeClass;

// [any] Every registered record, in the order of registration.
std::vector<const CRuntimeClass*> RegisteredClassRecords();
