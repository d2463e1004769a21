// Layout groups: painted objects that own a list of children and place them.
// CGroup lays its children out in a table of rows and columns whose sizes
// follow the children; CTableGroup fixes the column widths; CGroupStack puts
// every added child in a new row; GroupLoose keeps its children where they are
// and only sizes itself around them.
//
// [gui]
#pragma once

#include <vector>

#include "gui/cpaintobject.h"

class CGroup : public CPaintObject {
public:
    struct group_item {
        CVisualOb* child;
        int32_t row;
        int32_t column;
    };

    // Follows its children's size (0x200000), context menus go to the parent (0x2000).
    CGroup();

    // Adds the child by z-order and records its cell.
    void AddChildAt(CVisualOb* child, int32_t row, int32_t column);
    void SetSpacing(int32_t columnSpacing, int32_t rowSpacing);
    void SetGridLines(bool horizontal, bool vertical) {
        horizontalLines_ = horizontal;
        verticalLines_ = vertical;
    }

    it_visual_ob* CreateChildIterator() override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void SetRect(const RECT& rect) override;
    void OnChildRectChanged(CVisualOb* child) override;
    void Draw(CDC* dc) override;
    void SetFocus() override;
    void OnNotify(Notifier* notifier, int32_t code, void* data) override;
    // Also drops the child's cell, so that no cell outlives its child.
    void RemoveChild(CVisualOb* child) override;

    const std::vector<group_item>& Cells() const { return cells_; }
    const std::vector<int32_t>& ColumnWidths() const { return columnWidths_; }
    const std::vector<int32_t>& RowHeights() const { return rowHeights_; }
    int32_t HighestRow() const { return highestRow_; }
    int32_t RowSpacing() const { return rowSpacing_; }
    int32_t ColumnSpacing() const { return columnSpacing_; }

protected:
    // Row heights and (unless fixed) column widths from the cells; with
    // measure the children compute their sizes for the maxima, else their
    // cached sizes are taken. Returns the stretch row and column (-1 none).
    void MeasureCells(bool measure, int32_t maxWidth, int32_t maxHeight, int32_t& stretchRow, int32_t& stretchColumn);
    SIZE TableSize() const;

    bool fixedColumns_ = false;
    VisualList children_;
    int32_t highestRow_ = -1;
    int32_t rowSpacing_ = 4;
    int32_t columnSpacing_ = 2;
    bool horizontalLines_ = false;
    bool verticalLines_ = false;
    std::vector<group_item> cells_;
    std::vector<int32_t> columnWidths_;
    std::vector<int32_t> rowHeights_;
    bool layingOut_ = false;
};

// A CGroup whose column widths its creator fixes.
class CTableGroup : public CGroup {
public:
    CTableGroup() { fixedColumns_ = true; }
    // Grows the array as needed (new entries 0).
    void SetColumnWidth(int32_t column, int32_t width);
};

// Every added child takes a new row of column 0.
class CGroupStack : public CGroup {
public:
    void AddChild(CVisualOb* child) override;
};

// Keeps its children's positions and sizes itself around them.
class GroupLoose : public CPaintObject {
public:
    it_visual_ob* CreateChildIterator() override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    SIZE GetPreferredSize() override;
    void SetRect(const RECT& rect) override;
    void SetFocus() override;
    // Moves the children so that the leftmost touches x = 0 and the topmost
    // y = 0 (by at most 999).
    void NormalizeChildPositions();

private:
    VisualList children_;
};

// The focus rule of groups: the child with the lowest tab index (the highest
// with Shift held) takes the focus; without one the group does.
void GroupSetFocus(CPaintObject* group, VisualList& children);
