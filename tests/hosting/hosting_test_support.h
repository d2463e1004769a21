// Shared set-up of the hosting tests: the fixture libraries copied under
// module-file names into a folder of this process, registered with the
// process-wide catalogue the way a project's embedded files are, and the
// call records each fixture keeps.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalogue/module_registry.h"
#include "platform/classlib/cstring.h"
#include "platform/win/dynamic_library.h"
#include "tests/hosting/fixtures/fixture_log.h"

namespace hosting_test {

// The folder of this process's copies; made on first use.
std::filesystem::path Folder();
// The fixture library copied into the folder under `name`; its full path.
CString Place(const char* fixture, const std::string& name);
// Installs the document model and the older-SDK hosts and registers the
// archive classes of the hosting records; once per process.
void InstallHosting();
// Registers a placed module file with the process-wide catalogue.
void RegisterModuleFile(const CString& path);

// The call record of a fixture library, kept open while it lives so the
// record outlives the catalogue's loading and freeing of the library.
class FixtureRecord {
public:
    explicit FixtureRecord(const CString& path);
    FixtureLog& operator*() const { return *log_; }
    FixtureLog* operator->() const { return log_; }
    void Clear();

private:
    DynamicLibrary library_;
    FixtureLog* log_ = nullptr;
};

} // namespace hosting_test
