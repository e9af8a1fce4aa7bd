// Host keys of the desktop stand-in: the key names the keymap files use (X11 key symbol
// names, numbered by their key symbol values) and the window's key events handed to the
// keyboard layer. The handheld itself has no keyboard.
#pragma once

// A host key went down (pressed non-zero) or up. `symbol` names the key by what it types
// on the host's layout, unshifted ("a", "semicolon", "Return"); `position` names the key
// at the same place on a US PC keyboard. The symbolic keymaps see `symbol`, with the
// US PC keyboard's shifted name while a host shift key is held ("colon" for Shift and
// "semicolon"); the positional keymap sees `position`. A release goes to the key number
// its press reached, whatever the shift keys did in between; repeats of a key already
// down are ignored.
void gp2x_kbd_key(const char *symbol, const char *position, int pressed);
// Releases every key still down (the window lost the focus).
void gp2x_kbd_release_all(void);
// The name a US PC keyboard gives `name` with Shift ("at" for "2"), or nullptr.
const char *gp2x_kbd_shifted_name(const char *name);
