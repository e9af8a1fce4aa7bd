// Allocation that never fails towards its caller, string duplication and the
// program's own printf-style formatter.
#pragma once

#include <cstdarg>
#include <cstddef>

// A NULL result for a non-zero size ends the program with exit status -1.
void *lib_malloc(size_t size);
void *lib_calloc(size_t nmemb, size_t size);
void *lib_realloc(void *p, size_t size);
void lib_free(const void *p);
// A NULL argument ends the program.
char *lib_stralloc(const char *str);

// Integer, character, string and pointer conversions; no floating point.
char *lib_msprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
char *lib_mvsprintf(const char *fmt, va_list args);

void lib_debug_check(void);
