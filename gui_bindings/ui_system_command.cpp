/*
 * Starts a program or opens or prints a file when the module's trigger value falls to false. The
 * file name is first resolved to a path, the chosen command gives the verb, and the two become an
 * argument list that StartProcess runs. Command and file name are read at that moment, so changing
 * them starts nothing.
 */
#include "gui_bindings/ui_system_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/plugin_folder.h"
#include "types/conversions.h"
#include "core/cug_programs.h"
#include "core/cwirebloomdocbase.h"
#include "types/enum_list.h"
#include "core/plug_decorators.h"
#include "platform/win/process.h"

IMPLEMENT_SERIAL(ui_system_command, CUG, 1)

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

// An empty path gives no arguments. An executable regular file is itself the command for an empty
// verb or "open", and "print" goes to lp, where "--" keeps a path with a leading dash from being
// read as an option. Other cases, unknown verbs included, go to xdg-open.
std::vector<std::string> ShellVerbArguments(const CString& verb, const CString& file) {
    std::string path = file.ToUtf8();
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    if (path.empty())
        return {};
    const std::string action = verb.ToUtf8();
    if ((action.empty() || action == "open") && IsExecutableFile(path))
        return {path};
    if (action == "print")
        return {"lp", "--", path};
    return {"xdg-open", path};
}

int ShellExecuteVerb(const CString& verb, const CString& file) {
    const std::vector<std::string> arguments = ShellVerbArguments(verb, file);
    if (arguments.empty())
        return -1;
    // A program given with a path runs in its own folder, so /opt/x/run starts in /opt/x; lp and
    // xdg-open have no slash and use the current one.
    const std::string folder = arguments[0].find('/') != std::string::npos ? FolderOf(arguments[0]) : std::string(".");
    return StartProcess(arguments, folder);
}

ui_system_command::ui_system_command() { command.SetEnumList(kVerbs); }

ui_system_command::ui_system_command(Module_Info* type) : CUG(type) { command.SetEnumList(kVerbs); }

void ui_system_command::GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) {
    switch (index) {
    case 0: decorator->SetGuiVariable(&trigger); break;
    case 1: decorator->SetGuiVariable(&command); break;
    case 2: decorator->SetGuiVariable(&filename); break;
    default: break;
    }
}

CString ui_system_command::ResolveFile(const CString& name) {
    if (auto* host = dynamic_cast<ProgramFileHost*>(GetDocument()))
        return host->ResolveFilePath(name, CString());
    // A name without an extension is passed on unchanged, not placed in the data folder.
    if (GetFileExtension(name).IsEmpty())
        return name;
    const std::u16string& text = name.Str();
    // A colon anywhere counts as absolute, which covers drive letters.
    const bool absolute =
        !text.empty() && (text[0] == u'/' || text[0] == u'\\' || text.find(u':') != std::u16string::npos);
    return absolute ? name : GetPluginDataFolder() + name;
}

void ui_system_command::RunShellVerb(const CString& verb, const CString& file) { ShellExecuteVerb(verb, file); }

void ui_system_command::OnVariableChanged(generic_feature* variable) {
    if (variable != &trigger) {
        CUG::OnFeatureChanged(variable);
        return;
    }
    if (trigger.Get())
        return;
    const CString file = ResolveFile(filename.Get());
    const CString verb = EnumTextFromValue(command.GetEnumList(), command.Get());
    RunShellVerb(verb, file);
}
