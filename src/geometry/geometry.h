// Geometry: resize, crop, rotation. Pic_Crop and Pic_Rotate are exported.
#pragma once

#include "tivra1.h"

void pic_resize(PicRecord *pic, int new_width, int new_height);
void pic_rotate_angle(PicRecord *pic, double degrees);
