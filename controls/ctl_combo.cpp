/*
 * Offers one enum value on a module's panel in the form that the "Appearance" plug asks for.
 * CreatePanelControls picks the form and builds the simple ones itself; BuildItemStack makes the
 * item lists and BuildRotary the dials, with geometry from ComputeRotaryLayout. The widgets are
 * given this object as their parameter, while the value itself stays in the plug's variable. Item
 * texts come from GetEnumList, so a change of wiring has to refresh or rebuild the panel, which
 * OnPlugNotify sees to.
 */
#include "controls/ctl_combo.h"

#include <cmath>
#include <memory>

#include "controls/cmybmpctrl.h"
#include "controls/cmycombobox.h"
#include "controls/cmytextlabel.h"
#include "controls/control_mapper.h"
#include "core/ccontainer.h"
#include "types/conversions.h"
#include "types/enum_list.h"
#include "gui/cborder.h"
#include "gui/cgroup.h"
#include "gui/skin_info.h"
#include "gui_bindings/variable.h"

IMPLEMENT_SERIAL(Ctl_Combo, CControl, 1)

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.14159265f;

// Mapper modes.
constexpr int32_t kModeSelect = 0;
constexpr int32_t kModeNext = 1;
constexpr int32_t kModePrevious = -1;
constexpr int32_t kModeContinuous = 3;

// Returns a label with an empty rectangle and no parent; the caller has to add it to a group.
CMyTextLabel* NewLabel(const CString& text, uint32_t flags, const char16_t* font) {
    auto* label = new CMyTextLabel(text, RECT{0, 0, 0, 0}, true);
    label->SetFlags(flags, true);
    label->SetFontName(CString(font));
    return label;
}

// With kModeSelect the text carries the enum value that the image stands for; the stepping and
// continuous modes are given an empty text.
CMyBmpCtrl* NewImage(const char16_t* name, generic_parameter* parameter, int32_t mode, const CString& text,
                     uint32_t flags) {
    auto* image = new CMyBmpCtrl(CString(name), new control_mapper_bmc_enum(parameter, mode, text));
    image->SetFlags(flags, true);
    return image;
}

} // namespace

// Tries one column of labels to the right of the dial and splits it when it is taller than the
// dial: down the right side, then up the left. At font size 12, n = 5 has a half height of 24,
// within the radius of 35; n = 7 has 36 and needs two sides. An n of zero or less returns empty
// label lists.
RotaryLayout ComputeRotaryLayout(int32_t n, float fontSize) {
    RotaryLayout l;
    if (n <= 0)
        return l;
    float R = 35.0f;
    float h = fontSize;
    int32_t J = n;
    bool twoSided = false;
    float H = (J - 1) * h / 2.0f;
    if (R < H) {
        twoSided = true;
        // An odd count leaves one item over for the bottom: n = 7 gives J = 3.
        J = static_cast<int32_t>(std::floor(n * 0.5f));
        H = (J - 1) * h / 2.0f;
        if (H > R - h)
            R = H + h / 2.0f;
    }
    // Spreads the rows so that J of them fill the dial's height. For n = 5 at size 12 the pitch
    // grows from 12 to 14 and H to 28. With one side H never exceeds R, which the asin below
    // relies on.
    if (h < 2.0f * R / J) {
        h = 2.0f * R / J;
        H = (J - 1) * h / 2.0f;
    }
    float A = 0.0f;
    float L = 0.0f;
    if (twoSided) {
        // The odd item takes an angle of its own at the bottom, so half a turn is shared by J + 1
        // steps. For n = 7 that is pi / 4, starting at -pi / 4.
        const int32_t N = n != 2 * J ? J + 1 : J;
        L = kPi / N;
        A = -L * (J - 1) / 2.0f;
    } else if (J > 1) {
        A = -std::asin(H / R);
        L = -2.0f * A / (J - 1);
    }
    l.radius = R;
    l.pitch = h;
    l.perSide = J;
    l.twoSided = twoSided;
    l.halfHeight = H;
    l.startAngle = A;
    l.angleStep = L;
    const float c = (J - 1) / 2.0f;
    for (int32_t i = 0; i < n; ++i) {
        float y;
        // Rows count from the middle of a side, and the left side mirrors the index so that it
        // climbs again. For n = 7 at size 12, item 3 gets y = 2h = 46.7, one row below both sides.
        if (i < J)
            y = h * (i - c);
        else if (i > n - J - 1.5f)
            y = h * (n - i - 1 - c);
        else
            y = R;
        // A label at or beyond the bottom of the circle goes straight under the centre, which also
        // keeps the root's argument from turning negative.
        float x = R <= y ? 0.0f : std::sqrt(R * R - y * y);
        if (twoSided && i > (n - 1) / 2.0f)
            x = -x;
        l.labelX.push_back(x);
        l.labelY.push_back(y);
    }
    return l;
}

