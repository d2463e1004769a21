/*
 * Converts between packed controller ids and dialog fields, and prepares SysEx text and patch-copy
 * targets. An id carries its type in the top byte and its number below: ControllerIdToDialog
 * splits it, ControlsForTypeRow tells which controls a chosen row needs, and ComposeControllerId
 * packs the result. The SysEx pair and PatchCopyRanges work independently of the ids.
 */
#include "parameters/controller_dialogs.h"

// 0x02000007 gives type 2, row 1 and number 7. A type missing from the table leaves both outputs
// as the caller set them, so they need starting values.
void ControllerIdToDialog(int32_t controllerId, int32_t& typeRow, int32_t& number) {
    const int32_t type = controllerId >> 24; // arithmetic: a negative id gives -1
    for (int32_t row = 0; row < kControllerTypeCount; ++row) {
        if (kControllerTypeTable[row].type == type) {
            typeRow = row;
            break;
        }
    }
    switch (type) {
    case 2: number = controllerId & 0xFF; break;
    case 3:
    case 4: number = controllerId & 0xFFFF; break;
    case -1:
    case 5:
    case 6:
    case 7:
    case 27: number = 0; break;
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24: number = controllerId & 0x7F; break;
    default: break;
    }
}

ControllerTypeControls ControlsForTypeRow(int32_t typeRow) {
    ControllerTypeControls controls;
    if (typeRow <= 0 || typeRow >= kControllerTypeCount)
        return controls;
    switch (kControllerTypeTable[typeRow].type) {
    case 2: controls.nameList = true; break;
    case 3:
    case 4:
        controls.numberEdit = true;
        controls.maximum = 16383;
        break;
    case 5:
        controls.zeroNumber = true;
        controls.sysexEdit = true;
        break;
    case -1:
    case 6:
    case 7:
    case 27: controls.zeroNumber = true; break;
    default:
        controls.numberEdit = true;
        controls.maximum = 127;
        break;
    }
    return controls;
}

int32_t ComposeControllerId(int32_t typeRow, int32_t numberEdit, int32_t nameListSelection) {
    if (typeRow < 0 || typeRow >= kControllerTypeCount)
        typeRow = 0;
    const int32_t type = kControllerTypeTable[typeRow].type;
    const int32_t number = type == 2 ? nameListSelection : numberEdit;
    uint32_t mask = 255;
    switch (type) {
    case 3:
    case 4: mask = 0xFFFF; break;
    case -1:
    case 6:
    case 7:
    case 27: mask = 0; break;
    default: break;
    }
    // Unsigned arithmetic keeps the shift of type -1 defined. Row 2 (RPN) with 300 gives
    // 0x03000000 | 0x012C = 0x0300012C.
    return static_cast<int32_t>((static_cast<uint32_t>(type) << 24) | (static_cast<uint32_t>(number) & mask));
}

CString SysexTextForDisplay(const CString& text) {
    CString shown;
    // The blank follows odd indexes, so "F07E" is shown as "F0 7E ", final blank included;
    // NormaliseSysexText takes the blanks out again.
    for (int i = 0; i < text.GetLength(); ++i) {
        shown += text.GetAt(i);
        if (i % 2 == 1)
            shown += u' ';
    }
    return shown;
}

CString NormaliseSysexText(const CString& text) {
    CString stored;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text.GetAt(i);
        if (c == u' ')
            continue;
        stored += (c >= u'a' && c <= u'f') ? static_cast<char16_t>(c - u'a' + u'A') : c;
    }
    return stored;
}

std::vector<std::pair<int32_t, int32_t>> PatchCopyRanges(int32_t firstNumber, int32_t secondNumber,
                                                         int32_t currentProgram) {
    std::vector<std::pair<int32_t, int32_t>> ranges;
    if (firstNumber < 1 || firstNumber > 128 || secondNumber < 1 || secondNumber > 128)
        return ranges;
    int32_t first = firstNumber - 1;
    int32_t last = secondNumber - 1;
    if (last < first)
        std::swap(first, last);
    const int32_t c = currentProgram;
    // If both ends are the current program, first moves up and last moves down, so they cross and
    // no range results: 5 and 5 with program 4 give first 5, last 3.
    if (first == c)
        ++first;
    if (last == c)
        --last;
    // Both ends now differ from c, so neither half is empty. Entries 1 and 10 with c = 3 give
    // (0,2) and (4,9).
    if (first < c && c < last) {
        ranges.emplace_back(first, c - 1);
        first = c + 1;
    }
    if (first <= last)
        ranges.emplace_back(first, last);
    return ranges;
}
