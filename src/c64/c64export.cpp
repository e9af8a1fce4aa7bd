// The expansion-port claims table: one holder name per line.
#include "c64/c64export.h"

#include <cstring>

#include "sid/sid.h"
#include "ui.h"

namespace {

// One line of the port: its name in conflict reports, the claim flag of a record that
// asks for it, and its holder. A second SID based in the line's page also blocks it.
struct c64export_line_s {
    const char *name;
    unsigned int c64export_resource_t::*use;
    const char *holder;
    unsigned int sid_page; // 0 when no second SID can sit there
    const char *sid_holder;
};

// In the order the conflicts are checked.
c64export_line_s export_lines[] = {
    {"IO1", &c64export_resource_t::use_io1, nullptr, 0xde, "STEREO_SID"},
    {"IO2", &c64export_resource_t::use_io2, nullptr, 0xdf, "STEREO_SID."},
    {"ROML", &c64export_resource_t::use_roml, nullptr, 0, nullptr},
    {"ROMH", &c64export_resource_t::use_romh, nullptr, 0, nullptr},
};

bool held_by_other(const char *holder, const char *name) {
    return holder != nullptr && (name == nullptr || std::strcmp(holder, name) != 0);
}

// The SID's own check (checking_sid_stereo) never conflicts with the SID.
bool blocked_by_sid(const c64export_line_s &line) {
    return line.sid_page != 0 && sid_stereo && !checking_sid_stereo &&
           (sid_stereo_address_start >> 8) == line.sid_page;
}

int c64export_conflict(const char *line, const char *holder) {
    ui_error("Resource %s blocked by %s.", line, holder);
    return -1;
}

} // namespace

int c64export_query(const c64export_resource_t *export_res) {
    if (export_res == nullptr) {
        return -1;
    }
    for (const c64export_line_s &line : export_lines) {
        if (!(export_res->*line.use)) {
            continue;
        }
        if (held_by_other(line.holder, export_res->name)) {
            return c64export_conflict(line.name, line.holder);
        }
        if (blocked_by_sid(line)) {
            return c64export_conflict(line.name, line.sid_holder);
        }
    }
    return 0;
}

int c64export_add(const c64export_resource_t *export_res) {
    if (c64export_query(export_res) < 0) {
        return -1;
    }
    for (c64export_line_s &line : export_lines) {
        if (export_res->*line.use) {
            line.holder = export_res->name;
        }
    }
    return 0;
}

// A record that asks to release a line nobody holds releases nothing.
int c64export_remove(const c64export_resource_t *export_res) {
    if (export_res == nullptr) {
        return -1;
    }
    for (const c64export_line_s &line : export_lines) {
        if ((export_res->*line.use) && line.holder == nullptr) {
            return -1;
        }
    }
    for (c64export_line_s &line : export_lines) {
        if (export_res->*line.use) {
            line.holder = nullptr;
        }
    }
    return 0;
}

int c64export_resources_init(void) {
    for (c64export_line_s &line : export_lines) {
        line.holder = nullptr;
    }
    return 0;
}
