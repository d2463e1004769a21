// wbpack PROJECT.wb1 PLUGIN.so -o OUT.so: makes a plug-in out of a project.
// The project is first loaded in this process by the plug-in's own code, as a
// host's instance will load it; a project that does not load is refused with
// the loader's message and nothing is written. OUT.so is a copy of the plug-in
// library that carries the project, scrambled, as its resource "WB1" 165
// (platform/win/resources.h). A resource the plug-in library already carried
// is replaced. The copy keeps the library's file mode. A plug-in library that
// is not whole, and an output that is the project or the library itself, are
// refused before anything is read or written.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/classlib/cstring.h"
#include "platform/win/dynamic_library.h"
#include "platform/win/message_box.h"
#include "platform/win/resources.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/vst_entry.h"
#include "shell/wb_vst.h"
#include "tools/input_file.h"
#include "tools/vst_host.h"

namespace {

const char* const kUsage = "usage: wbpack PROJECT.wb1 PLUGIN.so -o OUT.so\n";

const char* const kHelp =
    "usage: wbpack PROJECT.wb1 PLUGIN.so -o OUT.so\n"
    "Makes a VST 2 plug-in out of a Wirebloom project.\n"
    "  PROJECT.wb1  the project file, as the Wirebloom editor saves it (wbdemo writes\n"
    "               the demo synth's)\n"
    "  PLUGIN.so    the plug-in library to copy: wirebloom.so (build/release/shell/\n"
    "               after ./scripts/demo), or a packed plug-in, whose project is replaced\n"
    "  -o OUT.so    the plug-in to write\n"
    "The project is loaded first, by the plug-in's own loader; a project that does not\n"
    "load is refused with the loader's message and exit status 1, and nothing is written;\n"
    "so is a PLUGIN.so that is not a whole library (a copy cut short), and an OUT.so that\n"
    "is PROJECT.wb1 or PLUGIN.so itself. A PROJECT.wb1 or PLUGIN.so that is not a regular\n"
    "file that can be read (a folder, a FIFO) is refused at once with the system's reason.\n"
    "OUT.so is a copy of PLUGIN.so that carries the project; wbpack then prints what a\n"
    "host will see, as wbhost --info does: name, unique-id, parameters and programs.\n"
    "Copy OUT.so to ~/.vst, or to a folder on VST_PATH or LXVST_PATH, for hosts to find it.\n"
    "Exit status: 0 packed, 1 refused or failed, 2 wrong arguments.\n";

// The file's first `limit` bytes (all of it when shorter); false with the
// reason in `error`.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t limit, std::string& error) {
    std::string why;
    if (ReadInputFile(path, bytes, why, limit))
        return true;
    error = "cannot open " + path + ": " + why;
    return false;
}

bool WriteAll(std::FILE* f, const std::vector<std::uint8_t>& bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

// Writes the packed library next to `out` and renames it into place, so that
// a failure leaves no half-written plug-in behind.
bool WritePacked(const std::string& out, const std::vector<std::uint8_t>& code,
                 const std::vector<std::uint8_t>& payload, mode_t mode, std::string& error) {
    std::string temporary = out + ".tmp" + std::to_string(::getpid());
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::uint8_t> trailer = MakeResourceTrailer(kProjectResourceType, kProjectResourceId, payload.size());
    bool ok = WriteAll(f, code) && WriteAll(f, payload) && WriteAll(f, trailer);
    ok = std::fclose(f) == 0 && ok;
    ok = ok && ::chmod(temporary.c_str(), mode & 07777) == 0;
    if (ok && std::rename(temporary.c_str(), out.c_str()) != 0)
        ok = false;
    if (!ok) {
        error = "cannot write " + out + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
    }
    return ok;
}

// Why the file cannot be a project archive at all, or "" when it may be one.
// An archive begins with its document version, a little-endian int32 far
// below 2^24 for every version there is, so its fourth byte is zero.
std::string WhyNotAProjectArchive(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() >= 4 && bytes[3] == 0)
        return {};
    const std::size_t head = std::min<std::size_t>(bytes.size(), 512);
    const bool text = std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head),
                                  [](std::uint8_t b) { return b >= 0x20 || b == '\t' || b == '\n' || b == '\r'; });
    if (text)
        return "it is a text file";
    return bytes.size() < 4 ? "it is too short to hold a project's version number"
                            : "it does not begin with a project's version number";
}

