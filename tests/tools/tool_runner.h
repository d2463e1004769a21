// Runs a command-line tool in a child process and captures what it prints.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

struct ToolRun {
    int status = -1;       // exit status, or -1 when the tool did not exit normally
    bool timedOut = false; // killed at the time limit
    std::string out;
    std::string err;

    // The value of the first "key: value" line with this key, or "" when absent.
    std::string Value(const std::string& key) const;
    // The values of every line with this key.
    std::vector<std::string> Values(const std::string& key) const;
};

// `environment` entries replace or add to the tests' own environment. A tool
// still running after `limit` (when given) is killed: a test of a tool that
// must not wait fails instead of hanging.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment = {},
                std::chrono::seconds limit = std::chrono::seconds::zero());

// Writes `out`: the library with the project file appended as wbpack appends
// it, without the check wbpack makes first (a packed file made by other means
// or damaged after packing). False when a file cannot be read or written.
bool PackWithoutCheck(const std::string& projectPath, const std::string& library, const std::string& out);

// A scratch folder for one test, removed with its contents at destruction.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
