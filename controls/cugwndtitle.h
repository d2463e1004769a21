// CUGWndTitle: a module's title label with an optional small icon (139 while
// the module is disabled or its title icon is on, 141 for a container setting,
// else the stored icon id). In structure views it shows the module's selection
// in the caption colours.
//
// [gui]
#pragma once

#include "controls/cmytextlabel.h"

class CDocOb;

class CUGWndTitle : public CMyTextLabel {
public:
    // Style bits of the label's style word that the title uses.
    static constexpr uint32_t kIconOn = 0x2;       // shows icon 139
    static constexpr uint32_t kSettingIcon = 0x20; // shows icon 141
    static constexpr int32_t kIconOnId = 139;
    static constexpr int32_t kSettingIconId = 141;

    // An empty label observing the module; flags 0x2010 (context menus to the
    // parent, stretched to the cell width).
    explicit CUGWndTitle(CDocOb* module);

    // Sets or clears style bit 0x2 and redraws.
    void SetIconState(bool on);
    void SetIconId(int32_t id) { iconId_ = id; }
    int32_t GetIconId() const { return iconId_; }
    // The icon Draw shows: 139, 141, the stored id, or 0 for none.
    int32_t CurrentIcon() const;

    void Open() override;
    void Draw(CDC* dc) override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void OnNotify(Notifier* notifier, int32_t code, void* data) override;

private:
    // Code 9: the caption colours of the selection, in structure views only.
    void ShowSelection(bool selected);

    int32_t iconId_ = 0;
    CDocOb* module_ = nullptr;
};
