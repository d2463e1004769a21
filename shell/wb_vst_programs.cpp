// Host parameters, programs and chunks.
#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "core/ccontainer.h"
#include "types/conversions.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "platform/win/message_box.h"
#include "core/patch_manager_link.h"
#include "gui/gui_side_lock.h"
#include "shell/host_links.h"
#include "shell/wb_vst.h"
#include "shell/wb_vst_editor.h"
#include "platform/gfx/cwnd.h"
#include "platform/gfx/messages.h"
#include "platform/threads/thread_role.h"

namespace {

// Parameter names, display texts and labels: 8-bit text in 32 bytes.
constexpr int kParameterTextSize = 32;
// Program names: 24 bytes.
constexpr int kProgramNameSize = 24;

} // namespace

// ---- parameters ------------------------------------------------------------------

bool WbVst::ValidParameter(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(parameters_.size());
}

float WbVst::getParameter(int32_t index) {
    if (!ValidParameter(index))
        return 0.0f;
    // The value the audio side reported up to the last block, whatever the
    // clock (never waiting: a GUI side busy on another thread takes them
    // there); a host that never idles still gets its idle work done.
    if (CurrentThreadRole() != ThreadRole::Audio) {
        GuiSideEntry guiSide(*this, false, std::try_to_lock);
        if (guiSide.Owns())
            TakeDspReports();
    }
    RunOverdueIdleStep();
    SendQueuedHostCalls();
    return parameters_[static_cast<size_t>(index)]->GetValue();
}

void WbVst::setParameter(int32_t index, float value) {
    if (!ValidParameter(index))
        return;
    param_info_new& record = *parameters_[static_cast<size_t>(index)];
    // Outside a processing call, also on a thread between its blocks, the
    // GUI side takes the value now and sends it to the DSP side for the
    // next block.
    if (CurrentThreadRole() != ThreadRole::Audio) {
        bool taken = false;
        {
            GuiSideEntry guiSide(*this, false);
            taken = guiSide.Owns();
            // The value goes into the program the host chose last, also
            // one it chose inside a block that no idle step has taken yet,
            // and lands after what the DSP side reported before it.
            if (taken)
                CatchUpWithAudioSide();
            if (taken && value != record.GetValue()) {
                HostRestoreScope restoring(*this);
                record.SetFromGuiThread(value);
            }
        }
        if (taken) {
            SendQueuedHostCalls();
            return;
        }
    }
    // Inside a processing call (a host that sets values from its callback),
    // or where the GUI side could only be tried: nothing waits; the value
    // reaches the DSP side at the next block start and the GUI side from
    // there. Even a value equal to the record's: the record holds what the
    // GUI side took of the DSP side's reports so far, which depends on when
    // another thread last idled.
    if (WbAudioMaster* engine = app_.GetEngine())
        record.QueueForDsp(value, *engine);
}

void WbVst::getParameterName(int32_t index, char* text) {
    WB_GUI_THREAD();
    const CString name = ValidParameter(index) ? parameters_[static_cast<size_t>(index)]->GetName() : CString();
    WideToAnsi(name.View(), text, kParameterTextSize);
}

void WbVst::getParameterDisplay(int32_t index, char* text) {
    WB_GUI_THREAD();
    const CString display = ValidParameter(index) ? parameters_[static_cast<size_t>(index)]->GetDisplay() : CString();
    WideToAnsi(display.View(), text, kParameterTextSize);
}

void WbVst::getParameterLabel(int32_t index, char* text) {
    WB_GUI_THREAD();
    const CString label = ValidParameter(index) ? parameters_[static_cast<size_t>(index)]->GetLabel() : CString();
    WideToAnsi(label.View(), text, kParameterTextSize);
}

bool WbVst::canParameterBeAutomated(int32_t index) {
    WB_GUI_THREAD();
    if (!ValidParameter(index))
        return false;
    param_info_new& record = *parameters_[static_cast<size_t>(index)];
    return record.CanAutomate() && !record.IsReadOnly();
}

void WbVst::AutomateParameter(int32_t index, float value) {
    WB_GUI_THREAD();
    if (ValidParameter(index))
        parameters_[static_cast<size_t>(index)]->ReportChange(value);
}

