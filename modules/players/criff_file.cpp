/*
 * Walks a RIFF file once from front to back and copies out the chunks that were asked for. Open
 * attaches the stream and puts the form chunk in stack_[0]; ReadChunks then pushes lists on
 * stack_, hands other chunks to Deliver and ascends past each. Requests and the watch must be in
 * place before ReadChunks, which closes the stream when it ends. That close sets the length to 0,
 * so CutShort has to be asked between Open and ReadChunks.
 */
#include "modules/players/criff_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {
constexpr uint32_t kRiff = RiffFourCC("RIFF");
constexpr uint32_t kList = RiffFourCC("LIST");
constexpr uint64_t kMaxOffset = std::numeric_limits<uint32_t>::max();

// Each byte is widened to unsigned before its shift: a BYTE promotes to int, and a top byte of
// 0x80 or more would run into the sign bit.
uint32_t ReadLe32(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The end of the data of a chunk (its pad byte not counted).
uint64_t DataEnd(const RiffChunkInfo& info) { return info.dataOffset + info.cksize; }
} // namespace

// Takes the lowest byte first, the order RiffFourCC packs them in: 0x20746D66 gives "fmt ".
std::string RiffCodeText(uint32_t code) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto c = static_cast<char>((code >> shift) & 0xFF);
        text += c >= 0x20 && c <= 0x7E ? c : '?';
    }
    return text;
}

// ---------------------------------------------------------------- RiffStream

bool RiffStream::Attach(CFile& file, uint64_t origin) {
    try {
        // Both calls may throw, so they run before any member is set and a failure leaves the
        // stream closed. For a memory file at position 100 of 500, the origin is 100, the position
        // 0 and the length 400.
        const uint64_t start = file.GetPosition();
        const uint64_t end = file.GetLength();
        if (start < origin || end < start)
            return false;
        file_ = &file;
        origin_ = origin;
        position_ = start - origin;
        length_ = end - origin;
        synced_ = true;
        return true;
    } catch (const CException&) {
        return false;
    }
}

bool RiffStream::OpenDisk(CFile& file) {
    Close();
    return Attach(file, 0);
}

bool RiffStream::OpenMemory(CMemFile& file) {
    Close();
    return Attach(file, file.GetPosition());
}

bool RiffStream::OpenByName(const CString& path) {
    Close();
    auto file = std::make_unique<CFile>();
    if (!file->Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
        return false;
    if (!Attach(*file, 0))
        return false;
    // Moving the pointer does not move the CFile, so the file_ that Attach stored stays valid.
    owned_ = std::move(file);
    return true;
}

void RiffStream::Close() {
    file_ = nullptr;
    owned_.reset();
    origin_ = length_ = position_ = 0;
    synced_ = false;
}

// A position equal to the length is allowed, so the walk can rest at the very end. When the seek
// fails, position_ keeps its old value and the next call seeks again.
bool RiffStream::SeekTo(uint64_t position) {
    if (!file_ || position > length_)
        return false;
    if (synced_ && position == position_)
        return true;
    try {
        file_->Seek(static_cast<LONGLONG>(origin_ + position), CFile::begin);
        position_ = position;
        synced_ = true;
        return true;
    } catch (const CException&) {
        synced_ = false;
        return false;
    }
}

uint32_t RiffStream::Read(void* buffer, uint32_t count) {
    if (!file_ || !SeekTo(position_))
        return 0;
    const uint64_t left = length_ - position_;
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(count, left));
    if (wanted == 0)
        return 0;
    try {
        const UINT got = file_->Read(buffer, wanted);
        position_ += got;
        return got;
    } catch (const CException&) {
        // After a failed read the file's own position is unknown; clearing the flag makes the next
        // SeekTo really seek.
        synced_ = false;
        return 0;
    }
}

// On success the position is just after what was read: at the data of a plain chunk, or after the
// type field of a list, where its first child's header starts. On failure info is untouched, but
// the position may have moved.
bool RiffStream::Descend(RiffChunkInfo& info, const RiffChunkInfo* parent) {
    if (!file_)
        return false;
    uint64_t limit = length_;
    if (parent)
        limit = std::min(limit, DataEnd(*parent));
    if (position_ > limit || limit - position_ < 8)
        return false;
    BYTE header[8];
    if (Read(header, 8) != 8)
        return false;
    RiffChunkInfo found;
    found.ckid = ReadLe32(header);
    found.cksize = ReadLe32(header + 4);
    found.dataOffset = position_;
    if (found.dataOffset > kMaxOffset)
        return false; // beyond what a 32-bit position can name
    if ((found.ckid == kRiff || found.ckid == kList) && found.cksize >= 4) {
        if (limit - position_ < 4)
            return false;
        BYTE type[4];
        if (Read(type, 4) != 4)
            return false;
        found.fccType = ReadLe32(type);
    }
    info = found;
    return true;
}

bool RiffStream::Ascend(const RiffChunkInfo& info, const RiffChunkInfo* parent) {
    // A child never reaches past its parent: chunks of one level follow each
    // other inside their parent, so the walk reads every header once. A
    // child whose size is damaged ends where its parent does, and the walk
    // goes on from there: only a file that ends first ends the walk.
    const uint64_t parentEnd = parent ? DataEnd(*parent) : std::numeric_limits<uint64_t>::max();
    const uint64_t end = std::min(DataEnd(info), parentEnd);
    if (end > length_)
        return false;
    // The pad byte follows data of odd size: data at 20 with size 5 ends at 25, and the next
    // header is at 26, unless the parent or the file ends at 25.
    return SeekTo(std::min({end + (info.cksize & 1u), length_, parentEnd}));
}

