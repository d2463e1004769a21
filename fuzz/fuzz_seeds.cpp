// Writes the seed corpora of the fuzz targets from our own fixtures:
//   fuzz_seeds DIR      -> DIR/<target>/seed-*
// Archive records come from the archive fixture builders of testing/, the
// program record and the program and bank files from the patch manager and
// the module program files, the tuning messages from their byte layout.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "core/cline2.h"
#include "core/cplug2.h"
#include "core/cplug4.h"
#include "core/cug.h"
#include "core/cug_programs.h"
#include "core/embedded_file.h"
#include "core/simple_modules.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/project_generator.h"
#include "controls/cpattseq.h"
#include "hosting/cplugin2.h"
#include "hosting/ctl_vst_plugin.h"
#include "modules/players/ug_midi_recorder.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "shell/cwirebloom_app.h"
#include "shell/cwirebloom_doc_vst.h"
#include "testing/demo_project.h"
#include "testing/doc_fixtures.h"
#include "testing/module_bench.h"
#include "testing/project_writer.h"
#include "testing/sequencer_fixtures.h"
#include "testing/skin_fixtures.h"
#include "testing/sf2_fixture.h"
#include "testing/wav_fixture.h"

#include <png.h>

namespace fs = std::filesystem;

namespace {

// Save resolves each path against this folder, so main has to fill it from the command line before
// the first seed function runs; while it is empty, seeds would land under the working directory.
fs::path gRoot;

// CPlugin2: the CPlugin record, then the panel rectangle.
struct Plugin2Fixture : FixtureObject {
    // Two runtime classes take part: the outer object is announced as CPlugin2, while the inner
    // fixture lays out the fields of its base record, CPlugin.
    Plugin2Fixture() : FixtureObject(RUNTIME_CLASS(CPlugin2)), cug(RUNTIME_CLASS(CPlugin)) {}
    void Write(CArchive& ar) override {
        // Calling Write directly, not through ar <<, puts the inner record's fields straight into
        // this object's body. Streaming it as an object would add a class tag of its own in the
        // middle of the record.
        cug.Write(ar);
        // Read as left, top, right and bottom, the sides give a panel 200 wide (204 - 4) and 100
        // high (108 - 8).
        for (int32_t side : {4, 8, 204, 108})
            ar << side;
    }
    // Title and plug-in type id are set on this member by the caller, since it is the part that
    // writes them.
    ModuleFixture cug;
};

// The path is root/target/seed-name, and an existing file of that name is replaced. Names must
// therefore be unique within a target, or a later seed silently takes the place of an earlier one;
// running the tool again over the same folder refreshes the files.
void Save(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path folder = gRoot / target;
    fs::create_directories(folder);
    // Binary mode keeps a byte 0x0A inside a record from being widened to a line ending on
    // platforms that translate text.
    std::ofstream out(folder / ("seed-" + name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds the layout the targets with a settings byte take apart again: they read data[0] for their
// choices and hand data + 1 to the reader. WithPrefix(3, chunk) in the fuzz_chunk corpus, for
// instance, means the shaped plug-in (bit 1) and a single program (bit 0).
std::vector<uint8_t> WithPrefix(uint8_t first, const std::vector<uint8_t>& rest) {
    std::vector<uint8_t> bytes{first};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// One top-level object: a container of the two modules and their wire, or
// the source alone; above 110000 the module list follows.
std::vector<uint8_t> WriteTop(int32_t v, bool inContainer, ModuleFixture& source, ModuleFixture& sink,
                              WireFixture& wire) {
    // The container only borrows pointers to the caller's fixtures. That is sound because the
    // archive is written in full before this function returns and the container goes out of scope.
    ModuleFixture container(RUNTIME_CLASS(CContainer));
    container.title = u"Patch";
    container.container.children = {&source, &sink, &wire};
    container.container.programNames = {CString(u"One"), CString(u"Two")};
    return WriteFixtureArchive([&](CArchive& ar) {
        if (inContainer)
            ar << static_cast<CObject*>(&container);
        else
            ar << static_cast<CObject*>(&source);
        // Source and sink share one type, so asking the source alone covers both. A fixture
        // without a type adds no entry, and the null object closes the list.
        if (v > 110000) {
            if (source.docOb.type)
                ar << static_cast<CObject*>(source.docOb.type);
            if (wire.docOb.type)
                ar << static_cast<CObject*>(wire.docOb.type);
            ar << static_cast<CObject*>(nullptr);
        }
    });
}

// Turns a document version into its position in FuzzDocumentVersions, which the archive seeds
// carry as their first byte. A version that is not in the table yields the last position instead
// of an error, so a version used for seeds should be in the table too, otherwise the byte names a
// different version from the one the record was written at.
uint8_t VersionIndex(int32_t version) {
    const auto& versions = FuzzDocumentVersions();
    for (size_t i = 0; i < versions.size(); ++i) {
        if (versions[i] == version)
            return static_cast<uint8_t>(i);
    }
    return static_cast<uint8_t>(versions.size() - 1);
}

// Two modules of one type joined by a wire, with a description chain on the
// source's plug, at version v (plugs are CPlug2 up to 110000): inside a
// container with the wire as its third child, or the source module alone
// (which brings the rest by reference).
std::vector<uint8_t> WiredModules(int32_t v, const CRuntimeClass* moduleClass, bool inContainer) {
    // The document version is global state that the fixture writers consult, so it has to be set
    // before anything is written and put back at the end for whoever writes next.
    SetDocumentVersion(v);
    ModuleTypeFixture type;
    type.typeId = u"Fuzz Seed Type";
    // The reference stays good across the second AddDspPin because the type holds its pins through
    // pointers; growing the list does not move the pin itself.
    PinFixture& outPin = type.AddDspPin(u"Out", 1, 5, 0, u"0", u"");
    type.AddDspPin(u"In", 0, 5, 0, u"1", u"");
    type.parameters.push_back({1, 6, 0x1000000});
    ModuleTypeFixture lineType;
    lineType.typeId = u"Line";
    // Each decorator points at the one before it, so the chain reads from the outside in: Sdk2,
    // AutoDuplicate, Default, Namable, then the pin. They are locals linked by address and must
    // outlive the call to WriteTop.
    DecoratorFixture named(DecoratorFixture::Kind::Namable, &outPin);
    named.text = u"Named";
    DecoratorFixture defaulted(DecoratorFixture::Kind::Default, &named);
    defaulted.text = u"0.5";
    DecoratorFixture duplicate(DecoratorFixture::Kind::AutoDuplicate, &defaulted);
    duplicate.index = 1;
    DecoratorFixture sdk2(DecoratorFixture::Kind::Sdk2, &duplicate);
    sdk2.parameterId = 1;

    ModuleFixture source(moduleClass);
    ModuleFixture sink(moduleClass);
    source.title = u"Source";
    sink.title = u"Sink";
    source.rect[2] = 40;
    source.panelRect[2] = 30;
    sink.pluginTypeId = u"Plugin Type";
    sink.triples = {1, 2, 3};
    std::vector<uint8_t> bytes;
    // The newer layout: plugs refer to a description, and modules and wire refer to a type and
    // carry a handle. The handles 5, 6 and 7 differ so that the three objects can be told apart.
    if (v > 110000) {
        PlugFixture out(&sdk2);
        PlugFixture in(type.dspPins[1].get());
        // Wire and plugs point at each other, which makes the object graph cyclic. The archive
        // stores an object in full the first time it meets it and as a reference afterwards, so
        // the cycle ends; this is also how a lone source brings the sink along.
        WireFixture wire(&out, &in);
        wire.docOb.type = &lineType;
        wire.docOb.handle = 7;
        out.wires = {&wire};
        in.wires = {&wire};
        source.docOb.type = &type;
        source.docOb.handle = 5;
        sink.docOb.type = &type;
        sink.docOb.handle = 6;
        source.plugs = {&out};
        sink.plugs = {&in};
        // Written inside the branch because the plugs and the wire live only here, while source
        // and sink still hold their addresses.
        bytes = WriteTop(v, inContainer, source, sink, wire);
    } else {
        // The older layout: the plugs carry their own number and value, here the same "0" and "1"
        // as the pins above. No type is set on modules or wire, so neither the type nor the
        // decorator chain is written.
        Plug2Fixture out(0, u"0");
        Plug2Fixture in(1, u"1");
        WireFixture wire(&out, &in);
        out.wires = {&wire};
        in.wires = {&wire};
        source.plugs = {&out};
        sink.plugs = {&in};
        bytes = WriteTop(v, inContainer, source, sink, wire);
    }
    // Callers that write further records without setting a version, such as the embedded file in
    // ArchiveSeeds, depend on this.
    SetDocumentVersion(kCurrentDocumentVersion);
    return bytes;
}

// Ten module classes at five versions, once alone and once inside a container, make 100 saves; an
// embedded file and a program record follow.
void ArchiveSeeds() {
    const std::vector<std::pair<const char*, const CRuntimeClass*>> classes = {
        {"cug", RUNTIME_CLASS(CUG)},
        {"cug2", RUNTIME_CLASS(CUG2)},
        {"container", RUNTIME_CLASS(CContainer)},
        {"plugin", RUNTIME_CLASS(CPlugin)},
        {"control-base", RUNTIME_CLASS(control_ob_base)},
        {"control", RUNTIME_CLASS(control_ob)},
        {"midi-automator", RUNTIME_CLASS(CMidiAutomator)},
        {"control-plugs", RUNTIME_CLASS(CControlPlugs)},
        {"switch", RUNTIME_CLASS(CSwitch)},
        {"feedback-delay", RUNTIME_CLASS(CFeedbackDelay)},
    };
    for (const auto& [name, record] : classes) {
        // 110000 is the last version with CPlug2 plugs and without a module list, so 36 and 110000
        // take the older branch of WiredModules, and 110999 and 111380 the newer one.
        for (const int32_t v : {36, 110000, 110999, 111380, kCurrentDocumentVersion}) {
            Save("fuzz_archive", std::string(name) + "-" + std::to_string(v),
                 WithPrefix(VersionIndex(v), WiredModules(v, record, false)));
            Save("fuzz_archive", std::string(name) + "-in-container-" + std::to_string(v),
                 WithPrefix(VersionIndex(v), WiredModules(v, record, true)));
        }
    }
    // No version is set here: WiredModules has already put the current one back, which matches the
    // index in the prefix.
    EmbeddedFileFixture file(CString(u"Drums.wav"), {1, 2, 3, 4});
    Save("fuzz_archive", "embedded-file",
         WithPrefix(VersionIndex(kCurrentDocumentVersion),
                    WriteFixtureArchive([&](CArchive& ar) { ar << static_cast<CObject*>(&file); })));
    // The values are set first so that the record has something to carry. WritePrograms puts its
    // data straight into the archive, with no object around it, and false selects the bank form.
    FuzzPatchManager patches;
    patches.SetValues();
    Save("fuzz_archive", "program-record",
         WithPrefix(VersionIndex(kCurrentDocumentVersion),
                    WriteFixtureArchive([&](CArchive& ar) { patches.manager.WritePrograms(ar, false); })));
}

// The top-level project record at version v, as the editor saves it.
std::vector<uint8_t> Project(int32_t v, bool withFiles, bool withSkins = false) {
    // Set before the first fixture is written and restored before returning, as in WiredModules,
    // because header, tree and trailer all have to agree on one version.
    SetDocumentVersion(v);
    ModuleTypeFixture containerType;
    containerType.typeId = u"Container";
    ModuleTypeFixture ownType;
    ownType.typeId = u"Fuzz Project Type";
    ownType.AddDspPin(u"Signal", 0, 5);
    ModuleFixture top(RUNTIME_CLASS(CContainer));
    top.title = u"Main";
    // The patch the plug-in runs: a container with one module inside.
    ModuleFixture root(RUNTIME_CLASS(CContainer));
    root.title = u"Patch";
    root.container.programNames = {CString(u"One"), CString(u"Two")};
    ModuleFixture module(RUNTIME_CLASS(CUG));
    module.title = u"Module";
    // Both kinds of plug are built at every version, but only one is hung on the module, so only
    // that one reaches the archive.
    PlugFixture plug(ownType.dspPins[0].get());
    Plug2Fixture oldPlug(0, u"0.5");
    // The cast is needed: the two fixture types are unrelated pointers to the conditional operator
    // until one of them is given as the common base.
    module.plugs = {v > 110000 ? static_cast<FixtureObject*>(&plug) : &oldPlug};
    root.container.children = {&module};
    top.container.children = {&root};
    // Up to 110000 the modules keep no type or handle. Above it, the two containers share one type
    // and only the inner module has its own.
    if (v > 110000) {
        top.docOb.type = &containerType;
        top.docOb.handle = 1;
        root.docOb.type = &containerType;
        root.docOb.handle = 2;
        module.docOb.type = &ownType;
        module.docOb.handle = 3;
    }
    EmbeddedFileFixture wave(CString(u"Drums.WAV"), {1, 2, 3});
    EmbeddedFileFixture song(CString(u"song.mid"), {4, 5});
    std::vector<FixtureObject*> files;
    // Without files the list stays empty and is still handed to the header writer.
    if (withFiles)
        files = {&wave, &song};
    // A skin with an image (pixel words before version 94961, a PNG stream
    // from it) and a font style.
    SkinFixture skin;
    // The image carries both encodings of the same two pixels, so a project shows the same picture
    // on either side of the version change: grey 0x20 in the PNG is the word 0x202020, and 0xE0 is
    // 0xE0E0E0.
    skin.name = u"default";
    auto image = std::make_unique<AnimBitmapFixture>();
    image->name = u"back";
    image->width = 2;
    image->height = 1;
    image->png = EncodePng(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0x20, 0xE0});
    image->words = {0x202020u, 0xE0E0E0u};
    skin.images.push_back(std::move(image));
    skin.styles.push_back(std::make_unique<SkinFontFixture>(CString(u"normal"), CString(u"Arial"), 9, 0));
    // Left empty when no skins are wanted, so the header writer receives a function it can test.
    // When filled, it captures the skin by reference and must be called while this function is
    // still running.
    std::function<void(CArchive&)> skins;
    if (withSkins)
        skins = [&](CArchive& out) { WriteSkins(out, {&skin}); };
    // The order is the format: header with files and skins, then the container tree, then the
    // trailer with the types the tree refers to.
    std::vector<uint8_t> bytes = WriteFixtureArchive([&](CArchive& ar) {
        WriteProjectHeader(ar, v, files, {CString(u"WbFz"), skins});
        ar << static_cast<CObject*>(&top);
        WriteProjectTrailer(ar, v, {&containerType, &ownType});
    });
    // The archive is complete at this point, so putting the version back cannot affect it.
    SetDocumentVersion(kCurrentDocumentVersion);
    return bytes;
}

// The versions sit around format changes, and the two conditions leave out parts that an early
// version does not get. Version 63 yields one seed, 71 yields two (plain and skins), and 86 yields
// all three. Among the skins, 94400 and 94960 are below 94961 and take pixel words, while 110000
// takes the PNG stream.
void ProjectSeeds() {
    for (const int32_t v : {55, 57, 63, 69, 71, 86, 94400, 94960, 110000, 110001, 111000, kCurrentDocumentVersion}) {
        Save("fuzz_project", std::to_string(v), Project(v, false));
        if (v > 82)
            Save("fuzz_project", std::to_string(v) + "-files", Project(v, true));
        if (v >= 69)
            Save("fuzz_project", std::to_string(v) + "-skins", Project(v, false, true));
    }
}

// A seed the loader refuses reaches little: each shaped project must load.
void RequireLoads(const std::vector<uint8_t>& bytes, const char* name) {
    // App and document are made afresh for each call, so one project's load cannot influence the
    // next. A refusal ends the whole program with status 1, before the project is saved and before
    // any later corpus is written.
    CWirebloomAppVST app;
    CWirebloomDocVST document(&app);
    if (!document.LoadProjectBytes(bytes.data(), bytes.size(), CString(u"seed"))) {
        std::fprintf(stderr, "fuzz_seeds: the shaped project %s does not load\n", name);
        std::exit(1);
    }
}

void ShapedProjectSeeds() {
    // All three projects are built before the first is checked; the loop then checks and saves
    // them one at a time.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> projects = {
        {"shaped-demo", WriteDemoProject(DemoProjectOptions{})},
        {"shaped-root", FuzzShapedProject(false)},
        {"shaped-root-8bit", FuzzShapedProject(true)},
    };
    for (const auto& [name, bytes] : projects) {
        RequireLoads(bytes, name);
        Save("fuzz_project", name, bytes);
    }
}

// The sequencers' and older-SDK plug-in modules' records alone.
void ShapedArchiveSeeds() {
    for (const int32_t v : {25, 111000, kCurrentDocumentVersion}) {
        // The archive is written inside the Save call, while this version is in force, and the
        // reset at the end of the loop body comes only after that.
        SetDocumentVersion(v);
        for (const CRuntimeClass* record : {RUNTIME_CLASS(CDrumSeq), RUNTIME_CLASS(CStepSeq2)}) {
            PattSeqFixture sequencer(record);
            sequencer.drumPatterns = {{1, 0, 5}, {2, 8}};
            sequencer.stepPatterns = {{PattSeqFixture::Step{}}, {PattSeqFixture::Step{60, 90, 3, 1}}};
            // The class name in the file name keeps the two sequencers apart, as in
            // shaped-CDrumSeq-25 and shaped-CStepSeq2-25.
            Save("fuzz_archive", std::string("shaped-") + record->m_lpszClassName + "-" + std::to_string(v),
                 WithPrefix(VersionIndex(v),
                            WriteFixtureArchive([&](CArchive& ar) { ar << static_cast<CObject*>(&sequencer); })));
        }
        SetDocumentVersion(kCurrentDocumentVersion);
    }
    for (const int32_t v : {110999, kCurrentDocumentVersion}) {
        SetDocumentVersion(v);
        Plugin2Fixture plugin;
        // The fields are set on the inner fixture because Plugin2Fixture::Write takes them from
        // there.
        plugin.cug.title = u"Plug-in";
        plugin.cug.pluginTypeId = u"Fuzz SDK Plug-in";
        Save("fuzz_archive", "shaped-CPlugin2-" + std::to_string(v),
             WithPrefix(VersionIndex(v),
                        WriteFixtureArchive([&](CArchive& ar) { ar << static_cast<CObject*>(&plugin); })));
        SetDocumentVersion(kCurrentDocumentVersion);
    }
}

void ProgramRecordSeeds() {
    FuzzPatchManager patches;
    patches.SetValues();
    for (const bool single : {false, true}) {
        // In this target bit 0 means a single program and the bits above it choose the current
        // program. Prefix 1 therefore reads as single with program 0, and prefix 0 as a bank with
        // program 0.
        Save("fuzz_program_record", single ? "program" : "bank",
             WithPrefix(single ? 1 : 0,
                        WriteFixtureArchive([&](CArchive& ar) { patches.manager.WritePrograms(ar, single); })));
    }
}

// The root patch's own program and bank files.
void FxFileSeeds() {
    std::unique_ptr<CContainer> module(NewFuzzContainer());
    // The container hands out its manager through a more general type, so the values are set only
    // if it really is a CPatchManager; otherwise the files hold whatever the fresh container has.
    if (auto* manager = dynamic_cast<CPatchManager*>(module->GetPatchManager()))
        SetFuzzValues(*manager);
    // The process id keeps two runs at the same time from writing into each other's scratch
    // folder.
    const fs::path scratch = fs::temp_directory_path() / ("wb-fuzz-seeds-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    for (const bool program : {true, false}) {
        const fs::path file = scratch / (program ? "seed.fxp" : "seed.fxb");
        module->WriteFxFile(program, CString::FromUtf8(file.string()));
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses around the first iterator matter: without them the line would
        // declare a function and not a vector. A file that could not be opened gives an empty
        // vector, which the check below turns into an error.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            std::fprintf(stderr, "fuzz_seeds: no %s written\n", file.c_str());
            std::exit(1);
        }
        // Bit 0 means a bank here, the reverse of the program record's prefix, so the program file
        // gets 0 and the bank file 1.
        Save("fuzz_fx_files", program ? "program" : "bank", WithPrefix(program ? 0 : 1, bytes));
    }
    fs::remove_all(scratch);
}

// The plug-in's own chunks, a bank and one program, of both plug-ins.
void ChunkSeeds() {
    for (const bool shaped : {false, true}) {
        AEffect* effect = shaped ? NewShapedEffect() : NewFuzzEffect();
        if (effect == nullptr) {
            std::fprintf(stderr, "fuzz_seeds: no plug-in instance\n");
            std::exit(1);
        }
        // The same number serves as the index of effGetChunk, where 0 asks for the bank and 1 for
        // the current program, and as bit 0 of the seed's prefix.
        for (const int32_t preset : {0, 1}) {
            void* data = nullptr;
            const auto size = effect->dispatcher(effect, effGetChunk, preset, 0, &data, 0.0f);
            // The plug-in owns the memory behind data, so the bytes are copied out before the next
            // call to it. With no chunk, no seed is written for this combination.
            if (size > 0) {
                const auto* bytes = static_cast<const uint8_t*>(data);
                Save("fuzz_chunk", std::string(shaped ? "shaped-" : "") + (preset ? "program" : "bank"),
                     WithPrefix(static_cast<uint8_t>(preset | (shaped ? 2 : 0)),
                                std::vector<uint8_t>(bytes, bytes + size)));
            }
        }
        // Closing comes last, since the chunk pointers are of no use once the instance is gone.
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
}

void TuningSeeds() {
    // Bulk dump (sub-id 1): name, 128 entries, checksum.
    std::vector<uint8_t> bulk = {0xF0, 0x7E, 0x7F, 0x08, 0x01, 0x00};
    // The name field has a fixed width of 16 characters, here the letters A to P.
    for (int i = 0; i < 16; ++i)
        bulk.push_back('A' + static_cast<uint8_t>(i));
    for (int k = 0; k < 128; ++k) {
        // An entry is a semitone followed by a 14-bit fraction in two 7-bit bytes, high part
        // first. 0x20, 0x00 is 0x20 * 128 = 4096 of 16384, a quarter of a semitone, so each key k
        // sounds 25 cents above its usual pitch.
        bulk.push_back(static_cast<uint8_t>(k));
        bulk.push_back(0x20);
        bulk.push_back(0x00);
    }
    bulk.push_back(0x00);
    bulk.push_back(0xF7);
    Save("fuzz_midi_tuning", "bulk", bulk);
    // Bank bulk dump (sub-id 4): one more byte for the bank.
    std::vector<uint8_t> bankBulk = bulk;
    // Index 4 holds the sub-id. The bank byte goes in at index 5, ahead of the tuning program
    // number, which moves up by one: 08 04 01 00. The change is made on a copy because the plain
    // dump is used again below.
    bankBulk[4] = 0x04;
    bankBulk.insert(bankBulk.begin() + 5, 0x01);
    Save("fuzz_midi_tuning", "bank-bulk", bankBulk);
    // Single-note changes (sub-id 2, and 7 with a bank byte), two keys each.
    const std::vector<uint8_t> single = {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x02, 60,
                                         61,   0x00, 0x00, 69,   70,   0x7F, 0x7F, 0xF7};
    // After the program number comes the count 2, then four bytes per key. Key 60 goes to semitone
    // 61 exactly; key 69 goes to 70 plus 16383/16384, just short of 71.
    Save("fuzz_midi_tuning", "single", single);
    std::vector<uint8_t> bankSingle = single;
    bankSingle[4] = 0x07;
    bankSingle.insert(bankSingle.begin() + 5, 0x03);
    Save("fuzz_midi_tuning", "bank-single", bankSingle);
    // The target cuts its input after each 0xF7, so this becomes two messages in successive
    // blocks, and the two single notes change a table the dump has already filled. All other bytes
    // are below 0x80 or the leading 0xF0, so there is no early cut.
    std::vector<uint8_t> both = bulk;
    both.insert(both.end(), single.begin(), single.end());
    Save("fuzz_midi_tuning", "bulk-then-single", both);
}

// Host MIDI for the demo synth's note source and patch automator: records of
// (time step, length, bytes) after a settings byte (every host block size,
// the accumulating call, careless frames).
void MidiStreamSeeds() {
    // The order carries meaning: note 67 starts while the hold pedal is down, controllers 99 and
    // 98 choose a parameter before 6 and 38 send its data, and the tuning change comes before the
    // last notes.
    std::vector<std::vector<uint8_t>> messages = {
        {0x90, 60, 100},
        {0x90, 64, 90},
        {0x80, 60, 0},
        {0x90, 64, 0}, // notes, note-off as velocity 0
        {0xB0, 64, 127},
        {0x90, 67, 80},
        {0xB0, 64, 0}, // hold pedal
        {0xE0, 0x00, 0x60},
        {0xD0, 40},
        {0xA0, 67, 50}, // bend, pressures
        {0xB0, 1, 64},
        {0xB0, 7, 100},
        {0xB0, 99, 1},
        {0xB0, 98, 2}, // controllers, NRPN
        {0xB0, 6, 3},
        {0xB0, 38, 4},
        {0xC0, 5},
        {0xB0, 123, 0},
        {0xB0, 120, 0},                                                       // data entry, program, all off
        {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 60, 61, 0x00, 0x00, 0xF7}, // tuning of one key
        {0x91, 72, 100},
        {0x81, 72, 64}, // another channel
    };
    // 0 to 3 run through the block sizes 64, 1, 7 and 441. 4 adds the accumulating call and 8 the
    // careless frames, both at 64 frames; 0x0E combines the two at 7 frames.
    for (int settings : {0x00, 0x01, 0x02, 0x03, 0x04, 0x08, 0x0E}) {
        std::vector<uint8_t> bytes{static_cast<uint8_t>(settings)};
        for (size_t i = 0; i < messages.size(); ++i) {
            // Every third message moves 40 frames on and the next two share its frame, so the 22
            // messages end at frame 8 * 40 = 320, well under the target's limit of 4096. Both
            // steps have zero low bits, so with careless frames the shift is one whole block back,
            // to a frame before the block.
            bytes.push_back(static_cast<uint8_t>(i % 3 == 0 ? 40 : 0));
            // The length has to fit in one byte; the longest message here, the tuning change, has
            // 12.
            bytes.push_back(static_cast<uint8_t>(messages[i].size()));
            bytes.insert(bytes.end(), messages[i].begin(), messages[i].end());
        }
        Save("fuzz_midi_stream", "settings-" + std::to_string(settings), bytes);
    }
}

// Formulas of the wave shaper's language: arithmetic, assignments read on a
// later line, functions, constants, the input voltage and an environment
// variable.
void FormulaSeeds() {
    // The target evaluates the whole text, then line by line on one evaluator, then as a shape. In
    // "assignments" the lines set y to 8 and z to 9, "y=" deletes y, and the last line reads a
    // variable that is gone. "errors" puts a different mistake on each line, so one bad line does
    // not hide the next.
    const std::vector<std::pair<const char*, const char*>> formulas = {
        {"arithmetic", "(2 + 3) * 4 - 10 / 4 % 3"},
        {"powers", "-2^2 + 2^-1 + 2^3^2"},
        {"assignments", "y = 2 * 4\nz=y+1\ny=\nz*y"},
        {"functions", "SIN(PI/2) + cos(0) + log10(1000) + hypot(3, 4) + max(1,3) + sgn(sqrt(-1))"},
        {"more-functions", "floor(-1.5) + ceil(1.2) + abs(-3) + deg(pi) + rad(180) + exp(1) + log(e)"},
        {"shape", "x*x*x/100 - min(x, 0.5) + tanh(x)"},
        {"environment", "_HOME * 2 + _wbformulamissing"},
        {"errors", "max(,2)\n(1+2\nfoo(1)\n1 / 0\n3$"},
    };
    for (const auto& [name, text] : formulas) {
        const std::string bytes(text);
        Save("fuzz_formula", name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
}

// Skin files: PNG streams of every colour type, image descriptions with a
// PNG and a Windows bitmap after them, and a style file.
void SkinSeeds() {
    // The sample list must match the picture: width * height * channels * bytes per sample. The 2
    // by 1 picture at 16 bits needs 4 bytes, the 1 by 2 RGBA one 8. The palette picture lists
    // three indices into two colours, red and green, and gives the first an alpha of 128.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> pngs = {
        {"grey", EncodePng(2, 2, PNG_COLOR_TYPE_GRAY, 8, {0x00, 0x40, 0x80, 0xFF})},
        {"grey16", EncodePng(2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xAB, 0xCD})},
        {"rgb", EncodePng(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6})},
        {"rgba", EncodePng(1, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4, 5, 6, 7, 8})},
        {"grey-alpha", EncodePng(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0x10, 0x20, 0x30, 0x40})},
        {"palette", EncodePng(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 1}, {255, 0, 0, 0, 255, 0}, {128})},
    };
    for (const auto& [name, png] : pngs) {
        Save("fuzz_skin_files", std::string("png-") + name, WithPrefix(0, png));
        // The meaning of the prefix bits depends on the kind of file: for a bare PNG 4 asks for
        // one channel, while for the descriptions below 4 marks a bitmap and 8 asks for one
        // channel.
        Save("fuzz_skin_files", std::string("png-one-channel-") + name, WithPrefix(4, png));
    }
    const std::string description =
        "type knob\n"
        "frame_size 2 1\n"
        "padding 1 2 3 4\n"
        "handle_rect 0 0 1 1\n"
        "handle_range 0 10\n"
        "mouse_response vertical\n"
        "segment_count 3\n"
        "; a comment\n"
        "transparent_pixel 0 0\n";
    std::vector<uint8_t> text(description.begin(), description.end());
    // The zero byte ends the description, so that image bytes, which may hold any value, can
    // follow it. The text is finished here and then copied for both image formats.
    text.push_back(0);
    std::vector<uint8_t> withPng = text;
    // The four alpha values are 255, 0, 128 and 255: opaque, clear, half and opaque.
    const std::vector<uint8_t> png =
        EncodePng(2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 128, 10, 11, 12, 255});
    withPng.insert(withPng.end(), png.begin(), png.end());
    Save("fuzz_skin_files", "description-png", WithPrefix(1, withPng));
    Save("fuzz_skin_files", "description-png-one-channel", WithPrefix(1 | 8, withPng));
    std::vector<uint8_t> withBmp = text;
    // A width of 3 gives rows of 9 bytes, which the bitmap format pads to 12, so a reader has to
    // skip the padding to find the second row.
    const std::vector<uint8_t> bmp = EncodeBmp24(3, 2, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080});
    withBmp.insert(withBmp.end(), bmp.begin(), bmp.end());
    Save("fuzz_skin_files", "description-bmp", WithPrefix(1 | 4, withBmp));
    Save("fuzz_skin_files", "description-bmp-one-channel", WithPrefix(1 | 4 | 8, withBmp));
    // Besides ordinary entries, the text has a size before the first category, a list of faces
    // with both kinds of quotes, two properties on one line around a semicolon, a category without
    // a name, and a last property without a value.
    const std::string styles =
        "font-size 99\n"
        "FONT_CATEGORY Heading 1\n"
        "font-family \"No Such Face\", 'monospace', Arial\n"
        "font-size 17\n"
        "font-color #ff8000\n"
        "background-color 255\n"
        "text-align right\n"
        "text-decoration underline\n"
        "font-style italic ; font-weight bold\n"
        "FONT_CATEGORY w300\nfont-weight 300\n"
        "FONT_CATEGORY wlight\nfont-weight Light\ntext-align center\n"
        "FONT_CATEGORY\n"
        "FONT_CATEGORY normal\nfont-size\n";
    Save("fuzz_skin_files", "styles", WithPrefix(2, std::vector<uint8_t>(styles.begin(), styles.end())));
}