Ctl_Combo::Ctl_Combo() { datatype_ = 0; }

Ctl_Combo::Ctl_Combo(Module_Info* type) : CControl(type) { datatype_ = 0; }

void Ctl_Combo::Serialize(CArchive& ar) { CControl::Serialize(ar); }

// A missing variable reads as 0, just like a stored 0.
int32_t Ctl_Combo::GetValueInt(int32_t) {
    auto* value = ControlPlugVariable<variable_base<short, MetaData_enum>>(this, kValuePinId);
    return value ? static_cast<int32_t>(value->Get()) : 0;
}

// The number is cut to 16 bits, and the notification goes out even when no variable was found.
void Ctl_Combo::SetValueInt(int32_t, int32_t n) {
    if (auto* value = ControlPlugVariable<variable_base<short, MetaData_enum>>(this, kValuePinId))
        value->Set(static_cast<short>(n), nullptr);
    NotifyParameterChanged(true);
}

// The text is read as a decimal number, not as the name of an item.
void Ctl_Combo::SetValueFromText(const CString& text) { SetValueInt(-1, StringToInt(text.View(), 10)); }

CString Ctl_Combo::GetEnumList() {
    IPlug* choice = FindPlugByName(u"Choice");
    if (choice && choice->GetWireCount() > 0) {
        if (IPlug* first = choice->GetFirstConnectedPlug()) {
            CString list = first->GetEffectiveEnumList();
            if (!list.IsEmpty())
                return list;
        }
    }
    return CString(u"<none>");
}

void Ctl_Combo::OnVariableChanged(generic_feature*) { NotifyParameterChanged(true); }

void Ctl_Combo::OnPlugNotify(IPlug* plug, IPlug* other, int32_t code) {
    if (code == 27) {
        // Form 0 can refill its list in place. Other forms, such as the LED rows and dials, were
        // laid out from the old items and have to be built again.
        if (PlugInt(u"Appearance", 0) != 0) {
            if (parent_)
                parent_->NotifyRegistered(kControlNotifyRebuild, static_cast<CDocOb*>(this));
        } else {
            NotifyEnumListChanged();
        }
    } else if (code == 47 && (other || plug)) {
        // The plug that reported the change: the wired input whose value
        // moved, else the module's own.
        SetValueFromText((other ? other : plug)->GetValueText());
    }
}

