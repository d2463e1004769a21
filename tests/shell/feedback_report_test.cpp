// The text that names the two modules of a feedback loop.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "engine/ug_base.h"
#include "engine/uplug.h"
#include "shell/cwirebloom_app.h"
#include "tests/shell/shell_fixture.h"

namespace {

class PlainModule : public ug_base {
public:
    PlainModule() {
        AddPlug(new UPlug(this, 0, DT_AUDIO));
        AddPlug(new UPlug(this, 1, DT_AUDIO));
    }
    ug_base* Create() override { return new PlainModule(); }
};

// A document with modules "A" and "B" in the container "Synth"; the DSP side
// is a chain of plain modules, some without a document module.
struct FeedbackPatch {
    FeedbackPatch() {
        Module_Info* type = TestPatchType(1, 1, false);
        container = std::make_unique<CContainer>(ModuleRegistry::Instance().Find(CString(u"Container")));
        container->SetTitle(u"Synth");
        a = new CContainer(type);
        a->SetTitle(u"A");
        b = new CContainer(type);
        b->SetTitle(u"B");
        container->AddWire(a);
        container->AddWire(b);
    }
    ~FeedbackPatch() {
        for (auto& m : dsp)
            m->SetDocumentModule(nullptr);
        for (auto& m : dsp)
            for (UPlug* p : m->Plugs())
                while (!p->connectors.empty())
                    delete p->connectors.back();
    }
    PlainModule* Module(CUG* document) {
        dsp.push_back(std::make_unique<PlainModule>());
        dsp.back()->SetDocumentModule(document);
        return dsp.back().get();
    }
    // from's output feeds to's input.
    static void Wire(ug_base* from, ug_base* to) { ug_base::ConnectPlugs(from->GetPlug(1), to->GetPlug(0)); }

    std::unique_ptr<CContainer> container;
    CContainer* a;
    CContainer* b;
    std::vector<std::unique_ptr<PlainModule>> dsp;
};

TEST(FeedbackReport, NamesBothModulesAndHighlightsTheirWires) {
    FeedbackPatch p;
    PlainModule* first = p.Module(p.a);
    PlainModule* second = p.Module(p.b);
    EXPECT_EQ(FeedbackReportText(first, second),
              CString(u"This patch contains a FEEDBACK path, Please remove.\n Synth.A -> Synth.B"));
    // A wire from B's output into A: it can be highlighted.
    p.container->CreateWire(p.b->FindNthPlug(1, 5, 0), p.a->FindNthPlug(0, 5, 0));
    EXPECT_EQ(FeedbackReportText(first, second),
              CString(u"This patch contains a FEEDBACK path (highlighed in red), Please remove.\n Synth.A -> Synth.B"));
}

TEST(FeedbackReport, ModulesWithoutADocumentAreNamedByTheNearestOneDownstream) {
    for (const int hidden : {1, 4, 5}) {
        FeedbackPatch p;
        // `hidden` modules without a document, then A.
        std::vector<PlainModule*> chain;
        for (int i = 0; i < hidden; ++i)
            chain.push_back(p.Module(nullptr));
        chain.push_back(p.Module(p.a));
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            FeedbackPatch::Wire(chain[i], chain[i + 1]);
        PlainModule* second = p.Module(p.b);
        const CString text = FeedbackReportText(chain.front(), second);
        if (hidden <= 4)
            EXPECT_EQ(text, CString(u"This patch contains a FEEDBACK path, Please remove.\n Synth.A -> Synth.B"))
                << hidden;
        else
            EXPECT_EQ(text, CString(u"This patch contains a FEEDBACK path, Please remove.")) << hidden;
    }
}

} // namespace