// Why `out` may not be written: it is the project or the plug-in library
// itself, under another name or through a link (the same device and inode),
// or, when `out` does not exist yet, the path one of them resolves to. ""
// when it may be written.
std::string WhyNotAnOutput(const std::string& out, const std::string& projectPath, const std::string& pluginPath) {
    struct stat outInfo {};
    const bool exists = ::stat(out.c_str(), &outInfo) == 0;
    std::error_code outError;
    const std::filesystem::path resolvedOut = std::filesystem::weakly_canonical(out, outError);
    const struct {
        const std::string& path;
        const char* what;
    } inputs[] = {{projectPath, "the project"}, {pluginPath, "the plug-in library being copied"}};
    for (const auto& input : inputs) {
        struct stat info {};
        if (::stat(input.path.c_str(), &info) != 0)
            continue;
        bool same = false;
        if (exists) {
            same = info.st_dev == outInfo.st_dev && info.st_ino == outInfo.st_ino;
        } else if (!outError) {
            std::error_code ec;
            const std::filesystem::path resolved = std::filesystem::canonical(input.path, ec);
            same = !ec && resolved == resolvedOut;
        }
        if (same)
            return "the output " + out + " is " + input.what + " (" + input.path + ") itself; name another output";
    }
    return {};
}

// Whether a message box is a hosted plug-in's load error: the library was
// not found, refused by the system's loader, or is no plug-in.
bool IsHostedPluginLoadError(std::u16string_view text) {
    return text.starts_with(u"Can't load VST Plugin") || text.starts_with(u"Can't open VST Plugin");
}

// What the project showed while it loaded.
struct ProjectCheck {
    PluginInfo info;
    bool hostedPluginMissing = false; // a plug-in it hosts did not load
};

// Loads the project as an instance of the plug-in does when a host creates
// it, in this process, with the project's bytes in place of the library's
// resource. The loader's own messages go to standard error.
bool CheckProject(const std::string& projectPath, const std::vector<std::uint8_t>& project, const std::string& outPath,
                  ProjectCheck& check) {
    const CString source = CString::FromUtf8(std::filesystem::path(projectPath).filename().string());
    WbVstOptions options;
    std::error_code ec;
    options.libraryPath = std::filesystem::absolute(outPath, ec).lexically_normal().string();
    options.loader = [&](CWirebloomDocVST& document, const std::string&) {
        return document.LoadProjectBytes(project.data(), project.size(), source);
    };
    // The boxes still go to standard error; the echo only notes what they say.
    std::atomic<bool> hostedPluginMissing{false};
    SetMessageBoxEcho([&](std::u16string_view, std::u16string_view text, std::uint32_t) {
        if (IsHostedPluginLoadError(text))
            hostedPluginMissing = true;
    });
    VstHost host;
    std::string error;
    const auto entry = [&](audioMasterCallback callback) { return CreateWirebloomEffect(callback, &options); };
    const bool opened = host.Open(entry, outPath, 44100.0, 512, error);
    SetMessageBoxEcho({});
    if (!opened) {
        std::fprintf(stderr, "wbpack: %s does not load as a plug-in; nothing written\n", projectPath.c_str());
        return false;
    }
    check.info = host.Info();
    check.hostedPluginMissing = hostedPluginMissing;
    return true;
}

