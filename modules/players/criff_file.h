// CRiffFile: reads the chunks of a RIFF file (SoundFont banks, WAV files) in
// one pass and hands each wanted chunk to its caller. The caller registers
// requests (riff_match) that name a chunk by the list type that directly
// encloses it and its chunk id, and says where the chunk's record count, its
// data and its position are to be stored.
//
//   CRiffFile riff;
//   uint32_t form = 0;
//   if (riff.Open(file, form) != 0 || form != RiffFourCC("WAVE")) ...
//   riff.AddMatch({u"Format", RiffFourCC("WAVE"), RiffFourCC("fmt "), &fmt, nullptr, 2, nullptr});
//   riff.ReadChunks();
//
// RiffStream is the small read-only chunk layer the reader walks with: the
// next chunk header inside a parent chunk, the move past a chunk's end (and
// its pad byte), reads and positions, over a disk file or a memory file.
// Every size read from the file is checked against the file before it is
// read: a damaged or truncated file ends the walk, never a read beyond what
// the file holds. A wanted chunk that the file cuts short is still delivered
// at its declared size, its missing tail 0, before the walk ends; the copy is
// held to the end of the chunks that enclose it and to the file's length, so
// that a damaged size cannot make the reader allocate gigabytes.
//
// One thread at a time (the GUI thread when a panel loads a bank, the audio
// thread when a module opens a file); nothing is shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/classlib/cfile.h"
#include "platform/classlib/cstring.h"
#include "platform/classlib/win_types.h"

