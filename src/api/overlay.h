// The steps of bmpremap and bmpinsert on pictures held in memory, shared by
// those functions and the record steps of tool_api.h.
#pragma once

#include "core/status.h"
#include "tivra1.h"

// The second picture of bmpinsert: `name` read into `second` and brought to
// 24 bits.
PicResult overlay_read_second(const char *name, PicRecord *second);
// Brings `pic` to 24 bits and maps it onto the 256 palette entries of
// `palette` (an 8-bit result).
PicResult overlay_remap(PicRecord *pic, const PicRecord *palette);
// Brings `pic` to 24 bits and draws the 24-bit `over` on it with its top
// left corner at column `x`, row `y` (black is transparent). Only `pic`
// changes, so one `over` may be drawn on several pictures at once.
PicResult overlay_insert(PicRecord *pic, const PicRecord *over, int x, int y);
