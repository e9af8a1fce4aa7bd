// The keyboard-buffer feeder: types queued text into the Kernal's keyboard buffer once
// the Kernal is up and has emptied the buffer.
#pragma once

constexpr int KBDBUF_QUEUE_SIZE = 16384;

int kbdbuf_init(int location, int plocation, int size, unsigned int mincycles);
void kbdbuf_shutdown(void);
int kbdbuf_cmdline_options_init(void);

int kbdbuf_feed(const char *string);
int kbdbuf_feed_string(const char *string);
void kbdbuf_flush(void);
int kbdbuf_is_empty(void);
// Bytes queued but not yet handed to the Kernal.
int kbdbuf_num_queued(void);

int kdb_buf_feed_cmdline(const char *param, void *extra_param);
