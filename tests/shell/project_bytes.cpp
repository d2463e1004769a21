/*
 * Writes a project archive into memory as header, top container and trailer, using fixtures built
 * for the one call.
 */
#include "tests/shell/project_bytes.h"

#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "platform/classlib/carchive.h"

std::vector<BYTE> ProjectBytes(int32_t v, bool withContainer, std::vector<std::unique_ptr<EmbeddedFileFixture>>* files,
                               std::vector<FixtureObject*> children) {
    // Set before the fixtures are built and written, with the same v that the header and trailer
    // get.
    SetDocumentVersion(v);
    ModuleFixture top(RUNTIME_CLASS(CContainer));
    top.title = u"Main";
    top.container.children = std::move(children);
    ModuleFixture root(RUNTIME_CLASS(CContainer));
    root.title = u"Patch";
    std::vector<FixtureObject*> fileObjects;
    if (files)
        for (auto& file : *files)
            fileObjects.push_back(file.get());
    // Without a container, a null object pointer still takes its place between header and trailer.
    std::vector<BYTE> bytes = WriteFixtureArchive([&](CArchive& ar) {
        WriteProjectHeader(ar, v, fileObjects, {CString(u"WbId")});
        ar << static_cast<CObject*>(withContainer ? &top : nullptr);
        WriteProjectTrailer(ar, v, {});
    });
    // Later code must not inherit v.
    SetDocumentVersion(kCurrentDocumentVersion);
    return bytes;
}
