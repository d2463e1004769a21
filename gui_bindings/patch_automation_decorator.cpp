/*
 * Wraps one child visual and keeps a parameter bridge at that point of the visual tree, where
 * objects below it find it by walking up their parents. Size runs both ways: measuring and placing
 * pass down to the child, and a later change of the child's size comes back up to the wrapper.
 */
#include "gui_bindings/patch_automation_decorator.h"

#include "parameters/patch_manager.h"

PatchAutomationDecorator_ui::PatchAutomationDecorator_ui(IGuiHost* host) : automator_(host) {}

PatchAutomationDecorator_ui::~PatchAutomationDecorator_ui() = default;

it_visual_ob* PatchAutomationDecorator_ui::CreateChildIterator() { return new it_visual_ob_single(child_); }

void PatchAutomationDecorator_ui::SetRect(const RECT& rect) {
    if (child_ != nullptr)
        child_->SetRect(RECT{0, 0, rect.right - rect.left, rect.bottom - rect.top});
    CPaintObject::SetRect(rect);
}

void PatchAutomationDecorator_ui::OnChildRectChanged(CVisualOb* child) {
    const RECT c = child->GetRect();
    // Only the child's width and height count, not its position. With rect_ starting at (10, 20)
    // and a child of (0, 0, 50, 30), r becomes (10, 20, 60, 50).
    const RECT r{rect_.left, rect_.top, rect_.left + (c.right - c.left), rect_.top + (c.bottom - c.top)};
    if (EqualRect(&r, &rect_))
        return;
    CPaintObject::SetRect(r); // as a painted object: the child stays where it is
}

SIZE PatchAutomationDecorator_ui::CalcSize(int32_t maxWidth, int32_t maxHeight) {
    SIZE size{0, 0};
    if (child_ != nullptr)
        size = child_->CalcSize(maxWidth, maxHeight);
    SetCachedSize(size);
    return size;
}

GuiPatchAutomator* FindPatchAutomationDecorator(CVisualOb* object) {
    for (CVisualOb* visual = object; visual != nullptr; visual = visual->GetParent()) {
        if (auto* decorator = dynamic_cast<PatchAutomationDecorator_ui*>(visual))
            return &decorator->GetAutomator();
    }
    return nullptr;
}

CVisualOb* MakePatchAutomationDecorator(PatchManagerLink* link) {
    auto* manager = dynamic_cast<CPatchManager*>(link);
    return manager ? new PatchAutomationDecorator_ui(manager) : nullptr;
}
