// Ctl_Env_Edit: the document and panel side of the "Multistage Env" module.
// The user draws the envelope as a chain of breakpoints on a time/level plot:
// drags points, moves them with the arrow keys, inserts and deletes segments
// and marks the sustain segment from the context menu, zooms and scrolls the
// time axis. The breakpoints are kept as a segment list, stored as a text per
// program ("(%f,%f)" time and level per segment, "S" before the sustain
// segment), and every edited version is handed to the DSP twin as an array of
// segment records (ug_env_seg_pointer, handed over through an
// env_segment_exchange, whose comment gives the protocol).
//
// [gui] Except AcquireSegmentList (audio thread).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/ctl_selfdrawing_control.h"
#include "core/chunk_state.h"
#include "modules/sound/ug_envelope_ms.h"

// One breakpoint: level (-1..1, 1.0 = 10 V) and time (seconds from the
// envelope's start, not a duration).
struct env_seg {
    float level = 0.0f;
    float time = 0.0f;
};

class Ctl_Env_Edit : public Ctl_SelfDrawing, public env_segment_source, public ChunkStateHolder {
    DECLARE_SERIAL(Ctl_Env_Edit)
public:
    static constexpr const char16_t* kDefaultText = u"(0.1,1.0)S(0.4,0.8)(1.0,0.0)";
    static constexpr int32_t kCmdDeleteSegment = 35057;
    static constexpr int32_t kCmdInsertSegment = 35058;
    static constexpr int32_t kCmdSustainSegment = 35059;
    static constexpr int32_t kMaxValues = 128;
    static constexpr int32_t kZoomButtonBitmap = 166;
    enum RepeatMode : int32_t { kRepeatNone = 0, kZoomOut = 1, kZoomIn = 2, kScrollLeft = 3, kScrollRight = 4 };

    Ctl_Env_Edit();
    explicit Ctl_Env_Edit(Module_Info* type);
    // Frees the lists handed to the DSP side, except one a DSP twin still
    // holds (the engine normally goes first).
    ~Ctl_Env_Edit() override;

    // The Ctl_SelfDrawing form; after loading the segments follow the current
    // text.
    void Serialize(CArchive& ar) override;
    // The base; then the segments go to the new DSP twin.
    ug_base* CreateDspObject() override;
    // The context-menu commands, each handed to the DSP twin and stored as
    // the current text; other ids: the CUG's.
    void OnCommand(int32_t id) override;
    // Zooming and scrolling while a button or a drag at the edge is held.
    bool OnIdle() override;

    // Value storage: one segment text per value index (index -1: the current
    // one). Every store notifies.
    void SetValueText(int32_t index, const CString& text) override;
    CString GetValueText(int32_t index) override;
    // An empty current text takes the default (which notifies again);
    // otherwise the segments follow it and go to the DSP twin, and the
    // watchers and a repaint (code 28) are told.
    void NotifyParameterChanged(bool flag) override;

    // The host's chunks keep the segment texts (the project keeps none): a
    // program chunk the current one, a bank chunk every stored one.
    void WriteChunkState(CArchive& ar, bool program) override;
    void ReadChunkState(CArchive& ar, bool program) override;
    // The segments from the current text.
    void ParseSegments();
    CString BuildSegmentText() const;
    // The segment records to the DSP twin and its voice clones (code 7), when
    // the twin exists.
    void SendToDsp();
    // [audio] env_segment_source.
    ug_env_seg_pointer* AcquireSegmentList() override { return exchange_.Acquire(); }
    // [gui] The newest list handed over, without a count.
    ug_env_seg_pointer* CurrentSegmentList() const { return exchange_.Current(); }

    // The selected segment moved by (dtime, dlevel), kept between its
    // neighbours; the last segment stays at level 0.
    void MoveSelected(float deltaTime, float deltaLevel);
    // The first segment whose 7 x 7 box holds (x, y) in a w x h plot; -1.
    int32_t HitTest(int32_t x, int32_t y, int32_t w, int32_t h) const;

    // The time ticks for p pixels a second: the step in seconds, a label on
    // every labelEvery-th tick, and the label format ("%2.1f", or "%2.2f"
    // above 400 pixels a second).
    struct TimeTicks {
        double step;
        int64_t labelEvery;
        const char16_t* format;
    };
    static TimeTicks TimeTicksFor(double pixelsPerSecond);

    // Selected-segment accessors.
    int32_t GetSelectedPosition() const { return selected_ < 0 ? 0 : selected_; }
    void SelectSegment(int32_t position);
    float GetSelectedDuration() const;
    void SetSelectedDuration(float duration);
    float GetSelectedLevelVolts() const;
    void SetSelectedLevelVolts(float volts);

    // hasOwnerDrawn.
    void Paint(CVisualOb* visual, CDC* dc) override;
    void OnLButtonDown(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;
    void OnMouseMove(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;
    void OnLButtonUp(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;
    void OnKeyDown(CVisualOb* visual, UINT key, UINT repeat, UINT flags) override;
    void AddContextMenuItems(CVisualOb* visual, IContextMenuBuilder* builder, int32_t x, int32_t y) override;
    using CDocOb::AddContextMenuItems;
    SIZE GetVisualSize() override { return SIZE{100, 50}; }

    const std::vector<env_seg>& Segments() const { return segments_; }
    int32_t SelectedIndex() const { return selected_; }
    int32_t SustainIndex() const { return sustain_; }
    bool IsDragging() const { return dragging_; }
    float VisibleDuration() const { return visible_; }
    float ScrollOffset() const { return offset_; }
    int32_t GetRepeatMode() const { return repeat_; }
    // The lists handed to the DSP side, oldest first.
    size_t HolderCount() const { return exchange_.HolderCount(); }

private:
    void Construct();
    // The text at the index (-1: current), empty outside the stored range.
    CString* ValueAt(int32_t index);
    void Zoom(float factor);
    // The present list becomes the current value text (notifying).
    void StoreSegments();
    void Repaint() { RequestRepaint(); }

    std::vector<CString> values_;
    env_segment_exchange exchange_;
    std::vector<env_seg> segments_;
    int32_t selected_ = -1;
    int32_t sustain_ = -1;
    bool dragging_ = false;
    float visible_ = 3.0f;
    float offset_ = 0.0f;
    int32_t repeat_ = kRepeatNone;
    int32_t lastX_ = 0;
    int32_t lastY_ = 0;
    float scrollStep_ = 0.0f;
    int32_t plotWidth_ = 100; // the plot's size at the last press, for the idle step
};
