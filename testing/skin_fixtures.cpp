/*
 * Builds test input for skins and watches how files are used. The fixtures write skin, bitmap and
 * font records to an archive by document version; the encoders build PNG and BMP images in memory,
 * as bytes that WriteFileBytes can store on disk. MakeTestFolder gives a fresh folder, and
 * OpenWatch reports the opens inside such folders through inotify.
 */
#include "testing/skin_fixtures.h"

#include <png.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "core/cdocob.h"
#include "platform/win/file_system.h"

namespace {

// The class records as the archive stores them (name and schema): the
// fixtures stand in for the skin classes without linking the GUI.
const CRuntimeClass kAnimBitmapRecord = {"CAnimBitmap", 0, 1, nullptr, nullptr};
const CRuntimeClass kSkinFontInfoRecord = {"SkinFontInfo", 0, 1, nullptr, nullptr};

} // namespace

AnimBitmapFixture::AnimBitmapFixture() : FixtureObject(&kAnimBitmapRecord) {}

void AnimBitmapFixture::Write(CArchive& ar) {
    const int32_t v = GetDocumentVersion();
    ar << height << width << name;
    if (v > 95162)
        ar << kind;
    // Below 94961 the picture is raw words behind a count and a zero; from there on it is PNG
    // bytes behind their size. A declared count or size replaces only that number, so it can
    // disagree with the data that follows.
    if (v < 94961) {
        ar << (declaredCount == kAsStored ? static_cast<int32_t>(words.size()) : declaredCount) << int32_t{0};
        for (uint32_t word : words)
            ar << static_cast<DWORD>(word);
    } else {
        ar << (declaredSize == kAsStored ? static_cast<int32_t>(png.size()) : declaredSize);
        if (!png.empty())
            ar.Write(png.data(), static_cast<UINT>(png.size()));
    }
    if (truncateAfterSkinBitmap >= 0) {
        // A record cut short: only the first bytes of the description.
        std::vector<uint8_t> tail;
        // These must stay in the order of the full description written below, or the cut record
        // would not be a true prefix of it.
        const int32_t fields[] = {segmentCount, mouseResponse, handleRangeSecond, handleRangeFirst};
        for (int32_t f : fields)
            for (int b = 0; b < 4; ++b)
                tail.push_back(static_cast<uint8_t>(f >> (8 * b)));
        // At most the 16 bytes gathered here are kept: a limit of 6 leaves segmentCount whole and
        // two bytes of mouseResponse, while 0 leaves nothing.
        tail.resize(std::min<size_t>(tail.size(), static_cast<size_t>(truncateAfterSkinBitmap)));
        if (!tail.empty())
            ar.Write(tail.data(), static_cast<UINT>(tail.size()));
        return;
    }
    ar << segmentCount << mouseResponse << handleRangeSecond << handleRangeFirst;
    for (int32_t value : handleRect)
        ar << value;
    ar << frameSize[0] << frameSize[1] << lastFrame << type;
    if (v >= 95061)
        for (int32_t value : padding)
            ar << value;
}

SkinFontFixture::SkinFontFixture(const CString& category_, const CString& face_, int32_t size_, int32_t colour_)
    : FixtureObject(&kSkinFontInfoRecord), category(category_), face(face_), size(size_), colour(colour_) {}

void SkinFontFixture::Write(CArchive& ar) {
    ar << category << face << size << colour;
    // The two extra fields first appear at 95130.
    if (GetDocumentVersion() > 95129)
        ar << background << flags;
}

void SkinFixture::Write(CArchive& ar) const {
    ar << name;
    for (const auto& image : images)
        ar << static_cast<CObject*>(image.get());
    // The images have no count in front; this null object marks their end, even when there are
    // none. The styles carry a count instead.
    ar << static_cast<CObject*>(nullptr);
    ar.WriteCount(static_cast<DWORD>(styles.size()));
    for (const auto& style : styles)
        ar << static_cast<CObject*>(style.get());
}

void WriteSkins(CArchive& ar, const std::vector<const SkinFixture*>& skins) {
    // At version 58 and below the skins follow one another with no count.
    if (GetDocumentVersion() > 58)
        ar << static_cast<int32_t>(skins.size());
    for (const SkinFixture* skin : skins)
        skin->Write(ar);
}

