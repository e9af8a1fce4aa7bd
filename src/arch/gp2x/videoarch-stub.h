// What tests can see of the handheld's canvas operations.
#pragma once

struct videoarch_stub_state_s {
    unsigned long refresh_calls;
    unsigned int last_xs, last_ys, last_xi, last_yi, last_w, last_h;
    unsigned long palette_uploads;
    unsigned long resize_calls;
    unsigned int last_resize_w, last_resize_h;
    unsigned long create_calls;
    int fail_create;      // video_canvas_create returns NULL when set
    int fail_set_palette; // video_canvas_set_palette returns -1 when set
};
typedef struct videoarch_stub_state_s videoarch_stub_state_t;

videoarch_stub_state_t *videoarch_stub_state(void);
void videoarch_stub_reset(void);
