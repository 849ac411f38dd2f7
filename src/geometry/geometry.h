// Geometry: resize, crop, rotation. Pic_Crop and Pic_Rotate are exported.
#pragma once

#include "tivra1.h"

void pic_resize(PicRecord *pic, int new_width, int new_height);
void pic_rotate_angle(PicRecord *pic, double degrees);
// True when Pic_Crop keeps column `x` as the first column of a picture of
// `bits` bits: 1-bit pictures are cropped from the byte holding column x.
bool pic_crop_exact(int bits, int x);

// The two special resize methods, chosen by pic_resize: nearest sample for
// 1-bit pictures (repacked eight pixels per byte) and the five-sample
// weighted average for 24-bit pictures that grow in either direction.
void pic_resize_mono(PicRecord *pic, int new_width, int new_height);
void pic_enlarge_rgb(PicRecord *pic, int new_width, int new_height);