void WbVst::AutomateHost(int32_t index, float value) {
    WB_GUI_THREAD();
    if (PanelGestureHeld()) {
        if (std::find(gestureEdits_.begin(), gestureEdits_.end(), index) == gestureEdits_.end()) {
            beginEdit(index);
            gestureEdits_.push_back(index);
        }
        notifyHost(audioMasterAutomate, index, 0, value);
        return;
    }
    EndReleasedGesture();
    beginEdit(index);
    notifyHost(audioMasterAutomate, index, 0, value);
    endEdit(index);
}

bool WbVst::PanelGestureHeld() {
    auto* panel = dynamic_cast<wb_vst_editor*>(getEditor());
    // The window layer holds the button state of its own windows' events.
    return panel != nullptr && panel->GetView().m_hWnd != nullptr && GetKeyState(VK_LBUTTON) < 0;
}

void WbVst::EndReleasedGesture() {
    if (gestureEdits_.empty() || PanelGestureHeld())
        return;
    for (int32_t index : gestureEdits_)
        endEdit(index);
    gestureEdits_.clear();
}

// ---- programs --------------------------------------------------------------------

int32_t WbVst::getProgram() { return currentProgram_.load(); }

void WbVst::setProgram(int32_t program) {
    if (program < 0 || program >= numPrograms || program == requestedProgram_.load())
        return;
    if (CurrentThreadRole() != ThreadRole::Audio) {
        // The GUI side switches now (the parameters the host reads back,
        // the panel, the chunk) and tells the DSP side for the next block.
        bool taken = false;
        {
            GuiSideEntry guiSide(*this, false);
            taken = guiSide.Owns();
            if (taken) {
                TakeDspReports();
                requestedProgram_.store(program);
                HostRestoreScope restoring(*this);
                pendingProgram_.store(-1);
                ApplyProgramOnGuiThread(program);
            }
        }
        if (taken) {
            SendQueuedHostCalls();
            return;
        }
    }
    // Inside a processing call, or where the GUI side could only be tried:
    // the host sees the new program at once; the DSP side switches at the
    // next block (through the ring), the GUI side at the next idle step or
    // host idle call.
    requestedProgram_.store(program);
    currentProgram_.store(program);
    pendingProgram_.store(program);
    if (WbAudioMaster* engine = app_.GetEngine())
        programRecord_.QueueProgram(program, *engine);
}

void WbVst::ApplyProgramOnGuiThread(int32_t program) {
    WB_GUI_THREAD();
    curProgram = program;
    currentProgram_.store(program);
    // The DSP side takes what the GUI side sends before it drains the ring:
    // a program the host chose inside a block and the GUI side has since
    // left must not switch the DSP side back after this switch.
    programRecord_.FollowGuiSide(program);
    if (root_ != nullptr)
        root_->SetCurrentProgram(program);
}

void WbVst::FollowProgramOnGuiThread(int32_t program) {
    WB_GUI_THREAD();
    // The ring takes the program to the DSP side at the block start after
    // the host chose it, and only there: the GUI side follows without
    // telling the DSP side, so what plays does not depend on when this runs.
    // A program changed since by MIDI (the DSP side's own switch) is newer:
    // its report brings the GUI side there.
    if (program != requestedProgram_.load())
        return;
    curProgram = program;
    currentProgram_.store(program);
    if (PatchManagerLink* manager = root_ ? root_->GetPatchManager() : nullptr)
        manager->FollowDspProgram(program);
}

void WbVst::ProgramSwitchedByPatchManager(int32_t program) {
    if (program < 0 || program >= numPrograms)
        return;
    // A host request that the GUI side has not taken yet is newer than this
    // switch (an echo of an older one from the DSP side): the host keeps
    // seeing its own.
    if (pendingProgram_.load() >= 0)
        return;
    curProgram = program;
    currentProgram_.store(program);
    requestedProgram_.store(program);
}

void WbVst::ProgramFollowedByPatchManager(int32_t program) {
    // currentProgram_ and requestedProgram_ stay as the audio side
    // (ProgramTookEffect) or setProgram set them. Written here as well, they
    // could go back from a program the audio side took after this one (a
    // second program change in the same block) to this one, whose report
    // the idle step read while the block ran; the later program's report
    // would then not be followed, and the program the GUI side ends on
    // would depend on when another thread idled.
    if (program >= 0 && program < numPrograms && pendingProgram_.load() < 0)
        curProgram = program;
}

