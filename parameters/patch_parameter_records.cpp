// The archive record of a parameter and its value block in program records.
#include "parameters/patch_parameter.h"

#include <cstdlib>
#include <cstring>

#include "core/cdocob.h"
#include "core/cug.h"
#include "core/document_versions.h"
#include "core/iplug.h"
#include "parameters/patch_manager.h"
#include "platform/classlib/carchive.h"

namespace {

// A flag takes one byte in the archive, and any non-zero byte loads as true, so value never
// receives a bit pattern other than true or false.
void ReadBool(CArchive& ar, bool& value) {
    BYTE b = 0;
    ar >> b;
    value = b != 0;
}

void WriteBool(CArchive& ar, bool value) { ar << static_cast<BYTE>(value ? 1 : 0); }

} // namespace

// ---- archive record -----------------------------------------------------------------

void PatchParameter_base::Serialize(CArchive& ar) {
    // Storing has no version tests: it writes the full layout, and the loading half below must
    // take the fields in exactly this order.
    if (ar.IsStoring()) {
        ar << UniqueSnowflake::GetHandle();
        ar << (boundPlug_ ? boundPlug_->AsObject() : static_cast<CObject*>(nullptr));
        ar << name_;
        WriteBool(ar, ignoreProgramChange_);
        ar << controller_;
        ar << sysex_;
        WriteBool(ar, private_);
        WriteBool(ar, inOlderRecords_);
        ar << hostConnect_;
        ar << recordId_;
        ar << static_cast<const CObject*>(owner_);
        ar << parameterId_;
        WriteBool(ar, polyphonic_);
        WriteBool(ar, polyphonicGate_);
        WriteStores(ar);
        return;
    }
    // Loading follows the document version. Each early return below marks where an older record
    // ends; reading on would consume bytes that belong to whatever follows. Members past that
    // point keep the values they already had.
    const int32_t v = GetDocumentVersion();
    int32_t handle = -1;
    ar >> handle;
    SetHandle(handle);
    // Records older than kParameterStores carry no recordId_ of their own, so the handle serves as
    // one: handle 7 gives recordId_ 7. Newer records read theirs further down.
    if (v < DocVersion::kParameterStores)
        recordId_ = handle;
    if (v <= DocVersion::kPatchParameters)
        return;
    CObject* plug = ar.ReadObject(nullptr);
    // The cast leaves boundPlug_ null when the record held a null object or one that is not an
    // IPlug.
    boundPlug_ = dynamic_cast<IPlug*>(plug);
    if (v < DocVersion::kParameterName)
        return;
    ar >> name_;
    if (v <= DocVersion::kParameterController)
        return;
    ReadBool(ar, ignoreProgramChange_);
    ar >> controller_;
    if (v >= DocVersion::kParameterStores)
        ar >> sysex_;
    if (v <= DocVersion::kParameterPrivate)
        return;
    ReadBool(ar, private_);
    if (v < DocVersion::kParameterStores) {
        parameterId_ = -1;
        return;
    }
    if (v >= DocVersion::kParameterInOlderRecords)
        ReadBool(ar, inOlderRecords_);
    ar >> hostConnect_;
    ar >> recordId_;
    CUG* owner = nullptr;
    ar >> owner;
    owner_ = owner;
    ar >> parameterId_;
    // polyphonic_ has to be loaded before ReadStores, which derives the expected voice count from
    // it.
    ReadBool(ar, polyphonic_);
    ReadBool(ar, polyphonicGate_);
    ReadStores(ar);
}

// Writes the voice count, the program count taken from the first store, then a size and the bytes
// for each element, voice by voice. One voice with 128 four-byte values takes 8 + 128 * (4 + 4) =
// 1032 bytes.
void PatchParameter_base::WriteStores(CArchive& ar) {
    const int32_t s = VoiceCount();
    const int32_t e = s > 0 ? stores_[0]->Count() : 0;
    ar << s << e;
    for (const auto& store : stores_) {
        for (int32_t p = 0; p < e; ++p) {
            const int32_t size = store->ElementSize(p);
            ar << size;
            if (size > 0)
                ar.Write(store->ElementData(p), static_cast<UINT>(size));
        }
    }
}

