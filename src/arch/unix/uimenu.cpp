// What every desktop menu unit shares: the group separator, the settings behind the
// check and radio items, number and text dialogs, and the shell runner.
#include "arch/unix/uimenu.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <vector>

#include "lib.h"
#include "resources.h"
#include "vsync.h"

// Holds the list that links menu callbacks to settings, and the helpers the menu units call to
// change a setting, ask for text or a number and run a shell command. Bindings are added while
// static objects are constructed and looked up later by callback. The dialogs work on a text
// buffer, and uilib_input_number passes its text on to uilib_parse_number.
ui_menu_entry_t ui_menu_separator[] = {
    UI_MENU_SEPARATOR_ROW,
    UI_MENU_END,
};

namespace {

// The list is created on first use, because registrars in other source files may run before this
// file's own static objects exist.
std::vector<uimenu_binding_t> &bindings() {
    static std::vector<uimenu_binding_t> list;
    return list;
}

// The host shell; the exit status of the command, not the wait status.
int host_shell(const char *command) {
    int status = system(command);
    if (status == -1) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // A command ended by a signal has no exit status and counts as -1.
    return -1;
}

uilib_shell_runner_t shell_runner = host_shell;

} // namespace

void uimenu_binding_add(ui_callback_t callback, const char *setting, uimenu_kind_t kind) {
    bindings().push_back({callback, setting, kind});
}

// Gives the first match if a callback was added twice. The pointer is good only until the next
// uimenu_binding_add, which may move the list.
const uimenu_binding_t *uimenu_binding_find(ui_callback_t callback) {
    for (const auto &b : bindings()) {
        if (b.callback == callback) {
            return &b;
        }
    }
    return nullptr;
}

// Also returns -1 when the value is already set, so -1 does not always mean failure.
int uimenu_set_if_different(const char *setting, int value) {
    int current = 0;
    if (resources_get_value(setting, &current) < 0 || current == value) {
        return -1;
    }
    if (resources_set_value(setting, value) < 0) {
        return -1;
    }
    ui_update_menus();
    return 0;
}

int uilib_parse_number(const char *text, long *value) {
    if (text == nullptr) {
        return -1;
    }
    while (isspace(static_cast<unsigned char>(*text))) {
        text++;
    }
    if (*text == '\0') {
        return -1;
    }
    char *end = nullptr;
    // strtol sets errno only on an error, so an old ERANGE would otherwise refuse a good number.
    errno = 0;
    long n = strtol(text, &end, 10);
    if (end == text || errno == ERANGE) {
        return -1;
    }
    // " 42 " passes, while "12x" stops at the x and is refused; value is written only on success.
    while (isspace(static_cast<unsigned char>(*end))) {
        end++;
    }
    if (*end != '\0') {
        return -1;
    }
    *value = n;
    return 0;
}

void uilib_select_string(const char *resname, const char *title, const char *name) {
    vsync_suspend_speed_eval();
    const char *value = nullptr;
    if (resources_get_value(resname, &value) < 0) {
        return;
    }
    if (value == nullptr) {
        value = "";
    }
    // Leaves room to type: at least 256 bytes, and 401 for a value of 200 characters.
    size_t len = std::max<size_t>(255, strlen(value) * 2) + 1;
    char *buf = static_cast<char *>(lib_malloc(len));
    snprintf(buf, len, "%s", value);
    if (ui_input_string(title, name, buf, static_cast<unsigned int>(len)) == UI_BUTTON_OK) {
        resources_set_value_string(resname, buf);
    }
    lib_free(buf);
}

int uilib_input_number(const char *title, const char *prompt, char *buf, unsigned int buflen,
                       long *value) {
    if (ui_input_string(title, prompt, buf, buflen) != UI_BUTTON_OK) {
        return -1;
    }
    // A parse failure becomes 1, which keeps it apart from the -1 of a cancelled dialog.
    return uilib_parse_number(buf, value) == 0 ? 0 : 1;
}

int uilib_shell_run(const char *command) {
    return shell_runner(command);
}

// Returning the runner before lets the caller put it back later.
uilib_shell_runner_t uilib_set_shell_runner(uilib_shell_runner_t runner) {
    uilib_shell_runner_t before = shell_runner;
    shell_runner = runner != nullptr ? runner : host_shell;
    return before;
}
