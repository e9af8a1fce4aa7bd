// Search of a program or file along a colon-separated path list.
#pragma once

// Returns a new string or NULL; mode is an ioutil access mode.
char *findpath(const char *cmd, const char *syspath, int mode);