// A four-character code in RIFF byte order: the first character in the
// lowest byte, so that it compares directly with an id read from a file.
constexpr uint32_t RiffFourCC(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

// The four characters of a code, as text; a byte that is no printable ASCII
// character shows as '?' (a damaged file's codes are any bytes).
std::string RiffCodeText(uint32_t code);

// A chunk whose declared size runs past the end of the chunk that encloses
// it: its size is damaged (a file cut short ends every chunk alike, and
// shows as CRiffFile::CutShort instead).
struct RiffOverrun {
    uint32_t chunkId = 0;
    uint32_t enclosingId = 0;   // "RIFF" or "LIST"
    uint32_t enclosingType = 0; // its form or list type
    uint64_t declared = 0;      // the chunk's size
    uint64_t room = 0;          // what the enclosing chunk holds from the chunk's data on
};

// One chunk as the stream found it.
struct RiffChunkInfo {
    uint32_t ckid = 0;
    uint32_t cksize = 0;     // data bytes, without the pad byte
    uint32_t fccType = 0;    // form or list type of a "RIFF" or "LIST" chunk
    uint64_t dataOffset = 0; // first data byte, from the start of the stream
                             // (for "RIFF" and "LIST": the type field)
};

class RiffStream {
public:
    RiffStream() = default;
    RiffStream(const RiffStream&) = delete;
    RiffStream& operator=(const RiffStream&) = delete;

    // A stream over an open disk file, from its current position; positions
    // are file positions. The file stays the caller's.
    bool OpenDisk(CFile& file);
    // A stream over a memory file, from its current position to its end;
    // positions count from that position.
    bool OpenMemory(CMemFile& file);
    // A stream over a disk file that the stream opens by name (read-only)
    // and owns.
    bool OpenByName(const CString& path);
    // Releases the stream; a caller's file stays open.
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    // Reads the next chunk header inside `parent` (the whole stream when
    // null); for "RIFF" and "LIST" chunks of at least 4 bytes also the type.
    // False when no complete header lies inside the parent and the file.
    bool Descend(RiffChunkInfo& info, const RiffChunkInfo* parent);
    // Moves to the end of the chunk, past its pad byte when the file holds
    // it, and never past the end of `parent`: a chunk whose size runs past
    // its parent's end ends there. False when the end it reaches lies past
    // the end of the file.
    bool Ascend(const RiffChunkInfo& info, const RiffChunkInfo* parent);
    // Reads at most `count` bytes at the position; the bytes read (fewer at
    // the end of the file or on a read error).
    uint32_t Read(void* buffer, uint32_t count);
    uint64_t Position() const { return position_; }
    // The end of the stream: the file's length less the stream's origin.
    uint64_t Length() const { return length_; }

private:
    bool Attach(CFile& file, uint64_t origin);
    bool SeekTo(uint64_t position);

    CFile* file_ = nullptr;
    std::unique_ptr<CFile> owned_;
    uint64_t origin_ = 0;   // file position of stream position 0
    uint64_t length_ = 0;   // stream position of the end of the file
    uint64_t position_ = 0; // stream position
    bool synced_ = false;   // the file's own position equals position_
};

class CRiffFile {
public:
    // One chunk request. Destinations left null are not written.
    struct riff_match {
        CString description;   // a name for the request; stored only
        uint32_t listType = 0; // list (or form) type that directly encloses the chunk
        uint32_t chunkId = 0;
        // Receives a copy of the chunk's data: its declared size (held to the
        // end of the chunks that enclose it and to the file's length), the
        // tail that the file does not hold set to 0. A later occurrence of
        // the chunk replaces the earlier copy.
        std::optional<std::vector<BYTE>>* data = nullptr;
        uint32_t* count = nullptr; // chunk size / record size
        uint32_t recordSize = 1;   // taken as 1 when 0
        // Position of the chunk's first data byte: the file position for a
        // disk file, the distance from the start position for a memory file.
        uint32_t* offset = nullptr;
        // In place of `data`: room for the bytes `data` would receive (the
        // same size, held the same way), which the reader fills where it
        // is, so that a chunk of hundreds of megabytes is held once. Null
        // room (or a failed allocation) ends the walk.
        std::function<BYTE*(uint64_t size)> place;
    };

    // The pieces a chunk's data is read in: the watch (WatchPieces) is
    // called between two of them.
    static constexpr uint32_t kPieceBytes = 1u << 20;

    // The "RIFF" chunk and at most 29 nested "LIST" levels; a "LIST" deeper
    // than that is skipped like any other chunk.
    static constexpr int kStackDepth = 30;

    CRiffFile() = default;
    ~CRiffFile() = default;
    CRiffFile(const CRiffFile&) = delete;
    CRiffFile& operator=(const CRiffFile&) = delete;

    // 0 when `file` (a disk file with an operating-system handle, or a
    // memory file, read from its current position) begins with a "RIFF"
    // chunk, whose form type is then stored in `formType`; 1 otherwise.
    // `formType` is 0 first. The file stays the caller's and must outlive
    // ReadChunks.
    int Open(CFile& file, uint32_t& formType);
    // The same for a disk file opened by name (read-only) and owned here.
    int Open(const CString& fileName, uint32_t& formType);
    // Reads the first chunk header: 0 and its form type when it is "RIFF".
    int DescendForm(uint32_t& formType);
    void AddMatch(const riff_match& match);
    // Called before each piece of chunk data is read, with the bytes read
    // since its last call: its reader counts them and, by answering false,
    // ends the walk there (Stopped then says so).
    void WatchPieces(std::function<bool(uint64_t bytes)> watch) { watch_ = std::move(watch); }
    bool Stopped() const { return stopped_; }
    // Whether the file ends before the end its form chunk declares (a file
    // cut short: what lies past its end was not read). After DescendForm.
    bool CutShort() const { return stack_[0].dataOffset + uint64_t{stack_[0].cksize} > stream_.Length(); }
    // The first chunk the walk found whose size runs past the end of the
    // chunk that encloses it (the walk goes on after the enclosing chunk);
    // none when every size fits. After ReadChunks.
    const std::optional<RiffOverrun>& Overrun() const { return overrun_; }
    // Walks the file, serving the requests, then releases the stream.
    // Always 0: a caller learns what was found from its destinations.
    int ReadChunks();

    int Depth() const { return depth_; }

private:
    // Serves the request that matches the chunk; false when the chunk's
    // data could not be delivered (then the walk ends).
    bool Deliver(const RiffChunkInfo& chunk);
    // Reads `size` bytes of chunk data into `into`, piece by piece; a tail
    // the file does not hold stays as it is. False when a stop came.
    bool ReadPieces(BYTE* into, uint64_t size);
    // The bytes of the chunk's data that lie inside every enclosing chunk.
    uint64_t EnclosedRoom(const RiffChunkInfo& chunk) const;

    RiffStream stream_;
    std::vector<riff_match> matches_;
    int32_t depth_ = 0;
    RiffChunkInfo stack_[kStackDepth];
    std::function<bool(uint64_t)> watch_;
    uint64_t unwatched_ = 0; // bytes read since the watch was last called
    bool stopped_ = false;
    std::optional<RiffOverrun> overrun_;
};
