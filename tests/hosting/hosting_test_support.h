// Shared set-up of the hosting tests: the fixture libraries copied under
// module-file names into a folder of this process, registered with the
// process-wide catalogue the way a project's embedded files are, and the
// call records each fixture keeps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "catalogue/module_registry.h"
#include "platform/classlib/cstring.h"
#include "platform/win/dynamic_library.h"
#include "tests/hosting/fixtures/fixture_log.h"

class ModuleBench;
class ug_base;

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

// An "sdk" message from the panel side to `module`'s DSP half, through the
// bench's GUI-to-DSP queue: the size field, the value, the byte count field,
// then `bytes` (the fields are written as given, so a test can send a count
// the bytes do not match).
void SendSdkToDsp(ModuleBench& bench, const ug_base& module, int32_t sizeField, int32_t value, int32_t countField,
                  std::string_view bytes = {});

// A module whose plug-in asks to sleep after every process call (the
// fixture's sleepAfterProcess) while a note waits in its event list for a
// later sub-block: the module stays awake for it, the plug-in passes the
// note through at its own time, and only then does the module sleep with
// nothing left queued.
void ExpectSleepKeepsQueuedEvent(ModuleBench& bench, ug_base& module, int midiIn, int midiOut);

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
