/*
 * Arranges child objects in a table of rows and columns, or at free positions in GroupLoose. For
 * the table, MeasureCells turns the cells into row heights and column widths; CalcSize then
 * shrinks a stretch row and column towards the limits, and SetRect gives them the surplus or
 * shortfall before placing the children. A child that changes size leads back to both through
 * OnChildRectChanged, which layingOut_ mutes during placement.
 */
#include "gui/cgroup.h"

#include <algorithm>

#include "platform/gfx/gdi_objects.h"
#include "platform/gfx/cdc.h"

namespace {

constexpr COLORREF kGridLineColour = 0xC8C8C8;
constexpr int32_t kNoStretch = -1;

void Grow(std::vector<int32_t>& sizes, int32_t index, int32_t value) {
    if (index < 0)
        return;
    // Skipped entries are filled with 0, so an unused row or column has no size but still takes
    // its spacing in OffsetOf and Total.
    if (static_cast<size_t>(index) >= sizes.size())
        sizes.resize(static_cast<size_t>(index) + 1, 0);
    sizes[static_cast<size_t>(index)] = std::max(sizes[static_cast<size_t>(index)], value);
}

int32_t SizeAt(const std::vector<int32_t>& sizes, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < sizes.size() ? sizes[static_cast<size_t>(index)] : 0;
}

// The sum of (size + spacing) of the entries before the index.
int32_t OffsetOf(const std::vector<int32_t>& sizes, int32_t index, int32_t spacing) {
    int32_t offset = 0;
    for (int32_t i = 0; i < index; ++i)
        offset += SizeAt(sizes, i) + spacing;
    return offset;
}

int32_t Total(const std::vector<int32_t>& sizes, int32_t spacing) {
    // The spacing is added after the last entry too: sizes 40 and 60 with spacing 5 give 110, not
    // 105.
    int32_t total = 0;
    for (int32_t size : sizes)
        total += size + spacing;
    return total;
}

} // namespace

// ---- CGroup ------------------------------------------------------------------

CGroup::CGroup() { SetFlags(kVisFollowsContent | kVisContextToParent, true); }

void CGroup::AddChildAt(CVisualOb* child, int32_t row, int32_t column) {
    // The call names CVisualOb because CGroupStack's AddChild calls this method; a virtual call
    // would recurse without end.
    CVisualOb::AddChild(child);
    cells_.push_back(group_item{child, row, column});
    highestRow_ = std::max(highestRow_, row);
}

void CGroup::SetSpacing(int32_t columnSpacing, int32_t rowSpacing) {
    columnSpacing_ = columnSpacing;
    rowSpacing_ = rowSpacing;
}

it_visual_ob* CGroup::CreateChildIterator() { return new it_visual_ob_list(children_); }

void CGroup::MeasureCells(bool measure, int32_t maxWidth, int32_t maxHeight, int32_t& stretchRow,
                          int32_t& stretchColumn) {
    // Grow only raises values, so old sizes must be cleared or a shrunken child would keep its row
    // tall. Fixed column widths are kept, and then no stretch column is reported.
    rowHeights_.clear();
    if (!fixedColumns_)
        columnWidths_.clear();
    stretchRow = kNoStretch;
    stretchColumn = kNoStretch;
    // If several cells can stretch, the last one added decides the row or column.
    for (const group_item& cell : cells_) {
        if (!fixedColumns_ && cell.child->HasFlags(kVisStretchWidth))
            stretchColumn = cell.column;
        if (cell.child->HasFlags(kVisStretchHeight))
            stretchRow = cell.row;
        SIZE size = measure ? cell.child->CalcSize(maxWidth, maxHeight) : cell.child->GetSize();
        Grow(rowHeights_, cell.row, size.cy);
        if (!fixedColumns_)
            Grow(columnWidths_, cell.column, size.cx);
    }
}

SIZE CGroup::TableSize() const { return SIZE{Total(columnWidths_, columnSpacing_), Total(rowHeights_, rowSpacing_)}; }

