/*
 * Puts sequencer and panel-editor records into an archive one field at a time, so the order of the
 * insertions is the format itself. Each Write begins with the nested CUG record, and
 * GetDocumentVersion then decides which later fields exist. Counts come from the vectors, except
 * where a fixture holds an override or a separate count.
 */
#include "testing/sequencer_fixtures.h"

#include "core/cdocob.h"
#include "core/cug.h"

PattSeqFixture::PattSeqFixture(const CRuntimeClass* record) : FixtureObject(record), cug(RUNTIME_CLASS(CUG)) {}

void PattSeqFixture::Write(CArchive& ar) {
    const int32_t version = GetDocumentVersion();
    cug.Write(ar);
    if (version < 18)
        for (int32_t value : oldHeader)
            ar << value;
    // patternCount is written as given and does not steer the loop below, which runs 32 times
    // regardless. The song length counts its end mark too: {1, -1} writes 2.
    ar << patternCount << tempo << songMode << static_cast<int32_t>(song.size());
    for (int32_t entry : song)
        ar << entry;
    if (version >= 25)
        ar << currentPattern;
    if (version >= 111000)
        for (int32_t value : panelRect)
            ar << value;
    // Drum masks win when both lists are filled. With both empty, 32 zero lengths are written.
    const bool drum = !drumPatterns.empty() || stepPatterns.empty();
    for (size_t p = 0; p < 32; ++p) {
        if (drum) {
            const std::vector<int32_t> masks = p < drumPatterns.size() ? drumPatterns[p] : std::vector<int32_t>{};
            // Only the stored length changes, not the data: an override of 1000 on two masks
            // writes 1000 and then two values.
            const int32_t length = lengthOverride >= 0 && static_cast<int32_t>(p) == lengthOverridePattern
                                       ? lengthOverride
                                       : static_cast<int32_t>(masks.size());
            ar << length;
            for (int32_t mask : masks)
                ar << mask;
        } else {
            const std::vector<Step> steps = p < stepPatterns.size() ? stepPatterns[p] : std::vector<Step>{};
            const int32_t length = lengthOverride >= 0 && static_cast<int32_t>(p) == lengthOverridePattern
                                       ? lengthOverride
                                       : static_cast<int32_t>(steps.size());
            ar << length;
            for (const Step& s : steps) {
                ar << s.note << s.velocity << s.modulation << s.valueThree;
                if (version >= 23)
                    ar << s.tie;
                if (version == 14)
                    ar << s.dropped;
            }
        }
    }
}

// The parameter hides the member array of the same name, which keeps its default values.
OldStepSeqFixture::OldStepSeqFixture(const CRuntimeClass* record) : FixtureObject(record), cug(RUNTIME_CLASS(CUG)) {}

void OldStepSeqFixture::Write(CArchive& ar) {
    const int32_t version = GetDocumentVersion();
    cug.Write(ar);
    for (int32_t value : record)
        ar << value;
    // Unlike PattSeqFixture, the count is the real number of patterns, none are padded, and the
    // song follows them.
    ar << static_cast<int32_t>(patterns.size()) << tempo;
    for (const auto& steps : patterns) {
        ar << static_cast<int32_t>(steps.size());
        for (const PattSeqFixture::Step& s : steps) {
            ar << s.note << s.velocity << s.modulation << s.valueThree;
            if (version == 14)
                ar << s.dropped;
        }
    }
    ar << songMode << static_cast<int32_t>(song.size());
    for (int32_t entry : song)
        ar << entry;
}

PanelEditorFixture::PanelEditorFixture(const CRuntimeClass* record, int32_t above)
    : FixtureObject(record), cug(RUNTIME_CLASS(CUG)), rectAbove(above) {}

void PanelEditorFixture::Write(CArchive& ar) {
    cug.Write(ar);
    // Strictly above: with 95270 the rectangle first appears at 95271.
    if (GetDocumentVersion() > rectAbove)
        for (int32_t value : panelRect)
            ar << value;
}
