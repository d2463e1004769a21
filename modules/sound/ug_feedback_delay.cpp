#include "modules/sound/ug_feedback_delay.h"

#include <algorithm>

#include "engine/graph_builder.h"
#include "engine/voice_list.h"
#include "engine/wb_audio_master.h"

// ---- input half --------------------------------------------------------------------

void ug_feedback_delay::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_feedback_delay::MakePartners(ug_feedback_delay* input, ug_feedback_delay_out* output) {
    input->partner_ = output;
    output->partner_ = input;
}

void ug_feedback_delay::OnPlugsCreated() {
    ug_midi_device::OnPlugsCreated();
    LinkPartnerPlugs();
}

void ug_feedback_delay::LinkPartnerPlugs() {
    if (partner_ == nullptr || GetPlugCount() <= PN_DELAY_TIME_OUT ||
        partner_->GetPlugCount() <= ug_feedback_delay_out::PN_DELAY_TIME_OUT)
        return;
    for (int pin : {PN_OUT, PN_DELAY_TIME_OUT}) {
        GetPlug(pin)->linkedPlug = partner_->GetPlug(pin);
        if (GetRedirection(GetPlug(pin)) == nullptr)
            SetRedirection(GetPlug(pin), partner_->GetPlug(pin));
    }
}

ug_base* ug_feedback_delay::PolyphonyPartner() const { return partner_; }

void ug_feedback_delay::OnClonedIntoVoice(const CUGLookupList& lookup) {
    const auto* original = dynamic_cast<const ug_feedback_delay*>(GetOriginal());
    if (original == nullptr || original->partner_ == nullptr)
        return;
    // Null while the partner has no clone in this voice yet: its clone,
    // when made, links the two.
    auto* partner = dynamic_cast<ug_feedback_delay_out*>(lookup.FindClone(original->partner_));
    if (partner == nullptr)
        return;
    if (partner == original->partner_) {
        partner_ = partner; // a partner that is not per voice
        return;
    }
    MakePartners(this, partner);
    LinkPartnerPlugs();
}

int ug_feedback_delay::Open() {
    ug_midi_device::Open();
    SetProcessFunction(&ug_feedback_delay::ProcessCopy);
    // These plugs carry no wires of their own: the output half's do.
    GetPlug(PN_OUT)->TransmitState(0, ST_STATIC);
    GetPlug(PN_DELAY_TIME_OUT)->TransmitState(0, ST_STATIC);
    return 0;
}

void ug_feedback_delay::ProcessCopy(int offset, int count) noexcept {
    if (partner_ == nullptr || partner_->AudioOut() == nullptr)
        return;
    std::copy(inPtr_ + offset, inPtr_ + offset + count, partner_->AudioOut() + offset);
}

void ug_feedback_delay::ProcessCopyAndCount(int offset, int count) noexcept {
    ProcessCopy(offset, count);
    CountdownStatic(count);
}

void ug_feedback_delay::OnPlugStateChange(timestamp_t time, connector* /*c*/, state_type state) {
    // "Audio In" is the only input this half has.
    if (partner_) {
        const timestamp_t due = time + static_cast<uint32_t>(AudioMaster()->GetSubBlockSize());
        partner_->AddEvent(AudioMaster()->MakeEvent(due, kFeedbackDelayStateEvent, state));
    }
    if (state == ST_RUN) {
        SetProcessFunction(&ug_feedback_delay::ProcessCopy);
    } else {
        ResetStaticCountdown();
        SetProcessFunction(&ug_feedback_delay::ProcessCopyAndCount);
    }
}

// ---- output half -------------------------------------------------------------------

void ug_feedback_delay_out::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_feedback_delay_out::OnPlugsCreated() {
    ug_base::OnPlugsCreated();
    if (partner_)
        partner_->LinkPartnerPlugs();
}

ug_base* ug_feedback_delay_out::PolyphonyPartner() const { return partner_; }

void ug_feedback_delay_out::OnClonedIntoVoice(const CUGLookupList& lookup) {
    const auto* original = dynamic_cast<const ug_feedback_delay_out*>(GetOriginal());
    if (original == nullptr || original->partner_ == nullptr)
        return;
    auto* partner = dynamic_cast<ug_feedback_delay*>(lookup.FindClone(original->partner_));
    if (partner == nullptr)
        return;
    if (partner == original->partner_) {
        partner_ = partner;
        return;
    }
    ug_feedback_delay::MakePartners(partner, this);
    partner->LinkPartnerPlugs();
}

int ug_feedback_delay_out::Open() {
    ug_base::Open();
    SetProcessFunction(&ug_feedback_delay_out::ProcessDelayTime);
    GetPlug(PN_OUT)->TransmitState(0, ST_STATIC);
    GetPlug(PN_DELAY_TIME_OUT)->TransmitState(0, ST_STATIC);
    return 0;
}

void ug_feedback_delay_out::ProcessDelayTime(int offset, int count) noexcept {
    const float volts = static_cast<float>(AudioMaster()->GetSubBlockSize()) * 100.0f / GetSampleRate();
    std::fill(delayTimePtr_ + offset, delayTimePtr_ + offset + count, volts);
    CountdownStatic(count);
}

void ug_feedback_delay_out::HandleEvent(WirebloomEvent* e) {
    if (e->eventType == kFeedbackDelayStateEvent) {
        GetPlug(PN_OUT)->TransmitState(e->timeStamp, static_cast<state_type>(e->parm1));
        return;
    }
    ug_base::HandleEvent(e);
}

ug_base* MakeFeedbackDelayOutput(ug_base* inputHalf, DocumentTwin* document) {
    auto* input = dynamic_cast<ug_feedback_delay*>(inputHalf);
    if (input == nullptr)
        return nullptr;
    // The output half shares the input half's engine and document module;
    // the document module adds it to the input half's container. Its plugs
    // are redirected now, before the graph's wires are connected, so that
    // the wires leaving the module start at the output half.
    auto* output = new ug_feedback_delay_out;
    WbAudioMaster* master = input->AudioMaster();
    if (document != nullptr) {
        CreatePlugsFromDocument(output, document, master);
    } else {
        // A pair put together in code, without a project.
        output->SetAudioMaster(master);
        output->CreatePlugsFromPinList();
        if (master) {
            master->RegisterWithNewHandle(output);
            output->OnPlugsCreated();
        }
    }
    ug_feedback_delay::MakePartners(input, output);
    input->LinkPartnerPlugs();
    return output;
}
