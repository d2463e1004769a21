/*
 * Runs a program as a child whose stdout and stderr go to files in a scratch folder, reads both
 * files back once the child has ended, and picks "key: value" lines out of what it printed. The
 * folder lasts only as long as the run, so the captured text is copied into the result before the
 * folder goes. A separate path builds a packed library from mapped library bytes, the scrambled
 * project and a trailer, written in that order. One file reader serves both paths and answers a
 * failure with an empty string.
 */
#include "tests/tools/tool_runner.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win/resources.h"

extern char** environ;

namespace {

// One read of the whole file: the plug-in libraries read here are large, and
// a growing string stream copied them several times over.
std::string Slurp(const std::string& path) {
    // Opening at the end makes tellg give the file's size; the position must go back to 0 before
    // the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return {};
    return bytes;
}

} // namespace

bool PackWithoutCheck(const std::string& projectPath, const std::string& libraryPath, const std::string& out) {
    const std::string library = Slurp(libraryPath);
    std::string project = Slurp(projectPath);
    // Slurp gives "" for an unreadable file and for an empty one, so both are refused here.
    if (library.empty() || project.empty())
        return false;
    // Mapped as wbpack maps it, when the library is one a loader takes.
    std::vector<std::uint8_t> bytes(library.begin(), library.end());
    // The size covers everything that follows the library in the output: project bytes plus
    // trailer.
    MapAppendedResource(bytes, project.size() + kResourceTrailerSize);
    const std::string code(bytes.begin(), bytes.end());
    ScrambleResource(reinterpret_cast<std::uint8_t*>(project.data()), project.size());
    const std::vector<std::uint8_t> trailer =
        MakeResourceTrailer(kProjectResourceType, kProjectResourceId, project.size());
    std::ofstream file(out, std::ios::binary);
    file << code << project;
    file.write(reinterpret_cast<const char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
    return file.good();
}

std::vector<std::string> ToolRun::Values(const std::string& key) const {
    std::vector<std::string> values;
    std::istringstream lines(out);
    std::string line;
    // The colon and space are part of the match, so key "name" does not take a line "names: x".
    const std::string prefix = key + ": ";
    while (std::getline(lines, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            values.push_back(line.substr(prefix.size()));
    return values;
}

std::string ToolRun::Value(const std::string& key) const {
    std::vector<std::string> values = Values(key);
    return values.empty() ? std::string() : values.front();
}

ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment, std::chrono::seconds limit) {
    ScratchFolder scratch;
    const std::string outPath = scratch.Path("stdout"), errPath = scratch.Path("stderr");

    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of args, so args must not change until the spawn is
    // done.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // Splits at the first '=' only: "A=b=c" gives A the value "b=c".
        std::size_t eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : environment)
        env[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env)
        envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Files, unlike pipes, never fill up, so a child that prints a lot cannot block while the
    // parent only waits.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        pid_t waited = 0;
        // With no limit this is skipped, waited stays 0 and the blocking wait below does the work.
        if (limit > std::chrono::seconds::zero()) {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while ((waited = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (waited == 0) {
                kill(pid, SIGKILL);
                run.timedOut = true;
            }
        }
        // Also reaps a child just killed, which would otherwise stay a zombie; death by signal
        // leaves run.status at -1.
        if (waited == 0)
            waited = waitpid(pid, &status, 0);
        if (waited == pid && WIFEXITED(status))
            run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = Slurp(outPath);
    run.err = Slurp(errPath);
    return run;
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "wbtools-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}
