// What the tape unit's files share among themselves.
#pragma once

// Removes the temporary file that received a snapshot's TAP image, once it is detached.
void tape_snapshot_remove_temporary_image(void);
