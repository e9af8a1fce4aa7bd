// The video capabilities the VIC-II declares, for tests of the video settings.
#pragma once

#include <cstring>

#include "video/video.h"

inline video_chip_cap_t video_testcap_vicii(void) {
    video_chip_cap_t cap;
    std::memset(&cap, 0, sizeof(cap));
    cap.dsize_allowed = 1;
    cap.dsize_default = 0;
    cap.dscan_allowed = 1;
    cap.hwscale_allowed = 1;
    cap.scale2x_allowed = 1;
    cap.internal_palette_allowed = 1;
    cap.palemulation_allowed = 1;
    cap.external_palette_name = "default";
    cap.single_mode = {1, 1, VIDEO_RENDER_PAL_1X1};
    cap.double_mode = {2, 2, VIDEO_RENDER_PAL_2X2};
    return cap;
}
