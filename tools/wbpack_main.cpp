// wbpack PROJECT.wb1 PLUGIN.so -o OUT.so: makes a plug-in out of a project.
// OUT.so is a copy of the plug-in library that carries the project, scrambled,
// as its resource "WB1" 165 (platform/win/resources.h). A resource the plug-in
// library already carried is replaced. The copy keeps the library's file mode.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/dynamic_library.h"
#include "platform/win/resources.h"

namespace {

const char* const kUsage = "usage: wbpack PROJECT.wb1 PLUGIN.so -o OUT.so\n";

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t limit,
              std::string& error)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    char chunk[65536];
    while (bytes.size() < limit && stream) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, limit - bytes.size()));
        stream.read(chunk, static_cast<std::streamsize>(want));
        bytes.insert(bytes.end(), chunk, chunk + stream.gcount());
    }
    if (stream.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool WriteAll(std::FILE* f, const std::vector<std::uint8_t>& bytes)
{
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

// Writes the packed library next to `out` and renames it into place, so that
// a failure leaves no half-written plug-in behind.
bool WritePacked(const std::string& out, const std::vector<std::uint8_t>& code,
                 const std::vector<std::uint8_t>& payload, mode_t mode, std::string& error)
{
    std::string temporary = out + ".tmp" + std::to_string(::getpid());
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::uint8_t> trailer =
        MakeResourceTrailer(kProjectResourceType, kProjectResourceId, payload.size());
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

int Pack(const std::string& projectPath, const std::string& pluginPath, const std::string& outPath)
{
    std::string error;
    if (std::string why = DescribeUnloadableLibrary(pluginPath); !why.empty()) {
        std::fprintf(stderr, "wbpack: %s: %s\n", pluginPath.c_str(), why.c_str());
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
    std::optional<std::uint64_t> codeSize = LibraryCodeSize(pluginPath);
    struct stat info {};
    std::vector<std::uint8_t> code;
    if (!codeSize || ::stat(pluginPath.c_str(), &info) != 0 ||
        !ReadFile(pluginPath, code, *codeSize, error) || code.size() != *codeSize) {
        std::fprintf(stderr, "wbpack: cannot read %s\n", pluginPath.c_str());
        return 1;
    }
    ScrambleResource(project.data(), project.size());
    if (!WritePacked(outPath, code, project, info.st_mode, error)) {
        std::fprintf(stderr, "wbpack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> positional;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-o" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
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