SIZE CGroup::CalcSize(int32_t maxWidth, int32_t maxHeight) {
    int32_t stretchRow = kNoStretch;
    int32_t stretchColumn = kNoStretch;
    MeasureCells(true, maxWidth, maxHeight, stretchRow, stretchColumn);
    SIZE total = TableSize();
    if (maxHeight < total.cy && stretchRow != kNoStretch) {
        // Rows of 30 and 100 without spacing and a limit of 90 give 100 - 40 = 60 for the stretch
        // row, whose cells are then measured again at that height.
        int32_t reduced = SizeAt(rowHeights_, stretchRow) - (total.cy - maxHeight);
        int32_t tallest = 0;
        for (const group_item& cell : cells_)
            if (cell.row == stretchRow)
                tallest = std::max(tallest, cell.child->CalcSize(SizeAt(columnWidths_, cell.column), reduced).cy);
        // A cell that needs more than the reduced height wins, so the result can exceed the limit.
        // As tallest starts at 0, the row cannot become negative.
        rowHeights_[static_cast<size_t>(stretchRow)] = std::max(reduced, tallest);
        total = TableSize();
    }
    if (maxWidth < total.cx && stretchColumn != kNoStretch) {
        int32_t reduced = SizeAt(columnWidths_, stretchColumn) - (total.cx - maxWidth);
        int32_t widest = 0;
        for (const group_item& cell : cells_)
            if (cell.column == stretchColumn)
                widest = std::max(widest, cell.child->CalcSize(reduced, SizeAt(rowHeights_, cell.row)).cx);
        columnWidths_[static_cast<size_t>(stretchColumn)] = std::max(reduced, widest);
        total = TableSize();
    }
    SetCachedSize(total);
    return total;
}

void CGroup::SetRect(const RECT& rect) {
    RECT current = GetRect();
    // A pure move needs no new layout, since children are placed relative to the group.
    if (CRect(rect).Width() == CRect(current).Width() && CRect(rect).Height() == CRect(current).Height()) {
        CPaintObject::SetRect(rect);
        return;
    }
    int32_t stretchRow = kNoStretch;
    int32_t stretchColumn = kNoStretch;
    MeasureCells(false, 0, 0, stretchRow, stretchColumn);
    SIZE total = TableSize();
    // The stretch column takes the whole difference, also a negative one: at 300 wide with a table
    // of 240 it grows by 60.
    if (stretchColumn != kNoStretch)
        columnWidths_[static_cast<size_t>(stretchColumn)] += CRect(rect).Width() - total.cx;
    if (stretchRow != kNoStretch)
        rowHeights_[static_cast<size_t>(stretchRow)] += CRect(rect).Height() - total.cy;

    // A child's SetRect may report back to OnChildRectChanged; without this flag that would
    // rebuild the row and column sizes in the middle of the loop.
    layingOut_ = true;
    for (const group_item& cell : cells_) {
        CVisualOb* child = cell.child;
        SIZE size = child->GetSize();
        int32_t columnWidth = SizeAt(columnWidths_, cell.column);
        int32_t rowHeight = SizeAt(rowHeights_, cell.row);
        int32_t left = OffsetOf(columnWidths_, cell.column, columnSpacing_);
        int32_t top = OffsetOf(rowHeights_, cell.row, rowSpacing_);
        int32_t width = size.cx;
        if (child->HasFlags(kVisStretchWidth) && !fixedColumns_)
            width = columnWidth;
        else if (child->HasFlags(kVisCentreInCell))
            left += (columnWidth - width) / 2;
        int32_t height = size.cy;
        // Unlike the width, the height is centred without a flag: a child 20 high in a row of 40
        // moves down by 10.
        if (child->HasFlags(kVisStretchHeight))
            height = rowHeight;
        else
            top += (rowHeight - height) / 2;
        child->SetRect(RECT{left, top, left + width, top + height});
    }
    layingOut_ = false;
    CPaintObject::SetRect(rect);
}

void CGroup::OnChildRectChanged(CVisualOb*) {
    if (!HasFlags(kVisFollowsContent) || layingOut_)
        return;
    SIZE size = CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    RECT r = GetRect();
    SetRect(RECT{r.left, r.top, r.left + size.cx, r.top + size.cy});
}

void CGroup::Draw(CDC* dc) {
    if (!horizontalLines_ && !verticalLines_)
        return;
    CPen pen(PS_SOLID, 1, kGridLineColour);
    CPen* old = dc->SelectObject(&pen);
    RECT client = GetClientRect();
    if (horizontalLines_) {
        // Starting half a spacing back puts each line in the middle of the gap after its row: with
        // height 20 and spacing 4, -2 + 24 = 22.
        int32_t y = -(rowSpacing_ / 2);
        for (int32_t height : rowHeights_) {
            y += height + rowSpacing_;
            dc->MoveTo(0, y);
            dc->LineTo(client.right, y);
        }
    }
    if (verticalLines_) {
        int32_t x = -(rowSpacing_ / 2);
        for (int32_t width : columnWidths_) {
            x += width + columnSpacing_;
            dc->MoveTo(x, 0);
            dc->LineTo(x, client.bottom);
        }
    }
    dc->SelectObject(old);
}

