// The GCR codec between 256-byte sectors and the raw group-coded tracks of a
// 1541-family disk, and the track store a true drive rotates under its head.
#pragma once

#include "types.h"

// Tracks 1 to 70 (both sides of a 1571), each at most the largest track a
// G64 file may hold.
constexpr unsigned int GCR_NUM_TRACKS = 70;
constexpr unsigned int GCR_MAX_TRACK_SIZE = 7928;
// The length of a track that holds nothing: the raw size of speed zone 0.
constexpr unsigned int GCR_EMPTY_TRACK_SIZE = 6250;
// One sector as gcr_convert_sector_to_GCR lays it out: sync, header, gap,
// sync, data block, gap.
constexpr unsigned int GCR_SECTOR_SIZE = 360;
// The data block as the caller hands it to the encoder: block ID, 256 data
// bytes, checksum and two zero bytes; 325 bytes once encoded.
constexpr unsigned int GCR_DATA_BLOCK_SIZE = 260;
constexpr unsigned int GCR_DATA_BLOCK_GCR_SIZE = 325;

// The raw tracks of one true drive. Track t (1-based) starts at (t - 1) *
// GCR_MAX_TRACK_SIZE in `data` and `speed_zone`.
struct gcr_s {
    BYTE data[GCR_NUM_TRACKS * GCR_MAX_TRACK_SIZE];
    BYTE speed_zone[GCR_NUM_TRACKS * GCR_MAX_TRACK_SIZE]; // zone 0 to 3 of every byte
    unsigned int track_size[GCR_NUM_TRACKS];              // bytes used, 5000 to 7928
};
typedef struct gcr_s gcr_t;

// Four bytes to five GCR bytes (eight 5-bit codes, high nibble first) and back.
void gcr_convert_4bytes_to_GCR(const BYTE *source, BYTE *dest);
void gcr_convert_GCR_to_4bytes(const BYTE *source, BYTE *dest);

// A whole sector in its 360-byte form. `buffer` is the 260-byte data block
// (the caller sets its block ID and checksum); `error_code` 20 hides the
// header, 27 breaks its checksum, 29 changes ID1.
void gcr_convert_sector_to_GCR(const BYTE *buffer, BYTE *ptr, unsigned int track,
                               unsigned int sector, BYTE diskID1, BYTE diskID2, BYTE error_code);
// Decodes the 325 GCR bytes at `ptr` into 260 bytes, wrapping from the end of
// the track to its start. `ptr` must lie inside the track.
void gcr_convert_GCR_to_sector(BYTE *buffer, const BYTE *ptr, const BYTE *GCR_track_start_ptr,
                               unsigned int GCR_current_track_size);

// Searching a track: the position just after the header of (track, sector),
// and from there the first byte after the data block's sync; NULL when not found.
BYTE *gcr_find_sector_header(unsigned int track, unsigned int sector, BYTE *gcr_track_start_ptr,
                             unsigned int gcr_current_track_size);
// The headers of sectors 0 to `sectors` - 1 of `track` in one scan of the track: found[s]
// is what gcr_find_sector_header would give for sector s.
void gcr_find_sector_headers(unsigned int track, unsigned int sectors, BYTE *gcr_track_start_ptr,
                             unsigned int gcr_current_track_size, BYTE **found);
BYTE *gcr_find_sector_data(BYTE *offset, BYTE *gcr_track_start_ptr,
                           unsigned int gcr_current_track_size);

// One sector of a track: 0, or -1 when its header or data block is missing.
int gcr_read_sector(const BYTE *gcr_track_start_ptr, unsigned int gcr_current_track_size,
                    BYTE *readdata, unsigned int track, unsigned int sector);
int gcr_write_sector(BYTE *gcr_track_start_ptr, unsigned int gcr_current_track_size,
                     const BYTE *writedata, unsigned int track, unsigned int sector);

gcr_t *gcr_create_image(void);
void gcr_destroy_image(gcr_t *gcr);
