/*
 * Turns the bytes of a Standard MIDI File into messages timed in seconds and a tempo map that
 * converts seconds to quarter notes and bars. ParseMidiFile checks the header and hands each track
 * chunk to ParseTrack, which adds tick-stamped items to one shared ParsedTracks. Those lists are
 * then sorted by tick, because TickClock needs the tempo changes in order to turn ticks into
 * seconds. TempoMap is built last, from seconds, and can also be filled and queried on its own.
 * Failures travel upwards as false with a reason in `error`.
 */
#include "tools/midi_file.h"

#include <algorithm>
#include <cmath>

#include "tools/input_file.h"

namespace {

// A message, tempo change or time signature as the track holds it, in ticks.
struct TrackItem {
    std::uint64_t tick = 0;
    std::vector<std::uint8_t> bytes;
};

// The default of 500000 microseconds is 120 quarter notes per minute (60e6 / 500000).
struct TempoChange {
    std::uint64_t tick = 0;
    std::uint32_t microsPerQuarter = 500000;
};

struct SignatureChange {
    std::uint64_t tick = 0;
    int numerator = 4;
    int denominator = 4;
};

// Shared by the tracks of a file, which append to it one after another. Every track counts from
// tick 0, so the lists are not in overall time order until ParseMidiFile sorts them.
struct ParsedTracks {
    std::vector<TrackItem> messages;
    std::vector<TempoChange> tempos;
    std::vector<SignatureChange> signatures;
    std::uint64_t endTick = 0;
};

// Bounds-checked reading of the file's big-endian fields.
class Reader {
public:
    // The reader keeps a plain pointer, so the data must outlive it.
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Every advance is checked against this first, so `pos_` stays at or below `size_` and the
    // unsigned subtraction cannot wrap.
    std::size_t Left() const { return size_ - pos_; }
    bool AtEnd() const { return pos_ >= size_; }

