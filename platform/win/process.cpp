/*
 * Turns a command line into arguments, starts the program they name as a child, and later asks
 * whether it has ended. The caller passes the split arguments to StartProcess and keeps the
 * returned id, which is the only state between calls. ProcessHasEnded must then be polled until it
 * answers true, since that call is what collects the child.
 */
#include "platform/win/process.h"
#include "platform/threads/thread_role.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    size_t i = 0;
    const size_t n = line.size();
    while (true) {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        std::string argument;
        bool quoted = false;
        // An unclosed quote runs to the end of the line, and a bare "" still yields an empty
        // argument.
        while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                size_t backslashes = 0;
                while (i < n && line[i] == '\\') {
                    ++backslashes;
                    ++i;
                }
                // Three backslashes and a quote give one backslash and a literal quote. After an
                // even count the quote is left in place, so the next turn toggles grouping.
                if (i < n && line[i] == '"') {
                    argument.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(backslashes, '\\');
                }
            } else if (line[i] == '"') {
                quoted = !quoted;
                ++i;
            } else {
                argument += line[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

namespace {
// The regular-file test matters because a folder can pass the X_OK check too.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}
} // namespace

int StartProcess(const std::vector<std::string>& arguments, const std::string& folder) {
    WB_NOT_AUDIO_THREAD();
    if (arguments.empty() || arguments[0].empty())
        return -1;
    std::string program = arguments[0];
    std::replace(program.begin(), program.end(), '\\', '/');
    bool searchPath = false;
    if (program.find('/') == std::string::npos) {
        const std::string local = JoinFolder(folder, program);
        if (!folder.empty() && IsExecutableFile(local))
            program = local;
        else
            searchPath = true;
    } else if (program[0] != '/' && !folder.empty()) {
        // With folder "/data", "bin\tool" becomes "/data/bin/tool".
        program = JoinFolder(folder, program);
    }

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // The pointers borrow from `arguments`. The program sees its name as the caller wrote it,
    // backslashes included.
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    bool ready = true;
    if (!folder.empty())
        ready = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0;
    // Descriptors the host opened without close-on-exec stay out of the child.
    if (ready)
        ready = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    pid_t pid = -1;
    int result = -1;
    if (ready) {
        // The spawn calls return an error number instead of setting errno, so any nonzero result
        // means failure.
        result = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                            : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return -1;
    return static_cast<int>(pid);
}

bool ProcessHasEnded(int processId) {
    WB_NOT_AUDIO_THREAD();
    // StartProcess's -1 counts as ended. Passed on, 0 or -1 would make waitpid collect some other
    // child.
    if (processId <= 0)
        return true;
    int status = 0;
    const pid_t r = ::waitpid(static_cast<pid_t>(processId), &status, WNOHANG);
    // ECHILD: someone else in the host process collected it already.
    return r == static_cast<pid_t>(processId) || (r < 0 && errno != EINTR);
}