// A program and a bank file of the hosted plain plug-in, as the "VST Plugin"
// module writes them.
void HostedFxSeeds() {
    // The module type comes from the registry, which is one reason FuzzSetUp has to run before
    // this function.
    Ctl_VST_Plugin module(ModuleRegistry::Instance().Find(CString(u"VST Plugin")));
    if (!module.LoadPluginFile(CString::FromUtf8(WB_FUZZ_VST_FIXTURE))) {
        std::fprintf(stderr, "fuzz_seeds: the plain plug-in fixture did not load\n");
        std::exit(1);
    }
    // Init follows a successful load, the same order the fuzz_hosted_fx target uses for its
    // module.
    module.Init(false);
    // Makes the second program current before either file is written, so the current number is not
    // merely the initial zero.
    module.SetCurrentProgram(1);
    const fs::path scratch = fs::temp_directory_path() / ("wb-fuzz-hosted-seeds-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    for (const bool program : {true, false}) {
        const fs::path file = scratch / (program ? "seed.fxp" : "seed.fxb");
        module.WritePatchFileOwn(program, CString::FromUtf8(file.string()));
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            std::fprintf(stderr, "fuzz_seeds: no %s written\n", file.c_str());
            std::exit(1);
        }
        // As in FxFileSeeds, bit 0 stands for a bank, so a program file gets 0.
        Save("fuzz_hosted_fx", program ? "program" : "bank", WithPrefix(program ? 0 : 1, bytes));
    }
    fs::remove_all(scratch);
}

} // namespace