void WbVst::ApplyPendingProgram() {
    if (app_.IsGuiThread()) {
        const int32_t program = pendingProgram_.exchange(-1);
        if (program >= 0) {
            HostRestoreScope restoring(*this); // the host chose it
            FollowProgramOnGuiThread(program);
        }
        return;
    }
    // Off the GUI thread only the DSP side can be told; the GUI side takes
    // the program at its next idle step.
    const int32_t program = pendingProgram_.load();
    if (program < 0)
        return;
    if (WbAudioMaster* engine = app_.GetEngine())
        programRecord_.QueueProgram(program, *engine);
}

void WbVst::setProgramName(char* name) {
    WB_GUI_THREAD();
    if (root_ != nullptr)
        root_->SetCurrentProgramName(CString(AnsiToWString(name)));
}

void WbVst::getProgramName(char* name) {
    WB_GUI_THREAD();
    getProgramNameIndexed(0, currentProgram_.load(), name);
}

bool WbVst::getProgramNameIndexed(int32_t, int32_t index, char* text) {
    WB_GUI_THREAD();
    CString name;
    if (root_ != nullptr && root_->GetPatchManager() != nullptr)
        name = root_->GetProgramName(index);
    else
        name.Format(u"Patch %3d", index + 1);
    WideToAnsi(name.View(), text, kProgramNameSize);
    return true;
}

bool WbVst::copyProgram(int32_t destination) {
    WB_GUI_THREAD();
    if (destination < 0 || destination >= numPrograms)
        return false;
    if (root_ != nullptr)
        root_->CopyCurrentProgram(destination, destination);
    return true;
}

// ---- chunks ----------------------------------------------------------------------

int32_t WbVst::getChunk(void** data, bool isPreset) {
    *data = nullptr;
    if (root_ == nullptr)
        return 0;
    // Host threads ask for the chunk; the GUI side it is written from is
    // brought up to date first, whatever the clock: the program the host
    // chose last and everything the audio side reported. The chunk is then a
    // function of the host's calls.
    GuiSideEntry guiSide(*this, false);
    if (!guiSide.Owns())
        return 0;
    WB_GUI_THREAD();
    CatchUpWithAudioSide();
    uint8_t* bytes = nullptr;
    const int32_t size = root_->WriteChunk(&bytes, isPreset);
    *data = bytes;
    return size;
}

namespace {

// The whole bank as it stands, written apart from the container's chunk
// buffer (which may be the very block the host hands back).
std::vector<BYTE> SnapshotBank(PatchManagerLink& manager) {
    CMemFile file(1024);
    CArchive ar(&file, CArchive::store);
    manager.WritePrograms(ar, false);
    ar.Close();
    return file.Detach();
}

void RestoreBank(PatchManagerLink& manager, const std::vector<BYTE>& bank) {
    if (bank.empty())
        return;
    CMemFile file(bank.data(), static_cast<UINT>(bank.size()));
    CArchive ar(&file, CArchive::load);
    manager.ReadPrograms(ar, false);
}

} // namespace

int32_t WbVst::setChunk(void* data, int32_t byteSize, bool isPreset) {
    WB_GUI_THREAD();
    PatchManagerLink* manager = root_ ? root_->GetPatchManager() : nullptr;
    if (manager == nullptr || data == nullptr || byteSize <= 0)
        return 0;
    HostRestoreScope restoring(*this);
    // To put back if the host's bytes are damaged.
    const std::vector<BYTE> saved = SnapshotBank(*manager);
    try {
        const int32_t stored = root_->ReadChunk(static_cast<const uint8_t*>(data), byteSize, isPreset);
        // A bank chunk names the program that was current (hosts that
        // restore the chunk alone never set it); one this plug-in does not
        // offer, or a chunk of an older version, leaves the program as it is.
        if (!isPreset && stored >= 0 && stored < numPrograms) {
            pendingProgram_.store(-1);
            requestedProgram_.store(stored);
            if (stored != manager->GetCurrentProgram())
                ApplyProgramOnGuiThread(stored);
            else {
                curProgram = stored;
                currentProgram_.store(stored);
            }
        }
        return 0;
    } catch (const std::exception& e) {
        try {
            RestoreBank(*manager, saved);
        } catch (const std::exception&) {
        }
        CString text;
        text.Format(u"The host's program data is damaged and was not loaded (%s).", e.what());
        ShowMessageBox(text.View(), MB_ICONWARNING);
    }
    return 0;
}
