// imbedded_file: a file carried inside the project archive (module plug-in
// libraries, MIDI, WAV and SoundFont files): its stored name and its bytes.
// Libraries that the project's read loads from a path (module plug-ins,
// hosted plug-ins) are written out to the plug-in's data folder; the others
// stay in memory for the application's file-opening service.
//
// [gui]
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classlib/cobject.h"
#include "platform/classlib/cstring.h"
#include "platform/classlib/win_types.h"

class CArchive;

class imbedded_file : public CObject {
    DECLARE_SERIAL(imbedded_file)
public:
    imbedded_file() = default;
    imbedded_file(const CString& name, std::vector<BYTE> bytes)
        : name_(name), bytes_(std::make_shared<const std::vector<BYTE>>(std::move(bytes))) {}

    // Name, int32 size, then the bytes. A record shorter than its size raises
    // the archive's end of file; nothing is allocated beyond the bytes read.
    void Serialize(CArchive& ar) override;

    // Writes the bytes to the folder under the stored name's last component
    // (split at '\' or '/') when the file is missing there, older than the
    // reference time (100 ns ticks, as file times) or of another size, and
    // answers the file's path; empty when the file cannot be written, when
    // the folder text is empty, or when the name is empty, "." or ".."
    // (refused with a message). Never writes outside the folder.
    CString ExtractToFolder(const CString& folder, int64_t referenceTime) const;

    // The stored name's last component, or empty when it is not a usable file
    // name (empty, "." or "..").
    static CString SafeFileName(const CString& storedName);

    const CString& GetName() const { return name_; }
    int32_t GetSize() const { return static_cast<int32_t>(bytes_->size()); }
    const BYTE* GetData() const { return bytes_->empty() ? nullptr : bytes_->data(); }
    // The bytes, kept alive by whoever holds them (a read that may outlive
    // the project).
    std::shared_ptr<const std::vector<BYTE>> SharedBytes() const { return bytes_; }

private:
    CString name_;
    std::shared_ptr<const std::vector<BYTE>> bytes_ = std::make_shared<const std::vector<BYTE>>();
};
