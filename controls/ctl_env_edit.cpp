/*
 * Lets the user shape an envelope from points in time and level, and keeps three forms of it in
 * step: the stored text, the parsed segments_ and the records for the DSP twin. New text goes
 * through NotifyParameterChanged, which parses, publishes and repaints. Edits change segments_
 * first; StoreSegments then writes the text and so runs the same path. A drag publishes while it
 * moves but stores its text on release. selected_ and sustain_ are positions in segments_, or -1,
 * and must be adjusted whenever a segment is added or removed.
 */
#include "controls/ctl_env_edit.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "controls/plot_support.h"
#include "types/conversions.h"
#include "gui/context_menu.h"
#include "gui/cvisualob.h"
#include "platform/classlib/carchive.h"
#include "platform/gfx/cwnd.h"
#include "platform/gfx/messages.h"

IMPLEMENT_SERIAL(Ctl_Env_Edit, Ctl_SelfDrawing, 1)

namespace {

// Shortest time step used when working out a rate, so that two points at the same time don't
// divide by zero.
constexpr float kMinimumStep = 0.0001f;
constexpr float kLastSegmentLimit = 999.0f;
// Zooming keeps the time axis within these spans, so the plot's arithmetic
// stays finite and the tick loop short.
constexpr float kMinimumVisible = 0.001f;
constexpr float kMaximumVisible = 100000.0f;
constexpr int32_t kMaximumTicks = 5000;
constexpr UINT kKeyRepeatFlag = 0x4000;
constexpr int32_t kMenuGroup = 1;

// A missing visual gives an empty rectangle, so callers that divide by the width or height have to
// guard against 0.
RECT ClientOf(CVisualOb* visual) { return visual ? visual->GetClientRect() : RECT{0, 0, 0, 0}; }

} // namespace

Ctl_Env_Edit::Ctl_Env_Edit() { Construct(); }

Ctl_Env_Edit::Ctl_Env_Edit(Module_Info* type) : Ctl_SelfDrawing(type) { Construct(); }

// values_ must have its slots before the notification, since ValueAt refuses an index outside the
// vector. The notification then finds an empty text, puts in the default and parses it.
void Ctl_Env_Edit::Construct() {
    datatype_ = 1;
    values_.assign(kMaxValues, CString());
    NotifyParameterChanged(false);
}

Ctl_Env_Edit::~Ctl_Env_Edit() = default;

void Ctl_Env_Edit::Serialize(CArchive& ar) {
    Ctl_SelfDrawing::Serialize(ar);
    if (ar.IsLoading()) {
        // The default is written straight into the slot and parsed here, so this step neither
        // publishes to the DSP twin nor repaints.
        CString* current = ValueAt(-1);
        if (current && current->IsEmpty())
            *current = CString(kDefaultText);
        ParseSegments();
    }
}

ug_base* Ctl_Env_Edit::CreateDspObject() {
    ug_base* dsp = Ctl_SelfDrawing::CreateDspObject();
    // SendToDsp does nothing while there is no DSP object, so the current shape has to be handed
    // over once one exists.
    if (dsp)
        SendToDsp();
    return dsp;
}

// ---- values ---------------------------------------------------------------------------

CString* Ctl_Env_Edit::ValueAt(int32_t index) {
    if (index == -1)
        index = GetCurrentValueIndex();
    // Slot 0 stays reachable even when the stored count is 0. Other indexes must lie below both
    // the stored count and the size of values_, or the result is null.
    const int32_t count = std::min<int32_t>(GetStoredValueCount(), static_cast<int32_t>(values_.size()));
    if (index < 0 || index >= std::max(count, 1) || static_cast<size_t>(index) >= values_.size())
        return nullptr;
    return &values_[static_cast<size_t>(index)];
}

// An index without a slot is ignored, with no notification.
void Ctl_Env_Edit::SetValueText(int32_t index, const CString& text) {
    CString* value = ValueAt(index);
    if (!value)
        return;
    *value = text;
    NotifyParameterChanged(true);
}

CString Ctl_Env_Edit::GetValueText(int32_t index) {
    CString* value = ValueAt(index);
    return value ? *value : CString();
}

