// Tone and filters: adjustment, sharpen and blur, numbered effects. Each
// returns ok or the reason it left the picture as it was.
#pragma once

#include "core/status.h"
#include "tivra1.h"

PicResult pic_adjust(PicRecord *pic, int red, int green, int blue, int all, int contrast, int low,
                     int high);
PicResult pic_sharpen(PicRecord *pic, double amount);
PicResult pic_effect(PicRecord *pic, int effect);

// Histogram of a 24-bit picture by the mean of each pixel's channels,
// (R + G + B) / 3, in entries 0..255; entry 256 receives the high cut (the
// last bin from 255 down to 1 counting more than 50 pixels, else 0) and entry
// 257 the low cut (the first bin from 0 up to 254 counting more than 50
// pixels, else 255). Any other picture gives empty bins and those defaults.
constexpr int pic_histogram_entries = 258;
void pic_histogram(const PicRecord *pic, int histogram[pic_histogram_entries]);
