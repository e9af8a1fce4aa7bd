// Colour allocator for front ends that must allocate every colour on the host display:
// colours are shared between canvases and released when no canvas uses them.
#pragma once

#include "types.h"

struct palette_s;

struct owner_list_s {
    void *color_owner;
    struct owner_list_s *next;
};
typedef struct owner_list_s owner_list_t;

struct color_rgb_s {
    unsigned int red;
    unsigned int green;
    unsigned int blue;
};
typedef struct color_rgb_s color_rgb_t;

// Every list ends with an empty entry (owner and next NULL).
struct color_list_s {
    color_rgb_t color_rgb_req;
    unsigned long color_pixel;
    BYTE pixel_data;
    owner_list_t *owner;
    struct color_list_s *next;
};
typedef struct color_list_s color_list_t;

void color_init(void);
void color_shutdown(void);
int color_alloc_colors(void *c, const struct palette_s *palette, unsigned long *pixel_return);
// Number of colours currently allocated on the host (for tests).
unsigned int color_num_allocated(void);
