// Colour conversion: depth conversions, the adaptive quantiser and remap,
// the fixed-palette ordered dither. Pic_RGB24 and Pic_Dither are exported.
#pragma once

#include "tivra1.h"

void pic_to_grey(PicRecord *pic);
void pic_to_mono(PicRecord *pic);
void pic_invert_mono(PicRecord *pic);
void pic_blank_grey(PicRecord *pic);
void pic_grey_ramp(PicRecord *pic);
// Expands a 1-bit picture to 24 bits through its two palette entries (the
// exported Pic_RGB24 leaves 1-bit pictures alone). Other depths: as Pic_RGB24.
void pic_expand_any(PicRecord *pic);
void pic_quantise(PicRecord *pic);
// palette: null, or 256 R, G, B entries copied into the record first.
void pic_remap(PicRecord *pic, const unsigned char *palette, int count);
