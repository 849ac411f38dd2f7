// Geometry: resize, crop, rotation. Pic_Crop and Pic_Rotate are exported;
// inside the library pic_crop and pic_rotate_quarter do their work. Every
// operation returns ok or the reason it left the record as it was.
#pragma once

#include "core/status.h"
#include "tivra1.h"

PicResult pic_resize(PicRecord *pic, int new_width, int new_height);
PicResult pic_rotate_angle(PicRecord *pic, double degrees);
PicResult pic_crop(PicRecord *pic, int x, int y, int w, int h);
PicResult pic_rotate_quarter(PicRecord *pic);
// True when pic_crop keeps column `x` as the first column of a picture of
// `bits` bits: 1-bit pictures are cropped from the byte holding column x.
bool pic_crop_exact(int bits, int x);

// The two special resize methods, chosen by pic_resize: nearest sample for
// 1-bit pictures (repacked eight pixels per byte) and the five-sample
// weighted average for 24-bit pictures that grow in either direction.
PicResult pic_resize_mono(PicRecord *pic, int new_width, int new_height);
PicResult pic_enlarge_rgb(PicRecord *pic, int new_width, int new_height);
