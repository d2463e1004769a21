// The bytes of a project archive as the editor saves it, for the loader's
// tests: every item of the top-level record that the version has, with values
// the tests recognise, then a top container holding the given children.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classlib/win_types.h"
#include "testing/doc_fixtures.h"

std::vector<BYTE> ProjectBytes(int32_t v, bool withContainer = true,
                               std::vector<std::unique_ptr<EmbeddedFileFixture>>* files = nullptr,
                               std::vector<FixtureObject*> children = {});