// The players' files: the test bank, and a bank whose stereo samples link
// nowhere (as banks in the wild do); WAV files of each accepted format, one
// with a sampler loop; a file the MIDI Recorder writes and a format 1 file
// with a tempo track, running status and system exclusive.
void PlayerFileSeeds() {
    sf2test::Bank bank = sf2test::StandardBank();
    Save("fuzz_soundfont", "bank", bank.Build());
    // The links are changed in the same bank object, so the intact bank has to be built and saved
    // before this loop.
    for (sf2test::Sample& sample : bank.sampleHeaders)
        sample.link = 0;
    Save("fuzz_soundfont", "bank-unlinked-pairs", bank.Build());

    using namespace wav_fixture;
    // The steepest value is 95 * 300 = 28500, which still fits a signed 16-bit sample.
    std::vector<int16_t> ramp(96);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int16_t>(i * 300);
    Save("fuzz_wav", "pcm16-mono", Wav(Fmt(1, 1, 44100, 16), Pcm16(ramp)));
    // With two channels the 96 values are 48 frames, so a loop from 8 to 40 lies inside the sound.
    Save("fuzz_wav", "pcm16-stereo-loop", Wav(Fmt(1, 2, 22050, 16), Pcm16(ramp), {Smpl(8, 40)}));
    // 8-bit WAV samples are unsigned around 128, so 0x90 is a constant level 16 steps above
    // silence.
    Save("fuzz_wav", "pcm8", Wav(Fmt(1, 1, 8000, 8), Bytes(64, 0x90)));
    Save("fuzz_wav", "float", Wav(Fmt(3, 2, 48000, 32), Float32(std::vector<float>(48, 0.25f))));

    const fs::path recorded = fs::temp_directory_path() / ("wb-fuzz-seeds-" + std::to_string(::getpid()) + ".mid");
    {
        // The inner scope destroys the bench and its recorder before the file is opened for
        // reading.
        ModuleBench bench;
        auto& recorder = bench.Create<ug_midi_recorder>();
        *static_cast<CString*>(recorder.GetPlug(ug_midi_recorder::PN_FILE_NAME)->GetValuePtr()) =
            CString::FromUtf8(recorded.string());
        // Times are in frames and must not go backwards; two events share frame 9000 to give a
        // zero time step in the file.
        const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> played = {
            {0, {0xC0, 5}},         {100, {0x90, 60, 100}}, {4410, {0xE0, 0, 80}}, {8820, {0x80, 60, 0}},
            {9000, {0x90, 64, 90}}, {9000, {0xB0, 7, 100}}, {13230, {0x80, 64, 0}}};
        for (const auto& [time, bytes] : played)
            bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, time, bytes);
        // The run has to go past frame 13230, where the last event lies, or the final note-off
        // would be missing from the recording.
        bench.Run(14000);
        recorder.Close(); // completes the header
    }
    std::ifstream in(recorded, std::ios::binary);
    Save("fuzz_smf", "recorded", Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    fs::remove(recorded);

    // Builds one chunk of a MIDI file: a four-letter id, the body's length as four bytes with the
    // highest first, then the body. The 6-byte header body gives the length 00 00 00 06.
    auto chunk = [](const char* id, const Bytes& body) {
        Bytes out(id, id + 4);
        for (int shift : {24, 16, 8, 0})
            out.push_back(static_cast<uint8_t>(body.size() >> shift));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    // Format 1, two tracks, 96 ticks to a quarter note.
    Bytes smf = chunk("MThd", {0, 1, 0, 2, 0, 96});
    // The first track sets 0x07A120 = 500000 microseconds per quarter (120 beats a minute). Its
    // next time step, 0x83 0x00, is 3 * 128 = 384 ticks or four quarters, and then 0x061A80 =
    // 400000 gives 150. In the second track the note 64 has no status byte and reuses 0x91 from
    // the note before. The system exclusive event states 5 bytes, its closing 0xF7 included, and
    // the note-off after it has its own status because running status does not carry across such
    // an event.
    for (const Bytes& track : {Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x83, 0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A,
                                     0x80, 0x00, 0xFF, 0x2F, 0x00},
                               Bytes{0x00, 0x91, 60,   100,  0x30, 64,   100,  0x30, 0xC1, 7,    0x10, 0xF0, 0x05,
                                     0x43, 0x10, 0x4C, 0x00, 0xF7, 0x60, 0x81, 60,   0,    0x00, 0xFF, 0x2F, 0x00}}) {
        const Bytes c = chunk("MTrk", track);
        smf.insert(smf.end(), c.begin(), c.end());
    }
    Save("fuzz_smf", "format1-tempo-running-status", smf);
}

