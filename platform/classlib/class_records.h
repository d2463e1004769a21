// The run-time class records that CRuntimeClass::Register has entered in the
// process-wide lookup by name.
#pragma once

#include <vector>

struct CRuntimeClass;

// Every registered record, in the order of registration. Any thread.
std::vector<const CRuntimeClass*> RegisteredClassRecords();
