// Archive fixture builders for the sequencer documents and the self-drawing
// editors (envelope, wave shapers): each writes the record its class reads,
// at the version gates GetDocumentVersion reports while it is written.
//
// Test support only; never linked into the plug-in.
#pragma once

#include <cstdint>
#include <vector>

#include "testing/doc_fixtures.h"

// CDrumSeq or CStepSeq2: the CUG record, the pattern-sequencer part, then the
// patterns (drum masks or melodic steps; 32 patterns are written, the ones
// not given with length 0).
struct PattSeqFixture : FixtureObject {
    struct Step {
        int32_t note = 48;
        int32_t velocity = 100;
        int32_t modulation = 0;
        int32_t valueThree = 1;
        int32_t tie = 0;     // written from version 23
        int32_t dropped = 0; // written at version 14 only
    };
    // record: RUNTIME_CLASS(CDrumSeq) or RUNTIME_CLASS(CStepSeq2).
    explicit PattSeqFixture(const CRuntimeClass* record);
    void Write(CArchive& ar) override;

    ModuleFixture cug;
    int32_t oldHeader[4] = {0, 0, 0, 0}; // below version 18
    int32_t patternCount = 32;
    float tempo = 120.0f;
    int32_t songMode = 0;
    std::vector<int32_t> song{1, -1};
    int32_t currentPattern = 1;                     // from version 25
    int32_t panelRect[4] = {5, 6, 105, 56};         // from version 111000
    std::vector<std::vector<int32_t>> drumPatterns; // CDrumSeq: masks per pattern
    std::vector<std::vector<Step>> stepPatterns;    // CStepSeq2: steps per pattern
    // A length written in place of the real one (-1: the real one).
    int32_t lengthOverride = -1;
    int32_t lengthOverridePattern = 0;
};

// CStepSeq, the older step-sequencer document (record: RUNTIME_CLASS(CStepSeq);
// the test names the classes, so test support needs no panel-control code).
struct OldStepSeqFixture : FixtureObject {
    explicit OldStepSeqFixture(const CRuntimeClass* record);
    void Write(CArchive& ar) override;

    ModuleFixture cug;
    int32_t record[4] = {10, 10, 100, 100};
    float tempo = 120.0f;
    std::vector<std::vector<PattSeqFixture::Step>> patterns{{PattSeqFixture::Step{60, 90, 3, 1}}};
    int32_t songMode = 1;
    std::vector<int32_t> song{0, 0, -1};
};

// A self-drawing editor's record: the CUG record, then the panel rectangle
// when the document version is above `rectAbove` (Ctl_Env_Edit: 110999,
// Ctl_WaveShape and Ctl_WaveShape2: 95270).
struct PanelEditorFixture : FixtureObject {
    PanelEditorFixture(const CRuntimeClass* record, int32_t rectAbove);
    void Write(CArchive& ar) override;

    ModuleFixture cug;
    int32_t rectAbove;
    int32_t panelRect[4] = {1, 2, 101, 52};
};
