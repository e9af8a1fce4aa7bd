// ROM sets: a named choice of ROM image file names (the ROM-name settings), saved to and
// loaded from a ROM-set file, and an in-memory archive of several named sets.
#pragma once

// settings and start
int romset_resources_init(void);
void romset_resources_shutdown(void);
void romset_init(void);

// ROM-set files (".zbn"): one settings-file line per flagged ROM-name setting.
// Loading gives 0, 1 when a line was invalid, -1 when the file can't be read.
int romset_file_load(const char *filename);
int romset_file_save(const char *filename, const char **resource_list);
char *romset_file_list(const char **resource_list);

// The archive and its file (".zbk").
int romset_archive_load(const char *filename, int autoset);
int romset_archive_save(const char *filename);
char *romset_archive_list(void);
int romset_archive_item_save(const char *filename, const char *romset_name);
int romset_archive_item_select(const char *romset_name);
int romset_archive_item_create(const char *romset_name, const char **resource_list);
int romset_archive_item_delete(const char *romset_name);
void romset_archive_clear(void);
int romset_archive_get_number(void);
const char *romset_archive_get_item(int number);
