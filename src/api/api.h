// Exported operations: internal helpers shared by the write, file-to-file
// and global-memory entry points.
#pragma once

#include "core/status.h"
#include "tivra1.h"

#include <cstddef>

// Colour modes of anyto_bmp: applied to 24-bit pictures only.
enum AnytoMode { anyto_plain = 0, anyto_dither = 1, anyto_grey = 2 };

// Reads any file Pic_Read accepts, applies the mode, saves a BMP to `target`
// (name used unchanged) and releases the record. `written` is 1 when the BMP
// was written. Returns the first failure: the read's, the mode's (the picture
// is then saved as read), or the save's.
PicResult anyto_bmp(const char *source, const char *target, PicRecord *pic, int read1, int read2,
                    int mode, int *written);

// Packs the record's picture as a packed DIB (BITMAPINFOHEADER, colour table,
// rows bottom first, each padded to 4 bytes, then 1024 spare bytes) in a
// block from platform_global_alloc. Relabels a 4-bit picture as 8-bit first;
// the record's rows stay in their order. Refuses (and leaves *block alone)
// when the block cannot be allocated or the record holds no picture of a
// depth it can pack.
PicResult pic_pack_dib(PicRecord *pic, void **block);

// The temporary directory, ending in the path separator; `buffer` holds at
// least 256 bytes. Empty when the folder's name does not fit there.
void temp_dir(char *buffer);
// Writes directory + prefix + four upper-case hexadecimal digits into
// `buffer` when their length plus 8 stays below `limit`; gives the length
// of the name (0: no name fits). The digits come from a private generator
// seeded once per process, so names cannot be guessed from the clock.
int temp_name(char *buffer, const char *prefix, int limit);