void Ctl_Env_Edit::NotifyParameterChanged(bool flag) {
    CString* current = ValueAt(-1);
    // SetValueText calls back into this method with the default in place, and that second pass
    // does the work with the flag set to true. kDefaultText must not be empty, or the two would
    // call each other without end.
    if (current && current->IsEmpty()) {
        SetValueText(GetCurrentValueIndex(), CString(kDefaultText));
        return;
    }
    ParseSegments();
    // A new text (a program change, a stored edit) is a new shape for the
    // DSP twin too, not only for the panel.
    SendToDsp();
    Ctl_SelfDrawing::NotifyParameterChanged(flag);
    Repaint();
}

// ---- segment text ---------------------------------------------------------------------

void Ctl_Env_Edit::ParseSegments() {
    // The selection survives a new parse by position, which matters because storing an edit parses
    // the text again. With nothing selected before, the first segment is chosen; a position past
    // the new end becomes -1.
    const int32_t remembered = selected_;
    segments_.clear();
    selected_ = -1;
    sustain_ = -1;
    const CString text = GetValueText(-1);
    std::u16string_view rest = text.View();
    while (!rest.empty()) {
        // Reads groups such as "(0.1,1.0)S(0.5,0.5)(0.9,0.0)": time first, then level, with times
        // counted from the start of the envelope. The first malformed group ends the parse, and
        // the segments before it are kept.
        const size_t open = rest.find(u'(');
        const size_t comma = rest.find(u',');
        const size_t close = rest.find(u')');
        // A group needs "(", "," and ")" in that order.
        if (close == std::u16string_view::npos || close == 0 || open == std::u16string_view::npos ||
            comma == std::u16string_view::npos || !(open < comma && comma < close))
            break;
        env_seg segment;
        segment.time = static_cast<float>(StringToDouble(rest.substr(open + 1, comma - open - 1)));
        segment.level = static_cast<float>(StringToDouble(rest.substr(comma + 1, close - comma - 1)));
        const int32_t position = static_cast<int32_t>(segments_.size());
        segments_.push_back(segment);
        if (position == remembered || (remembered < 0 && position == 0))
            selected_ = position;
        // The mark counts only as the very first character after the previous group, and the last
        // marked group wins. In the example above sustain_ becomes 1.
        if (rest[0] == u'S')
            sustain_ = position;
        rest = rest.substr(close + 1);
    }
}

// Writes the form that ParseSegments reads. Six decimals are kept, so an edited value may be
// rounded slightly when it is parsed back.
CString Ctl_Env_Edit::BuildSegmentText() const {
    CString text;
    for (size_t i = 0; i < segments_.size(); ++i) {
        if (static_cast<int32_t>(i) == sustain_)
            text += u"S";
        CString group;
        group.Format(u"(%f,%f)", static_cast<double>(segments_[i].time), static_cast<double>(segments_[i].level));
        text += group;
    }
    return text;
}

// ---- DSP side ---------------------------------------------------------------------------

void Ctl_Env_Edit::SendToDsp() {
    if (!GetDspObject())
        return;
    // Turns absolute points into a target level and a rate for each segment, starting from level 0
    // at time 0. Points (0.1, 1.0) and (0.5, 0.0) give the rates 10 and 2.5.
    const size_t n = segments_.size();
    auto records = std::make_unique<ug_env_seg[]>(n + 1);
    float previousLevel = 0.0f;
    float previousTime = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const env_seg& s = segments_[i];
        const float dt = std::max(std::fabs(s.time - previousTime), kMinimumStep);
        records[i].level = s.level;
        records[i].rate = std::fabs((s.level - previousLevel) / dt);
        records[i].kind = static_cast<int32_t>(i) == sustain_ ? ug_env_seg::kSustain : ug_env_seg::kPlain;
        previousLevel = s.level;
        previousTime = s.time;
    }
    // The last segment is marked as the end even if it was the sustain segment, and one more end
    // record at level 0 follows. An empty envelope thus still sends one record.
    if (n > 0)
        records[n - 1].kind = ug_env_seg::kEnd;
    records[n] = ug_env_seg{0.0f, 10.0f, ug_env_seg::kEnd};

    // The records are published before the clones are notified, so a clone that reacts at once
    // finds the new shape. Ownership moves into the exchange.
    exchange_.Publish(std::make_unique<ug_env_seg_pointer>(std::move(records), static_cast<int32_t>(n + 1)));
    NotifyDspClones(ug_envelope_ms::kSegmentsEdited, 0);
}