// ---------------------------------------------------------------- CRiffFile

int CRiffFile::Open(CFile& file, uint32_t& formType) {
    formType = 0;
    bool opened;
    if (file.m_hFile == CFile::hFileNull) {
        auto* memory = dynamic_cast<CMemFile*>(&file);
        if (!memory)
            return 1;
        opened = stream_.OpenMemory(*memory);
    } else {
        opened = stream_.OpenDisk(file);
    }
    if (!opened)
        return 1;
    return DescendForm(formType);
}

int CRiffFile::Open(const CString& fileName, uint32_t& formType) {
    formType = 0;
    if (!stream_.OpenByName(fileName))
        return 1;
    return DescendForm(formType);
}

// The form chunk becomes the bottom of the stack, so the walk always has an enclosing chunk to
// compare with.
int CRiffFile::DescendForm(uint32_t& formType) {
    depth_ = 0;
    if (!stream_.Descend(stack_[0], nullptr) || stack_[0].ckid != kRiff)
        return 1;
    formType = stack_[0].fccType;
    return 0;
}

void CRiffFile::AddMatch(const riff_match& match) { matches_.push_back(match); }

bool CRiffFile::Deliver(const RiffChunkInfo& chunk) {
    const uint32_t listType = stack_[depth_].fccType;
    // Searches from the newest request back and serves only the first that fits, so a later
    // request for the same chunk overrides an earlier one.
    for (auto it = matches_.rbegin(); it != matches_.rend(); ++it) {
        if (it->listType != listType || it->chunkId != chunk.ckid)
            continue;
        // Uses the declared size even when the file is cut short; a remainder is dropped. 16 bytes
        // in records of 2 give 8.
        if (it->count)
            *it->count = chunk.cksize / std::max<uint32_t>(it->recordSize, 1);
        // The cast loses nothing, since Descend refuses offsets above kMaxOffset.
        if (it->offset)
            *it->offset = static_cast<uint32_t>(chunk.dataOffset);
        if (it->data || it->place) {
            // The declared size, also when the file ends first (a truncated
            // file): the missing tail stays 0. A size read from the file is
            // not trusted with memory: the copy never reaches past the chunks
            // that enclose it, nor grows larger than the whole file.
            const uint64_t size = std::min({uint64_t{chunk.cksize}, EnclosedRoom(chunk), stream_.Length()});
            // Nothing is zeroed here: where the file ends early, the tail keeps what the callback
            // left in its room.
            if (it->place) {
                BYTE* room = nullptr;
                try {
                    room = it->place(size);
                } catch (const std::bad_alloc&) {
                    return false;
                }
                return room != nullptr && ReadPieces(room, size);
            }
            // Filled apart and moved over only when complete, so a stop leaves the caller's
            // earlier copy intact.
            std::vector<BYTE> block;
            try {
                block.assign(static_cast<size_t>(size), 0);
            } catch (const std::bad_alloc&) {
                return false;
            }
            if (!ReadPieces(block.data(), block.size()))
                return false;
            *it->data = std::move(block);
        }
        return true;
    }
    return true;
}

bool CRiffFile::ReadPieces(BYTE* into, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        if (watch_ && !watch_(std::exchange(unwatched_, 0))) {
            stopped_ = true;
            return false;
        }
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(size - done, kPieceBytes));
        const uint32_t got = stream_.Read(into + done, piece);
        if (got == 0)
            break; // cut short: the tail stays as it is
        done += got;
        unwatched_ += got;
    }
    return true;
}

uint64_t CRiffFile::EnclosedRoom(const RiffChunkInfo& chunk) const {
    uint64_t end = DataEnd(chunk);
    // Every level is checked because a list may itself claim to reach past its parent. With data
    // at 80, size 50 and a list ending at 100, the room is 20.
    for (int32_t level = 0; level <= depth_; ++level)
        end = std::min(end, DataEnd(stack_[level]));
    return end > chunk.dataOffset ? end - chunk.dataOffset : 0;
}

int CRiffFile::ReadChunks() {
    if (!stream_.IsOpen())
        return 0;
    for (;;) {
        RiffChunkInfo chunk;
        if (!stream_.Descend(chunk, &stack_[depth_])) {
            // No further header fits at this level: at the bottom the walk is done, otherwise the
            // list is left and its parent continues.
            if (depth_ == 0)
                break;
            if (!stream_.Ascend(stack_[depth_], &stack_[depth_ - 1]))
                break;
            --depth_;
            continue;
        }
        // Only the first overrun is kept. The subtraction cannot wrap, because Descend accepts a
        // header only if it ends inside the enclosing chunk.
        if (!overrun_ && DataEnd(chunk) > DataEnd(stack_[depth_])) {
            const RiffChunkInfo& enclosing = stack_[depth_];
            overrun_ = RiffOverrun{chunk.ckid, enclosing.ckid, enclosing.fccType, chunk.cksize,
                                   DataEnd(enclosing) - chunk.dataOffset};
        }
        // A list too short for a type, or too deep for the stack, is not entered; Ascend below
        // skips it whole.
        if (chunk.ckid == kList && chunk.cksize >= 4 && depth_ + 1 < kStackDepth) {
            stack_[++depth_] = chunk;
            continue;
        }
        if (chunk.ckid != kList && !Deliver(chunk))
            break;
        // Works from the chunk's recorded offset, so it does not matter how much of the data
        // Deliver read.
        if (!stream_.Ascend(chunk, &stack_[depth_]))
            break;
    }
    // The answer is ignored, as the walk is already over.
    if (watch_ && unwatched_ != 0)
        watch_(std::exchange(unwatched_, 0)); // the last pieces count too
    stream_.Close();
    return 0;
}