void Ctl_Combo::CreatePanelControls(CVisualOb* parent, GuiObjectMap*) {
    auto* stack = new CGroupStack();
    stack->SetSpacing(0, 0);
    stack->SetFlags(0x80100, true);
    parent->AddChild(stack);
    const int32_t appearance = PlugInt(u"Appearance", 0);
    stack->SetFlags(0x2, true);

    switch (appearance) {
    case 0: {
        stack->SetFlags(0x10, true);
        parent->SetFlags(0x12, true);
        auto* combo = new CMyCombobox(RECT{0, 0, 0, 0});
        combo->SetFlags(0x112, true);
        stack->AddChild(combo);
        generic_parameter::AddObserver(combo);
        combo->SetParameter(this);
        break;
    }
    case 3: {
        stack->SetFlags(0x10, true);
        parent->SetFlags(0x12, true);
        CMyTextLabel* label = NewLabel(CString(), 0x110, u"selector_text");
        label->SetParameter(this);
        CMyBmpCtrl* button = NewImage(u"button_sm", this, kModeNext, CString(), 0x100);
        button->SetTabIndex(1);
        auto* group = new CGroup();
        group->SetFlags(0x110, true);
        group->AddChildAt(button, 0, 0);
        group->AddChildAt(label, 0, 1);
        stack->AddChild(group);
        break;
    }
    case 7: {
        CMyTextLabel* label = NewLabel(CString(), 0x112, u"selector_text");
        label->SetParameter(this);
        CMyBmpCtrl* right = NewImage(u"arrow_right", this, kModeNext, CString(), 0x100);
        CMyBmpCtrl* left = NewImage(u"arrow_left", this, kModePrevious, CString(), 0x100);
        right->SetTabIndex(1);
        left->SetTabIndex(1);
        auto* group = new CGroup();
        group->AddChildAt(left, 0, 0);
        group->AddChildAt(right, 0, 1);
        group->AddChildAt(label, 0, 2);
        group->SetFlags(0x110, true);
        stack->AddChild(group);
        stack->SetFlags(0x12, true);
        parent->SetFlags(0x12, true);
        break;
    }
    case 1:
    case 2:
    case 4: BuildItemStack(stack, appearance); break;
    case 5:
    case 6: BuildRotary(stack, appearance); break;
    default: break;
    }
}

// Forms 1 and 2 show LEDs and one button that steps to the next item; form 4 has a latching button
// per item instead. Forms 2 and 4 add the item texts.
void Ctl_Combo::BuildItemStack(CVisualOb* stack, int32_t appearance) {
    auto* items = new CGroup();
    items->SetFlags(0x900, true);
    it_enum_list it(GetEnumList());
    int32_t row = 0;
    for (it.First(); !it.IsDone(); it.Next()) {
        const enum_entry* entry = it.CurrentItem();
        CMyBmpCtrl* image;
        if (appearance == 4) {
            // The mapper gets the entry's value, not its row, so a list whose values have gaps
            // still selects the right item.
            image = NewImage(u"button_sm", this, kModeSelect, IntToString(entry->value), 0x100);
            image->SetLatching(true);
        } else {
            image = NewImage(u"led", this, kModeSelect, IntToString(entry->value), 0x140);
        }
        image->SetTabIndex(entry->value);
        items->AddChildAt(image, row, 0);
        if (appearance == 2 || appearance == 4)
            items->AddChildAt(NewLabel(entry->text, 0x900, u"selector_text"), row, 1);
        ++row;
    }
    if (appearance == 4) {
        stack->AddChild(items);
        return;
    }
    CMyBmpCtrl* next = NewImage(u"button_sm", this, kModeNext, CString(), 0x100);
    next->SetTabIndex(1);
    auto* outer = new CGroup();
    outer->SetFlags(0x900, true);
    outer->AddChildAt(next, 0, 0);
    outer->AddChildAt(items, 0, 1);
    stack->AddChild(outer);
}

