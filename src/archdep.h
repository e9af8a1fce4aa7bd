// The host layer: program location, per-user paths, temporary names,
// external programs and the log's fall-back output.
#pragma once

#include <cstdio>

int archdep_init(int *argc, char **argv);
void archdep_shutdown(void);

const char *archdep_program_name(void);
const char *archdep_boot_path(void);
const char *archdep_home_path(void);
char *archdep_default_sysfile_pathlist(const char *emu_id);
char *archdep_make_backup_filename(const char *fname);
char *archdep_default_resource_file_name(void);
char *archdep_default_save_resource_file_name(void);
char *archdep_default_fliplist_file_name(void);

FILE *archdep_open_default_log_file(void);
int archdep_default_logger(const char *level_string, const char *txt);
void archdep_startup_log_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

int archdep_path_is_relative(const char *path);
int archdep_expand_path(char **return_path, const char *filename);
int archdep_spawn(const char *name, char **argv, const char *stdout_redir,
                  const char *stderr_redir);
char *archdep_filename_parameter(const char *name);
char *archdep_quote_parameter(const char *name);
// Creates the file exclusively before handing its name out.
char *archdep_tmpnam(void);
int archdep_file_is_gzip(const char *name);
int archdep_file_set_gzip(const char *name);
int archdep_mkdir(const char *pathname, int mode);
int archdep_stat(const char *file_name, unsigned int *len, unsigned int *isdir);
int archdep_file_is_chardev(const char *name);
int archdep_file_is_blockdev(const char *name);
int archdep_num_text_columns(void);
int archdep_num_text_lines(void);

// The front end's early host hook (inert on the handheld).
int archdep_ui_init(int argc, char **argv);
