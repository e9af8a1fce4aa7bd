// The registry of image writers: a list ending in an empty node.
#include "gfxoutputdrv/gfxoutput.h"

#include <cstring>

#include "lib.h"
#include "log.h"

namespace {

// Head of the registry. Once created, the list ends in a node whose drv is null; that node is both
// the end marker and the slot the next registration fills. A null head means that no list exists
// yet.
gfxoutputdrv_list_t *gfxoutputdrv_list = nullptr;
// The one position shared by gfxoutput_drivers_iter_init and gfxoutput_drivers_iter_next, so two
// walks cannot be interleaved.
gfxoutputdrv_list_t *gfxoutputdrv_list_iter = nullptr;
int gfxoutput_driver_count = 0;
log_t gfxoutput_log = LOG_ERR;

gfxoutputdrv_list_t *list_node_new(void) {
    auto *node = static_cast<gfxoutputdrv_list_t *>(lib_malloc(sizeof(gfxoutputdrv_list_t)));
    node->drv = nullptr;
    node->next = nullptr;
    return node;
}

} // namespace

int gfxoutput_early_init(void) {
    // Dropping an earlier list first keeps a second call from registering the writers twice.
    gfxoutput_shutdown();
    gfxoutputdrv_list = list_node_new();
    gfxoutput_init_bmp();
    gfxoutput_init_png();
    return 0;
}

int gfxoutput_init(void) {
    if (gfxoutput_log == LOG_ERR) {
        gfxoutput_log = log_open("Graphics Output");
    }
    return 0;
}

void gfxoutput_shutdown(void) {
    gfxoutputdrv_list_t *node = gfxoutputdrv_list;
    while (node != nullptr) {
        // The link is read before its node is freed. The driver records stay, as the list only
        // points to them.
        gfxoutputdrv_list_t *next = node->next;
        lib_free(node);
        node = next;
    }
    gfxoutputdrv_list = nullptr;
    gfxoutputdrv_list_iter = nullptr;
    gfxoutput_driver_count = 0;
}

int gfxoutput_resources_init(void) {
    return 0;
}

int gfxoutput_cmdline_options_init(void) {
    return 0;
}

int gfxoutput_register(gfxoutputdrv_t *drv) {
    if (gfxoutputdrv_list == nullptr) {
        gfxoutputdrv_list = list_node_new();
    }
    gfxoutputdrv_list_t *end = gfxoutputdrv_list;
    while (end->drv != nullptr) {
        end = end->next;
    }
    // The old end node takes the driver and a new empty one follows, which keeps registration
    // order. Duplicates are not looked for.
    end->drv = drv;
    end->next = list_node_new();
    gfxoutput_driver_count++;
    return 0;
}

gfxoutputdrv_t *gfxoutput_get_driver(const char *drvname) {
    if (drvname != nullptr) {
        for (gfxoutputdrv_list_t *node = gfxoutputdrv_list; node != nullptr && node->drv != nullptr;
             node = node->next) {
            // The match is exact, case included: "PNG" and "PNG screenshot" both find png_drv,
            // "png" does not.
            if (std::strcmp(node->drv->name, drvname) == 0 ||
                std::strcmp(node->drv->displayname, drvname) == 0) {
                return node->drv;
            }
        }
    }
    log_error(gfxoutput_log, "Requested graphics output driver %s not found.",
              drvname != nullptr ? drvname : "(none)");
    return nullptr;
}

int gfxoutput_num_drivers(void) {
    return gfxoutput_driver_count;
}

gfxoutputdrv_t *gfxoutput_drivers_iter_init(void) {
    gfxoutputdrv_list_iter = gfxoutputdrv_list;
    return gfxoutputdrv_list_iter != nullptr ? gfxoutputdrv_list_iter->drv : nullptr;
}

gfxoutputdrv_t *gfxoutput_drivers_iter_next(void) {
    // After the last driver the position rests on the empty node, then turns null; both answer
    // null.
    if (gfxoutputdrv_list_iter != nullptr) {
        gfxoutputdrv_list_iter = gfxoutputdrv_list_iter->next;
    }
    return gfxoutputdrv_list_iter != nullptr ? gfxoutputdrv_list_iter->drv : nullptr;
}