void Ctl_Combo::BuildRotary(CVisualOb* stack, int32_t appearance) {
    const CString list = GetEnumList();
    const int32_t n = it_enum_list(list).Count();
    float fontSize = 12.0f;
    COLORREF colour = 0;
    // Size 12 and colour 0 remain when the skin has no such style. The labels below use the same
    // style, so the layout's pitch fits their text.
    if (SkinInfo* skin = stack->GetSkin()) {
        if (SkinFontInfo* font = skin->FindFontStyle(CString(u"switch_label"))) {
            fontSize = static_cast<float>(font->size);
            colour = static_cast<COLORREF>(font->colour);
        }
    }
    const RotaryLayout layout = ComputeRotaryLayout(n, fontSize);
    // The dial is given turns, not radians: n = 5 at size 12 starts at -0.148 and spans 0.295.
    const float startTurn = layout.startAngle / kTwoPi;
    const float turnSpan = layout.angleStep * (n - 1) / kTwoPi;

    CMyBmpCtrl* image = NewImage(u"switch_rotary", this, kModeContinuous, CString(), 0x100);
    image->SetTabIndex(1);
    image->SetRotaryGeometry(n, startTurn, turnSpan);
    if (appearance == 6) {
        stack->AddChild(image);
        return;
    }
    auto* group = new GroupLoose();
    group->SetFlags(0x100 | 0x810, true);
    stack->AddChild(group);
    group->AddChild(image);
    const SIZE size = image->GetPreferredSize();
    // Centres the dial on (0, 0), the origin of the layout's coordinates, so children to the left
    // or above have negative positions while the group is being filled.
    image->SetRect(RECT{-size.cx / 2, -size.cy / 2, size.cx / 2, size.cy / 2});
    const float r0 = 0.4f * size.cx;
    const float R = layout.radius;

    it_enum_list it(list);
    int32_t i = 0;
    for (it.First(); !it.IsDone() && i < n; it.Next(), ++i) {
        CMyTextLabel* label = NewLabel(it.CurrentItem()->text, 0x900, u"switch_label");
        group->AddChild(label);
        const SIZE labelSize = label->GetPreferredSize();
        float y = layout.labelY[static_cast<size_t>(i)];
        float x = layout.labelX[static_cast<size_t>(i)];

        const float a = i * layout.angleStep + layout.startAngle;
        float outerX = R * std::cos(a);
        float outerY = R * std::sin(a);
        const float innerX = r0 * std::cos(a);
        const float innerY = r0 * std::sin(a);
        bool elbow = false;
        // The radial line would run past the label's row, so it bends at height y and goes level
        // to the label. With n = 7, size 12 and r0 = 16, item 0 bends at (23.3, -23.3) and ends at
        // x = 26.1. The test can pass only if outerY and innerY differ, so sin(a) is not zero in
        // the division.
        if ((outerY < y - 0.8f && y < innerY) || (outerY > y + 0.8f && y > innerY)) {
            outerX = R * std::cos(a) * y / (R * std::sin(a));
            outerY = y;
            elbow = true;
        }
        auto* line = new MultiLine();
        line->SetColour(colour);
        line->SetStartPoint(static_cast<int32_t>(innerX), static_cast<int32_t>(innerY));
        line->AddPoint(static_cast<int32_t>(outerX), static_cast<int32_t>(outerY));
        if (elbow && static_cast<int32_t>(x) != 0 && static_cast<int32_t>(y) != 0)
            line->AddPoint(static_cast<int32_t>(x), static_cast<int32_t>(y));
        line->FitToPoints();
        group->AddChild(line);

        // A label above or below the centre is centred on x. On the right the text starts 4 pixels
        // after its point, on the left it ends 4 pixels before it.
        if (x > -1.0f && x < 1.0f) {
            if (y > 0.0f)
                y += 4.0f;
            else
                y -= labelSize.cy / 2.0f;
            x -= labelSize.cx / 2.0f;
        } else if (x > 0.0f) {
            x += 4.0f;
        } else {
            x -= labelSize.cx + 4.0f;
        }
        y -= labelSize.cy / 2.0f;
        const auto lx = static_cast<int32_t>(x);
        const auto ly = static_cast<int32_t>(y);
        label->SetRect(RECT{lx, ly, lx + labelSize.cx, ly + labelSize.cy});
    }
    image->SetRotaryGeometry(n, startTurn, turnSpan);
    group->NormalizeChildPositions();
}
