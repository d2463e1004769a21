#pragma once
// Standard MIDI Files (format 0 and 1) for the command-line host: every track
// merged into one list of messages in seconds, with the file's tempo map and
// time signatures so that the host can report musical time. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

// One message to send: a channel message (1 to 3 bytes) or a whole
// system-exclusive message starting with 0xF0.
struct MidiFileEvent {
    double seconds = 0.0;
    std::vector<std::uint8_t> bytes;
};

// From `seconds` on, `bpm` quarter notes per minute; `quarters` is the
// position in quarter notes at that time.
struct TempoPoint {
    double seconds = 0.0;
    double quarters = 0.0;
    double bpm = 120.0;
};

// From `quarters` on, bars of numerator/denominator.
struct TimeSignaturePoint {
    double quarters = 0.0;
    int numerator = 4;
    int denominator = 4;
};

// Musical time for a position in seconds: tempo 120 and 4/4 until the file says otherwise.
class TempoMap {
public:
    TempoMap();
    void SetTempoPoints(std::vector<TempoPoint> points);
    void SetTimeSignatures(std::vector<TimeSignaturePoint> points);

    double TempoAt(double seconds) const;
    double QuartersAt(double seconds) const;
    // The position in quarter notes of the bar that holds `quarters`.
    double BarStartAt(double quarters) const;
    TimeSignaturePoint TimeSignatureAt(double quarters) const;

private:
    const TempoPoint& PointAt(double seconds) const;

    std::vector<TempoPoint> tempo_;              // sorted, first at 0
    std::vector<TimeSignaturePoint> signatures_; // sorted, first at 0
};

struct MidiFile {
    int format = 0;
    int tracks = 0;
    std::vector<MidiFileEvent> events; // in time order; equal times keep file order
    TempoMap tempo;
    double lengthSeconds = 0.0; // the last event or end of track
};

// Parses a whole file held in memory. false with a reason in `error` when the
// data is not a Standard MIDI File of format 0 or 1, or is damaged.
bool ParseMidiFile(const std::vector<std::uint8_t>& data, MidiFile& file, std::string& error);

// Reads and parses the file at `path`.
bool ReadMidiFile(const std::string& path, MidiFile& file, std::string& error);