void GroupSetFocus(CPaintObject* group, VisualList& children) {
    bool backwards = CVisualOb::ShiftState() < 0;
    CVisualOb* chosen = nullptr;
    for (CVisualOb* child : children) {
        int32_t index = child->GetTabIndex();
        if (index < 0)
            continue;
        // Equal indexes keep the child that comes first in the list.
        if (chosen == nullptr || (backwards ? index > chosen->GetTabIndex() : index < chosen->GetTabIndex()))
            chosen = child;
    }
    // The fallback names CPaintObject, since the group's own SetFocus would lead back here.
    if (chosen != nullptr)
        chosen->SetFocus();
    else
        group->CPaintObject::SetFocus();
}

void CGroup::SetFocus() { GroupSetFocus(this, children_); }

void CGroup::OnNotify(Notifier* notifier, int32_t code, void* data) {
    CPaintObject::OnNotify(notifier, code, data);
    if (code != kNotifyGoingAway || notifier == nullptr)
        return;
    // The cell would otherwise keep a pointer to a child that is gone, and the next layout would
    // use it.
    if (auto* visual = dynamic_cast<CVisualOb*>(notifier)) {
        auto it = std::find_if(cells_.begin(), cells_.end(),
                               [visual](const group_item& cell) { return cell.child == visual; });
        if (it != cells_.end())
            cells_.erase(it);
    }
}

void CGroup::RemoveChild(CVisualOb* child) {
    CPaintObject::RemoveChild(child);
    std::erase_if(cells_, [child](const group_item& cell) { return cell.child == child; });
}

// ---- CTableGroup, CGroupStack --------------------------------------------------

void CTableGroup::SetColumnWidth(int32_t column, int32_t width) {
    if (column < 0)
        return;
    // Unlike Grow, this can also lower a width. MeasureCells keeps the value only while
    // fixedColumns_ is set.
    if (static_cast<size_t>(column) >= columnWidths_.size())
        columnWidths_.resize(static_cast<size_t>(column) + 1, 0);
    columnWidths_[static_cast<size_t>(column)] = width;
}

void CGroupStack::AddChild(CVisualOb* child) { AddChildAt(child, highestRow_ + 1, 0); }

// ---- GroupLoose --------------------------------------------------------------

it_visual_ob* GroupLoose::CreateChildIterator() { return new it_visual_ob_list(children_); }

SIZE GroupLoose::CalcSize(int32_t maxWidth, int32_t maxHeight) {
    // Children are measured first because GetPreferredSize reads their sizes; the limits reach the
    // children but do not cap the result.
    for (CVisualOb* child : children_)
        child->CalcSize(maxWidth, maxHeight);
    SIZE size = GetPreferredSize();
    SetCachedSize(size);
    return size;
}

SIZE GroupLoose::GetPreferredSize() {
    SIZE size{0, 0};
    for (CVisualOb* child : children_) {
        RECT r = child->GetRect();
        SIZE s = child->GetSize();
        size.cx = std::max(size.cx, r.left + s.cx);
        size.cy = std::max(size.cy, r.top + s.cy);
    }
    return size;
}

void GroupLoose::SetRect(const RECT& rect) {
    CPaintObject::SetRect(rect);
    // Looping over a copy keeps the iteration valid if a SetRect call changes children_.
    std::vector<CVisualOb*> children(children_.begin(), children_.end());
    for (CVisualOb* child : children) {
        RECT r = child->GetRect();
        SIZE s = child->GetSize();
        child->SetRect(RECT{r.left, r.top, r.left + s.cx, r.top + s.cy});
    }
}

void GroupLoose::SetFocus() { GroupSetFocus(this, children_); }

void GroupLoose::NormalizeChildPositions() {
    constexpr int32_t kMostShift = 999;
    int32_t left = kMostShift;
    int32_t top = kMostShift;
    // The smallest left and top must be known before the first child moves. Children at (12, 30)
    // and (50, 8) end at (0, 22) and (38, 0).
    for (CVisualOb* child : children_) {
        RECT r = child->GetRect();
        left = std::min(left, static_cast<int32_t>(r.left));
        top = std::min(top, static_cast<int32_t>(r.top));
    }
    std::vector<CVisualOb*> children(children_.begin(), children_.end());
    for (CVisualOb* child : children)
        child->MoveBy(-left, -top);
}
