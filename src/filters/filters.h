// Tone and filters: adjustment, sharpen and blur, numbered effects.
#pragma once

#include "tivra1.h"

void pic_adjust(PicRecord *pic, int red, int green, int blue, int all, int contrast, int low,
                int high);
void pic_sharpen(PicRecord *pic, double amount);
void pic_effect(PicRecord *pic, int effect);