// Choices for the generated-project target: the suite's fixed seeds.
void GeneratedProjectSeeds() {
    // The file is named after its number, so a finding on seed-3 leads back to SeedChoices(3,
    // 4096).
    for (uint64_t seed = 1; seed <= 8; ++seed)
        Save("fuzz_generated_project", std::to_string(seed), SeedChoices(seed, 4096));
}

int main(int argc, char** argv) {
    // A wrong call returns 2, while a fixture that cannot be built ends the program with 1, so a
    // build step can tell them apart.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    gRoot = argv[1];
    // Comes ahead of the seed functions, as it comes first in the targets, because they use the
    // registry, plug-in instances and fixtures.
    FuzzSetUp();
    // The seed functions pass nothing to one another. What they share is the root folder and the
    // document version, which each one that changes it sets back, so their order can be changed; a
    // failure in one does stop those after it.
    ArchiveSeeds();
    ShapedArchiveSeeds();
    ProjectSeeds();
    ShapedProjectSeeds();
    ProgramRecordSeeds();
    FxFileSeeds();
    TuningSeeds();
    MidiStreamSeeds();
    ChunkSeeds();
    FormulaSeeds();
    SkinSeeds();
    HostedFxSeeds();
    PlayerFileSeeds();
    GeneratedProjectSeeds();
    return 0;
}