// ---- editing --------------------------------------------------------------------------

void Ctl_Env_Edit::MoveSelected(float deltaTime, float deltaLevel) {
    if (selected_ < 0 || static_cast<size_t>(selected_) >= segments_.size())
        return;
    const size_t i = static_cast<size_t>(selected_);
    const bool last = i + 1 == segments_.size();
    env_seg& s = segments_[i];
    // A point may not pass its neighbours, so times stay in order; the last one is bounded by
    // kLastSegmentLimit instead.
    const float upper = last ? kLastSegmentLimit : segments_[i + 1].time;
    const float lower = i == 0 ? 0.0f : segments_[i - 1].time;
    // A positive deltaLevel lowers the point, matching screen coordinates that grow downwards. The
    // last point is held at level 0 so that the envelope ends in silence.
    s.level = last ? 0.0f : std::clamp(s.level - deltaLevel, -1.0f, 1.0f);
    float time = s.time + deltaTime;
    // The lower bound is applied last and wins if stored text has put the neighbours out of order;
    // std::clamp would require ordered bounds.
    time = std::min(time, upper);
    time = std::max(time, lower);
    s.time = time;
}

int32_t Ctl_Env_Edit::HitTest(int32_t x, int32_t y, int32_t w, int32_t h) const {
    if (visible_ <= 0.0f)
        return -1;
    // Shifts the mouse so that time 0 is at pixel 0. With w = 200, h = 100 and 2 units of time
    // visible, a point at time 0.5 and level 0.5 lies at (50, 25). The target is 7 pixels wide and
    // high, and the earlier segment wins where two overlap.
    const double mx = x - static_cast<double>(offset_) * w / visible_;
    for (size_t i = 0; i < segments_.size(); ++i) {
        const double px = w * static_cast<double>(segments_[i].time) / visible_;
        const double py = h / 2.0 - static_cast<double>(segments_[i].level) * h / 2.0;
        if (mx >= px - 3 && mx < px + 4 && y >= py - 3 && y < py + 4)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void Ctl_Env_Edit::SelectSegment(int32_t position) {
    if (position < 0 || static_cast<size_t>(position) >= segments_.size())
        return;
    selected_ = position;
    Repaint();
}

// Segments store absolute times, so a duration is the distance from the previous point, or from 0
// for the first.
float Ctl_Env_Edit::GetSelectedDuration() const {
    if (selected_ < 0 || static_cast<size_t>(selected_) >= segments_.size())
        return 0.0f;
    const float previous = selected_ == 0 ? 0.0f : segments_[static_cast<size_t>(selected_ - 1)].time;
    return segments_[static_cast<size_t>(selected_)].time - previous;
}

void Ctl_Env_Edit::SetSelectedDuration(float duration) {
    if (selected_ < 0 || static_cast<size_t>(selected_) >= segments_.size())
        return;
    const float previous = selected_ == 0 ? 0.0f : segments_[static_cast<size_t>(selected_ - 1)].time;
    // Only this point moves; later points keep their times, so the next segment's duration changes
    // by the opposite amount. Storing and repainting are left to the caller.
    segments_[static_cast<size_t>(selected_)].time = previous + duration;
}

float Ctl_Env_Edit::GetSelectedLevelVolts() const {
    if (selected_ < 0 || static_cast<size_t>(selected_) >= segments_.size())
        return 0.0f;
    return segments_[static_cast<size_t>(selected_)].level * 10.0f;
}

void Ctl_Env_Edit::SetSelectedLevelVolts(float volts) {
    // The last segment is refused because its level stays at 0. For the others 10 volts correspond
    // to level 1, and the text is not stored here.
    if (selected_ < 0 || static_cast<size_t>(selected_) + 1 >= segments_.size())
        return;
    segments_[static_cast<size_t>(selected_)].level = volts * 0.1f;
    Repaint();
}

// A factor above 1 shows more time, which is zooming out.
void Ctl_Env_Edit::Zoom(float factor) { visible_ = std::clamp(visible_ * factor, kMinimumVisible, kMaximumVisible); }

// ---- mouse, keys, idle ----------------------------------------------------------------

void Ctl_Env_Edit::OnLButtonDown(CVisualOb* visual, UINT, int32_t x, int32_t y) {
    const RECT client = ClientOf(visual);
    const int32_t w = client.right - client.left;
    const int32_t h = client.bottom - client.top;
    repeat_ = kRepeatNone;
    lastX_ = x;
    lastY_ = y;
    dragging_ = false;
    plotWidth_ = std::max(w, 1);
    // Points are tested before the zoom buttons, so a point lying under a button can still be
    // grabbed.
    const int32_t hit = HitTest(x, y, w, h);
    if (hit >= 0) {
        dragging_ = true;
        if (selected_ != hit) {
            selected_ = hit;
            Repaint();
        }
        // Scrolling at the edge advances by 5 pixels' worth of time per idle step: 0.05 when 200
        // pixels show 2 units.
        scrollStep_ = visible_ * 5.0f / static_cast<float>(plotWidth_);
    } else if (y < 12 && x >= w - 24) {
        // The right 12 pixels zoom out and the 12 to their left zoom in. One step happens at once
        // and OnIdle repeats it; returning here skips the capture, so moves do not pan.
        if (x > w - 12) {
            repeat_ = kZoomOut;
            Zoom(1.1f);
        } else {
            repeat_ = kZoomIn;
            Zoom(1.0f / 1.1f);
        }
        Repaint();
        RequestIdle();
        return;
    }
    // Moves arrive while the plot holds the mouse (a drag, or panning).
    if (visual)
        visual->SetCapture();
}

// Without the capture a move is ignored, which covers plain hovering and a held zoom button.
void Ctl_Env_Edit::OnMouseMove(CVisualOb* visual, UINT, int32_t x, int32_t y) {
    if (!visual || visual->GetCapture() != visual)
        return;
    const RECT client = ClientOf(visual);
    const int32_t w = std::max<int32_t>(client.right - client.left, 1);
    const int32_t h = std::max<int32_t>(client.bottom - client.top, 1);
    if (dragging_) {
        // Scrolling starts when the mouse crosses into the outer 10 pixels, not when a drag begins
        // there, and stops once it is back inside.
        if (x < 10 && lastX_ > 9) {
            repeat_ = kScrollLeft;
            RequestIdle();
        } else if (x > w - 10 && lastX_ < w - 9) {
            repeat_ = kScrollRight;
            RequestIdle();
        } else if (x > 10 && x < w - 9) {
            repeat_ = kRepeatNone;
        }
        if (selected_ >= 0 && static_cast<size_t>(selected_) < segments_.size()) {
            const float time = segments_[static_cast<size_t>(selected_)].time;
            // Time follows the mouse position itself, so the point catches up after being held at
            // a neighbour: x = 80 of 200 pixels showing 2 units, at offset 0, means time 0.8.
            // Level moves by the distance since the last event, half the height being 1.
            const float deltaTime = static_cast<float>(x) * visible_ / static_cast<float>(w) - offset_ - time;
            const float deltaLevel = static_cast<float>(y - lastY_) / (static_cast<float>(h) / 2.0f);
            MoveSelected(deltaTime, deltaLevel);
        }
        Repaint();
        lastX_ = x;
        lastY_ = y;
        // The twin hears the shape during the drag, while the text waits for the button's release.
        SendToDsp();
        return;
    }
    // Panning: time 0 can move at most 10 pixels right of the left edge.
    offset_ -= visible_ * static_cast<float>(lastX_ - x) / static_cast<float>(w);
    offset_ = std::min(offset_, visible_ * 10.0f / static_cast<float>(w));
    Repaint();
    lastX_ = x;
    lastY_ = y;
}

void Ctl_Env_Edit::OnLButtonUp(CVisualOb* visual, UINT, int32_t, int32_t) {
    // Ends a repeating zoom or scroll. Only a drag has changed segments, so panning and zooming
    // store nothing.
    CancelIdle();
    if (visual && visual->GetCapture() == visual)
        visual->ReleaseCapture();
    repeat_ = kRepeatNone;
    if (dragging_) {
        dragging_ = false;
        Repaint();
        StoreSegments();
    }
}

// Returning true asks for another idle call. A scroll that has reached a neighbour keeps returning
// true, so it stays armed until the mouse leaves the edge or the button is released.
bool Ctl_Env_Edit::OnIdle() {
    const bool hasSelected = selected_ >= 0 && static_cast<size_t>(selected_) < segments_.size();
    switch (repeat_) {
    case kZoomOut: Zoom(1.1f); break;
    case kZoomIn: Zoom(1.0f / 1.1f); break;
    case kScrollLeft: {
        if (!hasSelected)
            return true;
        env_seg& s = segments_[static_cast<size_t>(selected_)];
        const float previous = selected_ > 0 ? segments_[static_cast<size_t>(selected_ - 1)].time : 0.0f;
        const float d = std::max(previous, s.time - scrollStep_) - s.time;
        if (d >= 0.0f)
            return true;
        // d is negative here. Shifting the offset the other way keeps the point under the mouse
        // while the plot slides beneath it.
        offset_ -= d;
        s.time += d;
        break;
    }
    case kScrollRight: {
        if (!hasSelected)
            return true;
        env_seg& s = segments_[static_cast<size_t>(selected_)];
        const bool last = static_cast<size_t>(selected_) + 1 == segments_.size();
        const float next = last ? kLastSegmentLimit : segments_[static_cast<size_t>(selected_ + 1)].time;
        const float d = std::min(next, s.time + scrollStep_) - s.time;
        if (d <= 0.0f)
            return true;
        offset_ -= d;
        s.time += d;
        break;
    }
    default: return false;
    }
    Repaint();
    return true;
}

void Ctl_Env_Edit::OnKeyDown(CVisualOb* visual, UINT key, UINT, UINT flags) {
    // The bit is set when the key was already down, so holding a key moves the point once.
    if (flags & kKeyRepeatFlag)
        return;
    const RECT client = ClientOf(visual);
    const float w = static_cast<float>(std::max<int32_t>(client.right - client.left, 1));
    const float h = static_cast<float>(std::max<int32_t>(client.bottom - client.top, 1));
    const int32_t count = static_cast<int32_t>(segments_.size());
    switch (key) {
    case VK_TAB:
        // Shift or Ctrl steps backwards, and the selection stops at either end instead of
        // wrapping.
        if (GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0) {
            if (selected_ > 0)
                --selected_;
        } else if (selected_ + 1 < count) {
            ++selected_;
        }
        break;
    // One press moves the point by one pixel at the current zoom; for levels that is 2 / h, since
    // the height spans -1 to 1.
    case VK_LEFT: MoveSelected(-visible_ / w, 0.0f); break;
    case VK_RIGHT: MoveSelected(visible_ / w, 0.0f); break;
    case VK_UP: MoveSelected(0.0f, -2.0f / h); break;
    case VK_DOWN: MoveSelected(0.0f, 2.0f / h); break;
    default: return;
    }
    Repaint();
    // Storing the text hands the new shape to the DSP twin too.
    if (key != VK_TAB)
        StoreSegments();
}

// ---- context menu and commands --------------------------------------------------------

void Ctl_Env_Edit::AddContextMenuItems(CVisualOb* visual, IContextMenuBuilder* builder, int32_t x, int32_t y) {
    const RECT client = ClientOf(visual);
    const int32_t hit = HitTest(x, y, client.right - client.left, client.bottom - client.top);
    // Selects the point under the mouse first, because the commands act on selected_. Deletion is
    // not offered for the last segment.
    if (hit >= 0)
        selected_ = hit;
    if (selected_ >= 0 && static_cast<size_t>(selected_) + 1 < segments_.size())
        builder->AddItem(visual, kCmdDeleteSegment, CString(u"Del Segment"), kMenuGroup, kMenuPlain);
    builder->AddItem(visual, kCmdInsertSegment, CString(u"Ins Segment"), kMenuGroup, kMenuPlain);
    builder->AddItem(visual, kCmdSustainSegment, CString(u"Sustain Seg"), kMenuGroup,
                     selected_ >= 0 && selected_ == sustain_ ? kMenuChecked : kMenuPlain);
}

void Ctl_Env_Edit::OnCommand(int32_t id) {
    const bool hasSelected = selected_ >= 0 && static_cast<size_t>(selected_) < segments_.size();
    switch (id) {
    case kCmdDeleteSegment:
        if (!hasSelected)
            return;
        // sustain_ has to be compared with the old positions, so it is adjusted before the erase.
        // Deleting the sustain segment leaves none.
        if (selected_ == sustain_)
            sustain_ = -1;
        else if (sustain_ > selected_)
            --sustain_;
        segments_.erase(segments_.begin() + selected_);
        // The segment that took its place stays selected.
        if (static_cast<size_t>(selected_) >= segments_.size())
            selected_ = static_cast<int32_t>(segments_.size()) - 1;
        break;
    case kCmdInsertSegment: {
        if (!hasSelected)
            return;
        const env_seg& s = segments_[static_cast<size_t>(selected_)];
        const env_seg previous = selected_ > 0 ? segments_[static_cast<size_t>(selected_ - 1)] : env_seg{};
        // The new point lies halfway between the previous point, or the origin, and the selected
        // one: times 0.1 and 0.5 with levels 1 and 0 give time 0.3, level 0.5. env_seg takes the
        // level first, unlike the text. It is worked out before the insert, which invalidates s.
        const env_seg inserted{(s.level + previous.level) / 2.0f, (s.time + previous.time) / 2.0f};
        segments_.insert(segments_.begin() + selected_, inserted);
        // Positions from the insertion point on move up by one, so both the sustain mark and the
        // selection stay with their segments.
        if (sustain_ >= selected_)
            ++sustain_;
        ++selected_;
        break;
    }
    case kCmdSustainSegment:
        if (!hasSelected)
            return;
        sustain_ = sustain_ == selected_ ? -1 : selected_;
        Repaint();
        break;
    default: Ctl_SelfDrawing::OnCommand(id); return;
    }
    Repaint();
    StoreSegments(); // also hands the new shape to the DSP twin
}

void Ctl_Env_Edit::StoreSegments() { SetValueText(GetCurrentValueIndex(), BuildSegmentText()); }

// ---- drawing --------------------------------------------------------------------------

Ctl_Env_Edit::TimeTicks Ctl_Env_Edit::TimeTicksFor(double p) {
    // p is the number of pixels per unit of time. Above 400 the ticks are 0.01 apart, otherwise
    // 0.1.
    const bool fine = p > 400.0;
    const double e = fine ? 0.01 : 0.1;
    // Kept finite for any scale: zooming keeps p within its limits anyway.
    const double ratio = std::clamp(50.0 / (p * e), 0.0, 1.0e9);
    // Labels are spaced about 50 pixels apart, rounded to a multiple of 5 ticks with a minimum of
    // 1. At p = 100 a tick is 10 pixels, so every fifth one is labelled; at p = 400 the sum gives
    // 0 and each tick is.
    int64_t m = ((static_cast<int64_t>(ratio) + 3) / 5) * 5;
    if (m < 1)
        m = 1;
    return TimeTicks{e, m, fine ? u"%2.2f" : u"%2.1f"};
}

void Ctl_Env_Edit::Paint(CVisualOb* visual, CDC* dc) {
    const RECT client = ClientOf(visual);
    const int32_t w = client.right - client.left;
    const int32_t h = client.bottom - client.top;
    if (w <= 0 || h <= 0 || visible_ <= 0.0f)
        return;
    {
        PlotPen grid(dc, kPlotGridColour);
        dc->MoveTo(0, h / 2);
        dc->LineTo(w, h / 2);
        dc->MoveTo(w / 2, 0);
        dc->LineTo(w / 2, h);

        // Time ticks.
        TtyFont font(visual, dc, TA_CENTER);
        const int32_t ch = font.CharHeight();
        const double p = w / static_cast<double>(visible_);
        const TimeTicks ticks = TimeTicksFor(p);
        const double e = ticks.step;
        const char16_t* format = ticks.format;
        const int64_t m = ticks.labelEvery;
        // Ticks left of the plot draw nothing: start at the first visible one.
        int64_t k = std::max<int64_t>(0, static_cast<int64_t>(std::floor(-static_cast<double>(offset_) / e)) - 1);
        for (int32_t drawn = 0; drawn < kMaximumTicks; ++drawn, ++k) {
            const double t = static_cast<double>(k) * e;
            const int32_t x = PlotPixel((t + offset_) * p);
            if (x >= w)
                break;
            // Every tenth tick is drawn longer, and its label moves up to clear it.
            const int32_t length = k % 10 == 0 ? 4 : 2;
            if (k % m == 0)
                dc->TextOut(x, h / 2 - ch - length, FormatNumber(format, t));
            dc->MoveTo(x, h / 2 + length);
            dc->LineTo(x, h / 2 - length);
        }

        // Level labels.
        dc->SetTextAlign(TA_LEFT);
        // Volts map to the full height: 10 lands at the top, 0 in the middle and -10 at the
        // bottom.
        for (int32_t v : {-10, -5, 0, 5, 10})
            dc->TextOut(w / 2 + 2, h / 2 - v * h / 20 - ch / 2, FormatNumber(u"%2.1f", v));
    }

    // The envelope.
    const double scale = w / static_cast<double>(visible_);
    // The curve starts at time 0 and level 0, the same starting point that SendToDsp uses for its
    // rates.
    dc->MoveTo(PlotPixel(offset_ * scale), h / 2);
    // The null brush leaves the point boxes hollow, so the curve shows through them.
    CGdiObject* oldBrush = dc->SelectStockObject(NULL_BRUSH);
    for (size_t i = 0; i < segments_.size(); ++i) {
        const env_seg& s = segments_[i];
        const int32_t x = PlotPixel((offset_ + s.time) * scale);
        const int32_t y = PlotPixel(h / 2.0 - s.level * h / 2.0);
        const bool selected = static_cast<int32_t>(i) == selected_;
        PlotPen pen(dc, selected ? kPlotSelectedColour : kPlotCurveColour);
        dc->LineTo(x, y);
        dc->Rectangle(x - 3, y - 3, x + 3, y + 3);
        if (static_cast<int32_t>(i) == sustain_) {
            // Draws a small S 8 pixels above the box, or lower down when the point is too near the
            // top edge for it to fit.
            const int32_t top = y - 3 < 7 ? y - 3 + 8 : y - 3 - 8;
            const POINT letter[6] = {{x - 3 + 6, top},     {x - 3, top},         {x - 3, top + 3},
                                     {x - 3 + 6, top + 3}, {x - 3 + 6, top + 6}, {x - 3, top + 6}};
            dc->Polyline(letter, 6);
        }
        dc->MoveTo(x, y);
    }
    if (oldBrush)
        dc->SelectObject(oldBrush);

    // The zoom buttons.
    CBitmap buttons;
    if (buttons.LoadBitmap(kZoomButtonBitmap)) {
        CDC memory;
        if (memory.CreateCompatibleDC(dc)) {
            CBitmap* old = memory.SelectObject(&buttons);
            dc->BitBlt(w - 25, 1, 24, 11, &memory, 0, 0, SRCCOPY);
            // The old bitmap goes back before both objects are destroyed, as GDI will not delete a
            // bitmap that is still selected.
            memory.SelectObject(old);
        }
    }
}

// ---- host chunks ----------------------------------------------------------------------

void Ctl_Env_Edit::WriteChunkState(CArchive& ar, bool program) {
    // A program chunk is one bare text, while a bank has a count followed by that many texts.
    // ReadChunkState must be called with the same flag to read it back.
    if (program) {
        ar << GetValueText(-1);
        return;
    }
    const int32_t count = std::min<int32_t>(GetStoredValueCount(), static_cast<int32_t>(values_.size()));
    ar.WriteCount(static_cast<DWORD>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i)
        ar << values_[static_cast<size_t>(i)];
}

void Ctl_Env_Edit::ReadChunkState(CArchive& ar, bool program) {
    if (program) {
        CString text;
        ar >> text;
        SetValueText(-1, text);
        return;
    }
    const DWORD count = ar.ReadCount();
    std::vector<CString> texts;
    // All texts are read even if there are more than values_ can hold, so the archive ends up just
    // past this data. Surplus texts are dropped, and slots beyond the count keep what they had.
    for (DWORD i = 0; i < count; ++i) {
        CString text;
        ar >> text;
        texts.push_back(text);
    }
    // Stored as a whole, then shown and handed to the DSP twin once.
    for (size_t i = 0; i < texts.size() && i < values_.size(); ++i)
        values_[i] = texts[i];
    NotifyParameterChanged(true);
}
