// The expansion-port claims table: one holder name per line.
#include "c64/c64export.h"

#include <cstring>

#include "sid/sid.h"
#include "ui.h"

static const char *usage_io1 = nullptr;
static const char *usage_io2 = nullptr;
static const char *usage_roml = nullptr;
static const char *usage_romh = nullptr;

static bool held_by_other(const char *holder, const char *name) {
    return holder != nullptr && (name == nullptr || std::strcmp(holder, name) != 0);
}

static int c64export_conflict(const char *line, const char *holder) {
    ui_error("Resource %s blocked by %s.", line, holder);
    return -1;
}

int c64export_query(const c64export_resource_t *export_res) {
    if (export_res == nullptr) {
        return -1;
    }
    if (export_res->use_io1) {
        if (held_by_other(usage_io1, export_res->name)) {
            return c64export_conflict("IO1", usage_io1);
        }
        if (sid_stereo && sid_stereo_address_start >= 0xde00 &&
            sid_stereo_address_start <= 0xdeff && !checking_sid_stereo) {
            return c64export_conflict("IO1", "STEREO_SID");
        }
    }
    if (export_res->use_io2) {
        if (held_by_other(usage_io2, export_res->name)) {
            return c64export_conflict("IO2", usage_io2);
        }
        if (sid_stereo && sid_stereo_address_start >= 0xdf00 &&
            sid_stereo_address_start <= 0xdfff && !checking_sid_stereo) {
            return c64export_conflict("IO2", "STEREO_SID.");
        }
    }
    if (export_res->use_roml && held_by_other(usage_roml, export_res->name)) {
        return c64export_conflict("ROML", usage_roml);
    }
    if (export_res->use_romh && held_by_other(usage_romh, export_res->name)) {
        return c64export_conflict("ROMH", usage_romh);
    }
    return 0;
}

int c64export_add(const c64export_resource_t *export_res) {
    if (c64export_query(export_res) < 0) {
        return -1;
    }
    if (export_res->use_io1) {
        usage_io1 = export_res->name;
    }
    if (export_res->use_io2) {
        usage_io2 = export_res->name;
    }
    if (export_res->use_roml) {
        usage_roml = export_res->name;
    }
    if (export_res->use_romh) {
        usage_romh = export_res->name;
    }
    return 0;
}

int c64export_remove(const c64export_resource_t *export_res) {
    if (export_res == nullptr) {
        return -1;
    }
    if ((export_res->use_io1 && usage_io1 == nullptr) ||
        (export_res->use_io2 && usage_io2 == nullptr) ||
        (export_res->use_roml && usage_roml == nullptr) ||
        (export_res->use_romh && usage_romh == nullptr)) {
        return -1;
    }
    if (export_res->use_io1) {
        usage_io1 = nullptr;
    }
    if (export_res->use_io2) {
        usage_io2 = nullptr;
    }
    if (export_res->use_roml) {
        usage_roml = nullptr;
    }
    if (export_res->use_romh) {
        usage_romh = nullptr;
    }
    return 0;
}

int c64export_resources_init(void) {
    usage_io1 = nullptr;
    usage_io2 = nullptr;
    usage_roml = nullptr;
    usage_romh = nullptr;
    return 0;
}