// Said after packing a project whose hosted plug-in did not load here.
std::string HostedPluginNote(const std::string& outPath) {
    const std::filesystem::path out(outPath);
    const std::string dataFolder = (out.parent_path() / out.stem()).string() + "/";
    return "wbpack: " + outPath +
           " was written, but a plug-in that the project hosts did not load here (the message above): wherever "
           "that library is missing, " +
           outPath +
           " shows the same load error, on its panel and in a message. Put the library into one of the folders "
           "listed there (for the packed plug-in, its data folder is the folder beside it named after it, here " +
           dataFolder + ").\n";
}

int Pack(const std::string& projectPath, const std::string& pluginPath, const std::string& outPath) {
    std::string error;
    if (std::string why = DescribeUnloadableLibrary(pluginPath); !why.empty()) {
        std::fprintf(stderr, "wbpack: %s: %s\n", pluginPath.c_str(), why.c_str());
        return 1;
    }
    // A copy of a library cut short would be packed as it is, and a host
    // that loads it dies inside its loader.
    if (std::string why = DescribeIncompleteLibrary(pluginPath); !why.empty()) {
        std::fprintf(stderr, "wbpack: %s is not a whole plug-in library: %s; nothing written\n", pluginPath.c_str(),
                     why.c_str());
        return 1;
    }
    if (std::string why = WhyNotAnOutput(outPath, projectPath, pluginPath); !why.empty()) {
        std::fprintf(stderr, "wbpack: %s; nothing written\n", why.c_str());
        return 1;
    }
    std::vector<std::uint8_t> project;
    if (!ReadFile(projectPath, project, UINT64_MAX, error)) {
        std::fprintf(stderr, "wbpack: %s\n", error.c_str());
        return 1;
    }
    if (project.empty()) {
        std::fprintf(stderr, "wbpack: %s is empty\n", projectPath.c_str());
        return 1;
    }
    // The only message for such a file: the loader would take its first
    // bytes for a version number and call it the work of a newer version.
    if (std::string why = WhyNotAProjectArchive(project); !why.empty()) {
        std::fprintf(stderr, "wbpack: %s is not a Wirebloom project file (.wb1): %s; nothing written\n",
                     projectPath.c_str(), why.c_str());
        return 1;
    }
    ProjectCheck checked;
    if (!CheckProject(projectPath, project, outPath, checked))
        return 1;
    const PluginInfo& packed = checked.info;
    std::optional<std::uint64_t> codeSize = LibraryCodeSize(pluginPath);
    struct stat info {};
    std::vector<std::uint8_t> code;
    if (!codeSize || ::stat(pluginPath.c_str(), &info) != 0 || !ReadFile(pluginPath, code, *codeSize, error) ||
        code.size() != *codeSize) {
        std::fprintf(stderr, "wbpack: cannot read %s\n", pluginPath.c_str());
        return 1;
    }
    if (std::string why = MapAppendedResource(code, project.size() + kResourceTrailerSize); !why.empty()) {
        std::fprintf(stderr, "wbpack: %s cannot carry a project: %s; nothing written\n", pluginPath.c_str(),
                     why.c_str());
        return 1;
    }
    ScrambleResource(project.data(), project.size());
    if (!WritePacked(outPath, code, project, info.st_mode, error)) {
        std::fprintf(stderr, "wbpack: %s\n", error.c_str());
        return 1;
    }
    std::printf("name: %s\nunique-id: %s\nparameters: %d\nprograms: %d\n", packed.name.c_str(),
                FormatUniqueId(packed.uniqueId).c_str(), packed.parameters, packed.programs);
    if (checked.hostedPluginMissing)
        std::fputs(HostedPluginNote(outPath).c_str(), stderr);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-o" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "wbpack: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else {
            positional.emplace_back(arg);
        }
    }
    if (positional.size() != 2 || out.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        return Pack(positional[0], positional[1], out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wbpack: %s\n", e.what());
        return 1;
    }
}
