// Claims on the expansion port's lines (I/O 1, I/O 2, ROML, ROMH), so that two
// expansions never answer the same accesses.
#pragma once

struct c64export_resource_s {
    const char *name;
    unsigned int use_io1;
    unsigned int use_io2;
    unsigned int use_roml;
    unsigned int use_romh;
};
typedef struct c64export_resource_s c64export_resource_t;

int c64export_query(const c64export_resource_t *export_res);
int c64export_add(const c64export_resource_t *export_res);
int c64export_remove(const c64export_resource_t *export_res);
int c64export_resources_init(void);