void PatchParameter_base::ReadStores(CArchive& ar) {
    int32_t s = 0;
    int32_t e = 0;
    ar >> s >> e;
    // The counts must fit the stores this parameter has: one per voice (128
    // when polyphonic), each of 1 to 128 programs. A record with no stores
    // at all (S = E = 0) leaves none.
    const int32_t voices = polyphonic_ ? kParameterVoiceCount : 1;
    if (s == 0 && e == 0) {
        stores_.clear();
        return;
    }
    // Both counts come straight from the archive, so they are checked before they size storage or
    // index stores_.
    if (s != voices || e < 1 || e > kPatchProgramCount)
        throw CArchiveException(CArchiveException::genericException);
    AllocateProgramStorage(false, e);
    // -1 turns the size test off for variable-size classes. For the others the test matters
    // because fixed-size storage ignores the size passed to SetElement and copies its own element
    // size from the buffer.
    const int32_t fixedSize = IsVariableSize() ? -1 : static_cast<int32_t>(DefaultRaw().size());
    std::vector<uint8_t> buffer;
    for (int32_t v = 0; v < s; ++v) {
        for (int32_t p = 0; p < e; ++p) {
            int32_t size = 0;
            ar >> size;
            if (fixedSize >= 0 && size != fixedSize)
                throw CArchiveException(CArchiveException::genericException);
            ReadCountedBytes(ar, size, buffer);
            if (ClassDatatype() == 4)
                buffer[0] = buffer[0] != 0 ? 1 : 0; // pins and the DSP twin hold a bool as 0 or 1
            stores_[static_cast<size_t>(v)]->SetElement(buffer.data(), size, p);
        }
    }
}

// ---- program-record values ----------------------------------------------------------

void PatchParameter_base::SerializeProgramValues(CArchive& ar, int32_t program, int32_t recordVersion, bool notify) {
    // first and last bound the programs covered: program 5 gives 5..5, -1 gives 0..127, and a
    // parameter that ignores program changes uses slot 0 whatever was asked.
    int32_t first = program;
    int32_t last = program;
    if (IgnoresProgramChange()) {
        first = last = 0;
    } else if (program == -1) {
        first = 0;
        last = kPatchProgramCount - 1;
    }
    PatchStorageBase* store = Store(0);

    if (ar.IsStoring()) {
        ar << (last - first + 1);
        for (int32_t p = first; p <= last; ++p) {
            // A program beyond the store is still written, as a null value of size 0, so that the
            // number of values matches the count already in the archive.
            const bool inside = store && p < store->Count();
            WriteRecordValue(ar, inside ? store->ElementData(p) : nullptr, inside ? store->ElementSize(p) : 0);
        }
        ar << controller_ << sysex_;
        return;
    }

    int32_t n = 0;
    ar >> n;
    if (n < 0)
        throw CArchiveException(CArchiveException::genericException);
    std::vector<uint8_t> bytes;
    // The 64-bit index keeps first + i from overflowing when the record claims a very large count.
    for (int64_t i = 0; i < n; ++i) {
        ReadRecordValue(ar, bytes);
        const int64_t p = first + i;
        if (store == nullptr || p >= store->Count())
            continue; // read and dropped
        const int32_t pi = static_cast<int32_t>(p);
        store->SetElement(bytes.data(), static_cast<int32_t>(bytes.size()), pi);
        if (notify && pi < ProgramCount()) {
            fromDsp_ = true;
            SendValueToDsp(pi, 0, 1);
            fromDsp_ = false;
        }
    }
    // A whole-bank record with fewer values than the store has slots ends with program 0's value
    // in every slot up to 128. A record holding one value thus sets all programs alike.
    if (program == -1 && !IgnoresProgramChange() && store != nullptr && n < store->Count() && store->Count() > 0) {
        const int32_t size = store->ElementSize(0);
        const auto* data = static_cast<const uint8_t*>(store->ElementData(0));
        // The value is copied out first because SetElement writes into the same store that data
        // points to.
        const std::vector<uint8_t> value(data, data + (data ? size : 0));
        for (int32_t p = 0; p < kPatchProgramCount && p < store->Count(); ++p) {
            store->SetElement(value.data(), size, p);
            if (notify) {
                fromDsp_ = true;
                SendValueToDsp(p, 0, 1);
                fromDsp_ = false;
            }
        }
    }
    // The controller and sysex fields are taken only from records of this exact version; for
    // others the archive is left just after the values.
    if (recordVersion == kProgramRecordVersion) {
        ar >> controller_ >> sysex_;
        if (notify) {
            SendControllerToDsp();
            SendSysexToDsp();
        }
    }
    // Listeners are told only if the values they see may have changed: the current program lies in
    // first..last, or the parameter has one value for all programs. Without a manager the current
    // program counts as 0.
    const int32_t current = manager_ ? manager_->GetCurrentProgram() : 0;
    if (notify && (IgnoresProgramChange() || (current >= first && current <= last))) {
        NotifyFieldChanged(kFieldValue, 0);
        NotifyFieldChanged(kFieldNormalized, 0);
        NotifyFieldChanged(kFieldAutomation, 0);
        NotifyFieldChanged(kFieldAutomationSysex, 0);
    }
}