namespace {

// libpng calls this many times for one image, so each piece is appended. The I/O pointer is the
// vector that EncodePng registered.
void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Given a null flush callback, libpng would use its own, which takes the I/O pointer for a FILE.
void NoFlush(png_structp) {}

int Channels(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

} // namespace

// Rows come top first with no gaps between them. Below 8 bits each sample takes a whole byte; from
// 8 bits up the bytes are copied as they are, so 16-bit samples must already have the high byte
// first.
std::vector<uint8_t> EncodePng(int width, int height, int colourType, int bitDepth, const std::vector<uint8_t>& samples,
                               const std::vector<uint8_t>& palette, const std::vector<uint8_t>& paletteAlpha) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error jumps back here with a non-zero value; the structs are freed and the failure
    // becomes an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("EncodePng failed");
    }
    png_set_write_fn(png, &out, AppendToVector, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> entries;
        // An incomplete last triple is dropped: 7 bytes give 2 entries.
        for (size_t i = 0; i + 2 < palette.size(); i += 3)
            entries.push_back({palette[i], palette[i + 1], palette[i + 2]});
        png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
        // The alpha list may be shorter than the palette; the remaining entries are opaque. Both
        // must be set before png_write_info, which writes them out.
        if (!paletteAlpha.empty())
            png_set_tRNS(png, info, paletteAlpha.data(), static_cast<int>(paletteAlpha.size()), nullptr);
    }
    png_write_info(png, info);
    // Rounded up to whole bytes: 10 grey pixels of 1 bit need 2 bytes, 3 RGB pixels of 16 bits
    // need 18.
    const size_t rowBytes = (static_cast<size_t>(width) * Channels(colourType) * bitDepth + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    for (int r = 0; r < height; ++r) {
        // Sub-byte samples come one a byte and are packed here.
        if (bitDepth < 8) {
            // The packing below only sets bits, so those of the previous row must go first.
            std::fill(row.begin(), row.end(), 0);
            for (int c = 0; c < width; ++c) {
                const uint8_t sample = samples[static_cast<size_t>(r) * static_cast<size_t>(width) + c];
                const int bit = c * bitDepth;
                // The leftmost pixel takes the highest bits. At depth 2, column 5 starts at bit
                // 10, so it lands in byte 1 shifted left by 4. A sample too large for the depth
                // would spill into its neighbours.
                row[bit / 8] |= static_cast<uint8_t>(sample << (8 - bitDepth - bit % 8));
            }
        } else {
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(r * rowBytes), rowBytes, row.begin());
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(ToNativePath(path).c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; its result also
    // tells of buffered data that could not be stored.
    return std::fclose(file) == 0 && ok;
}

std::vector<uint8_t> EncodeBmp24(int width, int height, const std::vector<uint32_t>& colours) {
    // Rows are padded to a multiple of 4 bytes: width 5 has 15 bytes of colour and a stride of 16.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
    const uint32_t imageBytes = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> out;
    const auto put16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    // The pixels start after 54 bytes of headers, so a 2 by 2 image has a stride of 8 and a file
    // size of 70.
    put32(54 + imageBytes);
    put32(0);
    put32(54);
    put32(40);
    put32(static_cast<uint32_t>(width));
    put32(static_cast<uint32_t>(height));
    put16(1);
    put16(24);
    put32(0);
    put32(imageBytes);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    // The height is stored as a positive number, which means the bottom row comes first.
    for (int r = height - 1; r >= 0; --r) {
        for (int c = 0; c < width; ++c) {
            const uint32_t colour = colours[static_cast<size_t>(r) * static_cast<size_t>(width) + c];
            // Blue, green, then red: 0x112233 is written as 33 22 11, and the top byte is ignored.
            out.push_back(static_cast<uint8_t>(colour));
            out.push_back(static_cast<uint8_t>(colour >> 8));
            out.push_back(static_cast<uint8_t>(colour >> 16));
        }
        for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < stride; ++pad)
            out.push_back(0);
    }
    return out;
}

std::string MakeTestFolder(const std::string& tag) {
    static std::atomic<int> counter{0};
    // The process id separates test processes running together, the counter the calls within one.
    // The closing slash lets callers append a file name directly.
    const std::string path =
        GetTempFolder() + "wb_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "/";
    // An earlier process with the same id may have left files here.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// Non-blocking, so that Opened can read until the queue is empty instead of waiting for the next
// event.
OpenWatch::OpenWatch(const std::vector<std::string>& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0)
        throw std::runtime_error("inotify_init1 failed");
    for (const std::string& folder : folders) {
        // Covers the folder and its direct entries, not the contents of subfolders.
        const int watch = ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
        if (watch < 0)
            throw std::runtime_error("inotify_add_watch failed: " + folder);
        watches_.emplace_back(watch, folder);
    }
}

OpenWatch::~OpenWatch() { ::close(fd_); }

// Reading takes the events off the queue, so each call returns the opens since the one before, in
// order. The kernel may merge identical events that follow each other, so repeats are no exact
// count.
std::vector<std::string> OpenWatch::Opened() {
    std::vector<std::string> opened;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            std::string folder;
            for (const auto& [watch, name] : watches_)
                if (watch == event->wd)
                    folder = name;
            // Folder and name are joined as they stand, so a watched folder needs its closing
            // slash. An event without a name is about the folder itself.
            opened.push_back(folder + (event->len > 0 ? std::string(event->name) : std::string()));
            // The length includes the padding after the name, so this lands on the next event.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return opened;
}
