#pragma once
// Files that outside input names: the players' and recorders' files, which a
// project (a file users download and share) stores by name. Where a stored
// name points, and opening it without ever waiting and without writing where
// the name must not reach.
//
// Paths are UTF-8; stored names may use '\' as separator.

#include <cstddef>
#include <cstdint>
#include <string>

class CFile;

// Why a named file was not opened.
enum class NamedFileRefusal : std::uint8_t {
    none,
    missing,      // nothing of that name, or it cannot be opened
    folder,       // the name is a folder
    notRegular,   // a FIFO, a device, a socket, or a file of the kernel's process or system file systems
    link,         // a recording would be written through a link
    leavesFolder, // a relative name that climbs out of the data folder
    foreignDrive, // a name with a drive letter, which this system does not have
    notRecording, // a recording would replace a file that is not one
    secondName,   // a recording would be written into a file that has another name too (a hard link)
    inUse,        // another recording, in this process or another, is writing the file
    // The system would not open it for reading, and said why:
    notFound, // no such file (a name never there, a deleted file, a dangling link)
    linkLoop, // a loop of symbolic links
    denied,   // no permission to read it
};

// The words that follow the file's name in a message ("is a folder", the
// system's words for why it would not open the file); empty for none and
// missing, whose messages are the modules' own.
const char16_t* NamedFileRefusalText(NamedFileRefusal refusal);

// A stored name placed on disk.
struct PlacedName {
    // The data folder, ending with '/', when the name is relative; else empty.
    std::string folder;
    // Relative: the name's parts below the folder, joined by '/', with "."
    // and ".." resolved. Absolute: the whole path, with '/' separators.
    std::string below;
    NamedFileRefusal refusal = NamedFileRefusal::none;

    std::string Path() const { return folder + below; }
};

// [any] Where a stored name points. '\' and '/' are alike. A name that begins
// with a separator is absolute and stays as it is. A name with a drive letter
// ("C:\...", "C:x") is a Windows path: refused as foreignDrive. Any other name
// lies below `dataFolder`: its "." and ".." parts are resolved by name, and a
// name that climbs above the folder is refused (leavesFolder), as is one that
// names the folder itself (folder). Touches no disk.
PlacedName PlaceStoredName(const std::string& dataFolder, const std::string& name);

// [not audio] What a path is on disk, followed through its links: `folder`
// for a folder, `linkLoop` for a loop of symbolic links, `none` for anything
// else (a file, nothing at all).
NamedFileRefusal LookAtNamedPath(const std::string& path);

// [not audio] Opens a named file for reading: only a regular file, and never
// waiting. The name is looked at before anything is opened, and the file is
// opened without blocking and looked at again: a FIFO, a device, a socket, a
// folder or a file of the kernel's process or system file systems (which
// call themselves regular) is refused and never read. The descriptor
// (close-on-exec, blocking again), or -1 and the refusal.
int OpenNamedFileForReading(const std::string& path, NamedFileRefusal& refusal);

// [not audio] OpenNamedFileForReading for a file that a user names
// directly (on a command line, as a library's path): the descriptor, or -1
// with the reason in the system's words in `why` ("No such file or
// directory", "Is a directory", "Permission denied"; "Not a regular file (a
// FIFO)" and the like for what the system would open but never finish
// reading).
int OpenFileForReading(const std::string& path, std::string& why);

// [not audio] OpenNamedFileForReading, attached to `file` (a CFile or a
// CStdioFile) with the path as its name. False (and the file closed) when
// it is refused.
bool OpenNamedFileForReading(CFile& file, const std::string& path, NamedFileRefusal& refusal);

// Whether a file that already exists may be replaced by a recording: its
// first bytes (up to kRecordingHeadBytes, fewer when the file is shorter)
// and its size.
using RecordingCheck = bool (*)(const unsigned char* head, std::size_t length, std::uint64_t size);
inline constexpr std::size_t kRecordingHeadBytes = 64;

// Why a recording's file was not opened: the refusal, and for a file the
// system would not open, create or empty (missing) the system's error
// number, 0 when it gave none.
struct RecordingRefusal {
    NamedFileRefusal refusal = NamedFileRefusal::none;
    int error = 0;
};

// [not audio] Opens a recording's file for reading and writing, created when
// missing (mode 0666 less the umask). An existing file must be a regular
// file with no other name (a hard link would write the recording into a file
// elsewhere) that `isRecording` accepts; it is then emptied. No link is
// followed: not the file itself, and for a relative name no folder below the
// data folder either (the data folder's own path is the user's). A name whose
// folders do not exist is missing.
//
// The file is this recording's alone: before anything is emptied the open
// takes a write lock on the whole file (an open file description lock, which
// other processes' locks of the same kind and of the record-lock kind see),
// and a file that another recording holds is refused (inUse). The lock
// belongs to the open file, not to a thread: it holds for whichever thread
// writes through the descriptor, and ends when the descriptor is closed. A
// file system that keeps no locks records without one.
//
// The descriptor (close-on-exec), or -1 and the refusal.
int OpenNamedFileForRecording(const PlacedName& place, RecordingCheck isRecording, RecordingRefusal& why);
// The same, attached to `file` for writing.
bool OpenNamedFileForRecording(CFile& file, const PlacedName& place, RecordingCheck isRecording, RecordingRefusal& why);

// Test seam: a function that the opens above call between their look at a
// name and its open, with the path about to be opened (a folder of a
// recording's name as well as the file), so that a test can change what the
// name is in that moment, as another program could. Null (the plug-in's
// state) calls nothing.
using NamedFileOpenSeam = void (*)(const std::string& path);
// [not audio] Sets the seam; answers the one it replaces.
NamedFileOpenSeam SetNamedFileOpenSeam(NamedFileOpenSeam seam);
