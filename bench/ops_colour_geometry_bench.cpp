// Harness rows of the colour and geometry operations ("ops/<row>"), each
// timed on a fresh copy of the harness's 4096 x 4096 24-bit picture.
#include "ops_bench.h"

#include "colour/colour.h"
#include "geometry/geometry.h"

namespace {

void BM_OpsGrey(benchmark::State &s) { ops_picture_row(s, pic_to_grey); }
void BM_OpsDither(benchmark::State &s) {
    ops_picture_row(s, [](PicRecord *pic) { return pic_dither(pic); });
}
void BM_OpsQuant(benchmark::State &s) { ops_picture_row(s, pic_quantise); }
void BM_OpsResizeDown(benchmark::State &s) {
    // ops_picture_row takes a plain function pointer with only a record argument, so the lambda
    // captures nothing and holds the target size itself. Going from 4096 to 1024 a side leaves one
    // pixel in 16.
    ops_picture_row(s, [](PicRecord *pic) { return pic_resize(pic, 1024, 1024); });
}
void BM_OpsResizeUp(benchmark::State &s) {
    // 6144 is 1.5 times 4096, so the result has 2.25 times the pixels of the source.
    ops_picture_row(s, [](PicRecord *pic) { return pic_resize(pic, 6144, 6144); });
}
void BM_OpsRot90(benchmark::State &s) {
    ops_picture_row(s, [](PicRecord *pic) { return pic_rotate_quarter(pic); });
}
void BM_OpsRot30(benchmark::State &s) {
    ops_picture_row(s, [](PicRecord *pic) { return pic_rotate_angle(pic, 30.0); });
}
void BM_OpsCrop(benchmark::State &s) {
    ops_picture_row(s, [](PicRecord *pic) { return pic_crop(pic, 1000, 1000, 2000, 2000); });
}

} // namespace

// Each line defines a static pointer whose initialiser registers the row before main runs. The
// pointer's name comes from __LINE__, so two rows cannot share a source line.
OPS_BENCHMARK(BM_OpsGrey, "grey");
OPS_BENCHMARK(BM_OpsDither, "dither");
OPS_BENCHMARK(BM_OpsQuant, "quant");
OPS_BENCHMARK(BM_OpsResizeDown, "resize_down");
OPS_BENCHMARK(BM_OpsResizeUp, "resize_up");
OPS_BENCHMARK(BM_OpsRot90, "rot90");
OPS_BENCHMARK(BM_OpsRot30, "rot30");
OPS_BENCHMARK(BM_OpsCrop, "crop");
