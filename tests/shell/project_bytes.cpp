#include "tests/shell/project_bytes.h"

#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "platform/classlib/carchive.h"

std::vector<BYTE> ProjectBytes(int32_t v, bool withContainer, std::vector<std::unique_ptr<EmbeddedFileFixture>>* files,
                               std::vector<FixtureObject*> children)
{
    SetDocumentVersion(v);
    ModuleFixture top(RUNTIME_CLASS(CContainer));
    top.title = u"Main";
    top.container.children = std::move(children);
    ModuleFixture root(RUNTIME_CLASS(CContainer));
    root.title = u"Patch";
    std::vector<BYTE> bytes = WriteFixtureArchive([&](CArchive& ar) {
        ar << v;
        if (v > 82) {
            ar.WriteCount(files ? static_cast<DWORD>(files->size()) : 0);
            if (files)
                for (auto& file : *files)
                    ar << static_cast<CObject*>(file.get());
        }
        if (v > 15 && v < 49)
            ar << CString(u"item 3");
        if (v > 20 && v < 48) {
            BYTE blocks[180] = {};
            ar.Write(blocks, sizeof blocks);
        }
        ar << CString(u"item 5");
        if (v >= 9)
            ar << 6;
        if (v >= 111000)
            ar << 7;
        if (v > 19 && v < 94960)
            ar << 8;
        if (v > 44)
            ar << 9;
        if (v > 55) {
            ar << CString(u"WbId");
            if (v > 61)
                ar << CString(u"item 11");
            if (v > 57)
                ar << 12 << CString(u"About");
            if (v > 63)
                ar << 0;
            if (v > 56)
                ar << 640 << 480;
            if (v > 68)
                ar << 3 << 24;
            if (v > 70)
                ar << CString(u"Vendor");
            if (v > 85)
                ar << CString(u"item 17");
            if (v > 68 && v < 94400)
                ar << CString(u"item 18");
            if (v > 68)
                ar << CString(u"item 19");
            ar << 0; // no skins
        }
        if (v > 95272)
            ar << static_cast<BYTE>(21);
        ar << static_cast<CObject*>(withContainer ? &top : nullptr);
        if (v > 10 && v < 16)
            ar << CString(u"item 23");
        if (v > 110000)
            ar << static_cast<CObject*>(nullptr); // the end of the module list
    });
    SetDocumentVersion(kCurrentDocumentVersion);
    return bytes;
}

