// The image-name dialog shared by the RAM and disk expansion menus.
#pragma once

#include "arch/unix/uimenu.h"

// The item's value is the setting; `title` the dialog's title.
#define UI_EXPANSION_IMAGE_NAME(func, title)                                                       \
    static void func(void *widget, ui_callback_data_t data) {                                      \
        (void)widget;                                                                              \
        uilib_select_string(uimenu_text(data), gettext(title), gettext("Name:"));                  \
    }
