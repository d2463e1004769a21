// "System Command2": when its trigger is released, asks the desktop to apply a
// verb ("open", "print", "edit" ...) to a file.
//
// On Linux the request never goes through a shell: the file name is passed as
// one argument, unsplit and uninterpreted, to a program started without a
// shell (an executable file itself for the default and "open" verbs, else the
// desktop's opener, or the print spooler for "print").
//
// [gui]
#pragma once

#include <string>
#include <vector>

#include "core/cug.h"
#include "gui_bindings/ui_module_base.h"
#include "gui_bindings/variable.h"

// The program and arguments that apply the verb to the file (empty when the
// file name is empty).
std::vector<std::string> ShellVerbArguments(const CString& verb, const CString& file);
// Starts them without waiting; the process id, or -1 when nothing started.
// [gui]
int ShellExecuteVerb(const CString& verb, const CString& file);

class ui_system_command : public CUG {
    DECLARE_SERIAL(ui_system_command)
public:
    static constexpr const char16_t* kVerbs = u",edit,explore,find,open,print,properties";

    ui_system_command();
    explicit ui_system_command(Module_Info* type);
    ~ui_system_command() override { ForgetLentGuiMembers(*this); }
    void GetGuiVariable(int32_t index, Plug_decorator_sdk2* decorator) override;
    void OnVariableChanged(generic_feature* variable) override;
    // The file name completed as the application completes module file names.
    CString ResolveFile(const CString& name);
    // Hands the request on (ShellExecuteVerb); the result is not examined.
    virtual void RunShellVerb(const CString& verb, const CString& file);

    variable_addin<bool> trigger{this};                        // 0 "Trigger"
    variable_addin<short, MetaData_enum> command{this};        // 1 "Command"
    variable_addin<CString, MetaData_filename> filename{this}; // 2 "Filename"
};