    bool Byte(std::uint8_t& out) {
        if (Left() < 1)
            return false;
        out = data_[pos_++];
        return true;
    }
    bool PeekByte(std::uint8_t& out) const {
        if (Left() < 1)
            return false;
        out = data_[pos_];
        return true;
    }
    // The length is checked before anything is read, so a failure leaves `out` and the position as
    // they were. The bytes 01 E0 give 1 << 8 | 0xE0 = 480.
    bool Be(std::uint32_t& out, int bytes) {
        if (Left() < static_cast<std::size_t>(bytes))
            return false;
        out = 0;
        for (int i = 0; i < bytes; ++i)
            out = out << 8 | data_[pos_++];
        return true;
    }
    // A variable-length quantity: at most four bytes, seven bits each.
    bool Vlq(std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t b;
            if (!Byte(b))
                return false;
            // The high bit says that another byte follows: 81 48 gives 1 << 7 | 0x48 = 200. A
            // fourth byte that still has it set makes the call fail.
            out = out << 7 | (b & 0x7F);
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    }
    // Appends to `out` without clearing it; ParseTrack relies on this to put 0xF0 in front of a
    // system-exclusive body. The check comes before the insert, so a damaged length cannot cause a
    // huge allocation.
    bool Bytes(std::size_t count, std::vector<std::uint8_t>& out) {
        if (Left() < count)
            return false;
        out.insert(out.end(), data_ + pos_, data_ + pos_ + count);
        pos_ += count;
        return true;
    }
    bool Skip(std::size_t count) {
        if (Left() < count)
            return false;
        pos_ += count;
        return true;
    }
    const std::uint8_t* Here() const { return data_ + pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

bool Fail(std::string& error, const std::string& why) {
    error = why;
    return false;
}

// Number of data bytes of a channel message.
int DataBytes(std::uint8_t status) {
    std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Called with the 0xFF byte already consumed. The payload is taken whole before the type is looked
// at, so types not handled here are stepped over and the next event starts at the right byte.
bool ParseMeta(Reader& in, std::uint64_t tick, ParsedTracks& out, bool& endOfTrack, std::string& error) {
    std::uint8_t type;
    std::uint32_t length;
    std::vector<std::uint8_t> data;
    if (!in.Byte(type) || !in.Vlq(length) || !in.Bytes(length, data))
        return Fail(error, "damaged meta event");
    if (type == 0x51 && length == 3) {
        // The value is three bytes, high byte first: 07 A1 20 gives 500000.
        std::uint32_t micros = std::uint32_t(data[0]) << 16 | std::uint32_t(data[1]) << 8 | data[2];
        // Zero would later be a divisor when ParseMidiFile computes beats per minute.
        if (micros == 0)
            return Fail(error, "tempo of zero microseconds per quarter note");
        out.tempos.push_back({tick, micros});
    } else if (type == 0x58 && length >= 2) {
        // The second byte is the power of two of the denominator, so 06 03 means 6/8 and the limit
        // of 6 allows up to 64. A zero numerator would give a bar of no length, by which
        // BarStartAt divides.
        if (data[0] == 0 || data[1] > 6)
            return Fail(error, "invalid time signature");
        out.signatures.push_back({tick, data[0], 1 << data[1]});
    } else if (type == 0x2F) {
        endOfTrack = true;
    }
    return true;
}

// Reads one track chunk; `in` covers just that chunk. Times in the chunk are differences, summed
// in `tick`. A track without an end-of-track event ends with its chunk, and bytes after such an
// event are ignored.
bool ParseTrack(Reader& in, ParsedTracks& out, std::string& error) {
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    bool endOfTrack = false;
    while (!in.AtEnd() && !endOfTrack) {
        std::uint32_t delta;
        if (!in.Vlq(delta))
            return Fail(error, "damaged event time");
        tick += delta;
        std::uint8_t status;
        if (!in.PeekByte(status))
            return Fail(error, "track ends inside an event");
        // The status is peeked at so that a data byte stays in place when the previous channel
        // status is reused: in 90 3C 40 00 3E 40 the second event starts with 3E and is read as
        // another 90 message.
        if (status >= 0x80) {
            in.Skip(1);
        } else if (running != 0) {
            status = running;
        } else {
            return Fail(error, "data byte without a status");
        }
        if (status == 0xFF) {
            // Meta and system-exclusive events cancel the running status, so the event after them
            // has to bring its own.
            running = 0;
            if (!ParseMeta(in, tick, out, endOfTrack, error))
                return false;
        } else if (status == 0xF0 || status == 0xF7) {
            running = 0;
            std::uint32_t length;
            TrackItem item{tick, {}};
            // The file's length covers what follows the 0xF0, so that byte is put back by hand. An
            // 0xF7 packet is taken exactly as stored.
            if (status == 0xF0)
                item.bytes.push_back(0xF0);
            if (!in.Vlq(length) || !in.Bytes(length, item.bytes))
                return Fail(error, "damaged system-exclusive event");
            // An escaped packet is sent when it is one whole short message;
            // continuation packets of a split system-exclusive message are dropped.
            bool whole = status == 0xF0 || (!item.bytes.empty() && item.bytes.size() <= 3 && item.bytes[0] >= 0x80 &&
                                            item.bytes[0] != 0xF0);
            if (whole)
                out.messages.push_back(std::move(item));
        } else if (status >= 0xF0) {
            // What is left here is 0xF1 to 0xF6 and 0xF8 to 0xFE, which may occur in a track only
            // inside an 0xF7 packet.
            return Fail(error, "invalid status byte in a track");
        } else {
            running = status;
            TrackItem item{tick, {status}};
            for (int i = 0; i < DataBytes(status); ++i) {
                std::uint8_t b;
                if (!in.Byte(b))
                    return Fail(error, "track ends inside a message");
                if (b >= 0x80)
                    return Fail(error, "status byte where a data byte belongs");
                item.bytes.push_back(b);
            }
            out.messages.push_back(std::move(item));
        }
    }
    // The longest track sets the end, and time after the last message counts too.
    out.endTick = std::max(out.endTick, tick);
    return true;
}

// Seconds of a tick through the tempo changes (sorted by tick), or through
// the fixed rate of a time-code file.
class TickClock {
public:
    // A positive `ticksPerQuarter` selects tempo-based time, otherwise `ticksPerSecond` is used.
    // The changes must be sorted, as the unsigned tick difference would wrap if one went
    // backwards.
    TickClock(int ticksPerQuarter, double ticksPerSecond, std::vector<TempoChange> tempos)
        : ticksPerQuarter_(ticksPerQuarter), ticksPerSecond_(ticksPerSecond) {
        double seconds = 0.0;
        std::uint64_t tick = 0;
        std::uint32_t micros = 500000;
        segments_.push_back({0, 0.0, micros});
        for (const TempoChange& change : tempos) {
            // The stretch before a change runs at the old tempo: with 480 ticks per quarter, a
            // change at tick 960 after the default tempo falls at 960 * 500000 / 1e6 / 480 = 1
            // second.
            if (ticksPerQuarter_ > 0)
                seconds += double(change.tick - tick) * micros / 1e6 / ticksPerQuarter_;
            tick = change.tick;
            micros = change.microsPerQuarter;
            // Of several changes at one tick the last wins, and a change at tick 0 replaces the
            // default segment.
            if (segments_.back().tick == tick)
                segments_.back() = {tick, seconds, micros};
            else
                segments_.push_back({tick, seconds, micros});
        }
    }

    double Seconds(std::uint64_t tick) const {
        if (ticksPerQuarter_ <= 0)
            return double(tick) / ticksPerSecond_;
        auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                   [](std::uint64_t t, const Segment& s) { return t < s.tick; });
        // The first segment starts at tick 0, so upper_bound cannot return the beginning and
        // stepping back is valid.
        const Segment& s = *std::prev(it);
        return s.seconds + double(tick - s.tick) * s.micros / 1e6 / ticksPerQuarter_;
    }

private:
    struct Segment {
        std::uint64_t tick;
        double seconds;
        std::uint32_t micros;
    };
    int ticksPerQuarter_;
    double ticksPerSecond_;
    std::vector<Segment> segments_;
};

} // namespace

// ---------------------------------------------------------------- TempoMap

TempoMap::TempoMap() : tempo_{TempoPoint{}}, signatures_{TimeSignaturePoint{}} {}

// The points must come sorted by time. A default point is put in front when none starts at 0, so
// the list is never empty, which PointAt depends on.
void TempoMap::SetTempoPoints(std::vector<TempoPoint> points) {
    if (points.empty() || points.front().seconds > 0.0)
        points.insert(points.begin(), TempoPoint{});
    tempo_ = std::move(points);
}

void TempoMap::SetTimeSignatures(std::vector<TimeSignaturePoint> points) {
    if (points.empty() || points.front().quarters > 0.0)
        points.insert(points.begin(), TimeSignaturePoint{});
    signatures_ = std::move(points);
}

// Finds the last point at or before `seconds`; a time before the first point gets the first one.
const TempoPoint& TempoMap::PointAt(double seconds) const {
    auto it = std::upper_bound(tempo_.begin(), tempo_.end(), seconds,
                               [](double s, const TempoPoint& p) { return s < p.seconds; });
    return it == tempo_.begin() ? tempo_.front() : *std::prev(it);
}

double TempoMap::TempoAt(double seconds) const { return PointAt(seconds).bpm; }

// From a point at 1 s, 2 quarters and 240 bpm, the position at 1.5 s is 2 + 0.5 * 240 / 60 = 4.
double TempoMap::QuartersAt(double seconds) const {
    const TempoPoint& p = PointAt(seconds);
    return p.quarters + (seconds - p.seconds) * p.bpm / 60.0;
}

TimeSignaturePoint TempoMap::TimeSignatureAt(double quarters) const {
    auto it = std::upper_bound(signatures_.begin(), signatures_.end(), quarters,
                               [](double q, const TimeSignaturePoint& p) { return q < p.quarters; });
    return it == signatures_.begin() ? signatures_.front() : *std::prev(it);
}

double TempoMap::BarStartAt(double quarters) const {
    TimeSignaturePoint sig = TimeSignatureAt(quarters);
    // Bars are measured in quarter notes: 6/8 gives 6 * 4 / 8 = 3, so position 7.5 lies in the bar
    // that starts at 6.
    double barLength = sig.numerator * 4.0 / sig.denominator;
    // The small addition keeps a position that rounding left just below a bar line from being put
    // in the bar before.
    double bars = std::floor((quarters - sig.quarters) / barLength + 1e-9);
    return sig.quarters + bars * barLength;
}

// ---------------------------------------------------------------- reading

bool ParseMidiFile(const std::vector<std::uint8_t>& data, MidiFile& file, std::string& error) {
    // The result is cleared first and filled after the last check, so a failed parse leaves an
    // empty MidiFile.
    file = MidiFile{};
    Reader in(data.data(), data.size());
    std::vector<std::uint8_t> id;
    std::uint32_t headerLength, format, trackCount, division;
    if (!in.Bytes(4, id) || std::string(id.begin(), id.end()) != "MThd")
        return Fail(error, "not a Standard MIDI File (no MThd header)");
    if (!in.Be(headerLength, 4) || headerLength < 6 || !in.Be(format, 2) || !in.Be(trackCount, 2) ||
        !in.Be(division, 2) || !in.Skip(headerLength - 6))
        return Fail(error, "damaged MIDI file header");
    if (format > 1)
        return Fail(error, "MIDI file format " + std::to_string(format) + " is not supported (only 0 and 1)");
    int ticksPerQuarter = 0;
    double ticksPerSecond = 0.0;
    if (division & 0x8000) {
        // The high byte is the negated frame rate: 0xE728 gives 25 frames of 40 ticks, 1000 ticks
        // per second. A rate of 29 stands for 29.97.
        int fps = -static_cast<std::int8_t>(division >> 8);
        int perFrame = division & 0xFF;
        if (fps <= 0 || perFrame == 0)
            return Fail(error, "invalid time-code division");
        ticksPerSecond = (fps == 29 ? 29.97 : fps) * perFrame;
    } else {
        ticksPerQuarter = static_cast<int>(division);
        if (ticksPerQuarter == 0)
            return Fail(error, "zero ticks per quarter note");
    }

    ParsedTracks parsed;
    int tracksFound = 0;
    while (!in.AtEnd()) {
        std::vector<std::uint8_t> chunk;
        std::uint32_t length;
        if (!in.Bytes(4, chunk) || !in.Be(length, 4) || in.Left() < length)
            return Fail(error, "MIDI file is truncated");
        // The track gets a reader limited to its own chunk, so damage in it cannot run into the
        // next one; the outer reader moves on regardless.
        Reader chunkReader(in.Here(), length);
        in.Skip(length);
        if (std::string(chunk.begin(), chunk.end()) != "MTrk")
            continue; // chunks of unknown kinds are skipped, as the format asks
        std::string trackError;
        if (!ParseTrack(chunkReader, parsed, trackError))
            return Fail(error, "track " + std::to_string(tracksFound + 1) + ": " + trackError);
        ++tracksFound;
    }
    if (tracksFound == 0)
        return Fail(error, "MIDI file has no tracks");

    auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    // A stable sort keeps items of equal tick in track order, and within a track in file order.
    std::stable_sort(parsed.messages.begin(), parsed.messages.end(), byTick);
    std::stable_sort(parsed.tempos.begin(), parsed.tempos.end(), byTick);
    std::stable_sort(parsed.signatures.begin(), parsed.signatures.end(), byTick);

    TickClock clock(ticksPerQuarter, ticksPerSecond, parsed.tempos);
    std::vector<TempoPoint> points;
    // Each change's position in quarter notes follows from the changes before it.
    TempoMap partial;
    // The seconds come from TickClock, the quarters from a map of the points so far. That map is
    // set again after every change, so the next one is measured at the tempo in force before it.
    for (const TempoChange& change : parsed.tempos) {
        TempoPoint p;
        p.seconds = clock.Seconds(change.tick);
        p.quarters = partial.QuartersAt(p.seconds);
        p.bpm = 60e6 / change.microsPerQuarter;
        // The map keeps one point per moment, and the later change replaces the earlier.
        if (!points.empty() && points.back().seconds == p.seconds)
            points.pop_back();
        points.push_back(p);
        partial.SetTempoPoints(points);
    }
    file.tempo.SetTempoPoints(points);

    std::vector<TimeSignaturePoint> signatures;
    for (const SignatureChange& change : parsed.signatures) {
        TimeSignaturePoint s;
        // Going through seconds puts signatures on the same quarter scale as the finished tempo
        // map, also for time-code files, whose ticks have no fixed length in quarters.
        s.quarters = file.tempo.QuartersAt(clock.Seconds(change.tick));
        s.numerator = change.numerator;
        s.denominator = change.denominator;
        if (!signatures.empty() && signatures.back().quarters == s.quarters)
            signatures.pop_back();
        signatures.push_back(s);
    }
    file.tempo.SetTimeSignatures(signatures);

    for (TrackItem& item : parsed.messages)
        file.events.push_back({clock.Seconds(item.tick), std::move(item.bytes)});
    file.format = static_cast<int>(format);
    file.tracks = tracksFound;
    file.lengthSeconds = clock.Seconds(parsed.endTick);
    return true;
}

bool ReadMidiFile(const std::string& path, MidiFile& file, std::string& error) {
    std::vector<std::uint8_t> data;
    std::string why;
    if (!ReadInputFile(path, data, why))
        return Fail(error, "cannot open MIDI file " + path + ": " + why);
    if (!ParseMidiFile(data, file, error)) {
        // ParseMidiFile does not know the path, so it is added here.
        error = path + ": " + error;
        return false;
    }
    return true;
}
