/* vips_inproc.c - the libvips column of the peer harness's in-process table, through the
 * library's C API on a picture already in memory.
 *
 *   vips_inproc DIR [RUNS]
 *
 * Reads DIR/in24.bmp (the harness's 24-bit, 40-byte-header, bottom-up input) with the few lines
 * below, holds it as an RGB top-down vips image in memory, and times each operation from that
 * image to a new memory buffer (vips_image_write_to_memory), one warm-up and RUNS timed runs.
 * Prints op<TAB>median<TAB>min<TAB>max<TAB>runs lines in seconds.
 *
 * One worker thread (vips_concurrency_set(1)) and no operation cache, so that every run computes.
 * libvips has no BMP codec of its own (it goes through ImageMagick's library), so the decode and
 * encode rows are left to the other columns; it has no ordered dither nor a palette quantiser
 * producing a picture in memory either.
 *   grey         vips_colourspace b-w, as the CLI column (vips' own luminance, in linear light;
 *                vips_recomb with the 0.299/0.587/0.114 row and a cast took longer)
 *   resize_down  vips_subsample 4 x 4 (nearest; vips_resize 0.25 with the nearest kernel
 *                took about 20 times longer)
 *   resize_up    vips_resize 1.5, linear
 *   rot90        vips_rot d90 (clockwise)           rot30      vips_rotate 30, nearest, black fill
 *   sharpen      vips_conv 3x3 (35c - 8 neighbours)/27, integer precision
 *   blur         vips_conv 5x5 (64c + 5 x 4 corners)/84, integer precision
 *   crop         vips_crop 2000x2000 at (1000,1000)
 * Built by bench/run_perf.sh when pkg-config finds vips (Debian libvips-dev); nothing else
 * depends on it. */
#include <vips/vips.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static unsigned get_le(const unsigned char *p, int n) {
    unsigned v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

/* The harness's input only: uncompressed 24-bit, positive height (bottom-up). */
static unsigned char *read_bmp24(const char *path, int *w, int *h) {
    FILE *f = fopen(path, "rb");
    if (f == NULL) return NULL;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *file = n > 54 ? malloc((size_t)n) : NULL;
    int ok = file != NULL && fread(file, 1, (size_t)n, f) == (size_t)n;
    fclose(f);
    if (!ok || file[0] != 'B' || file[1] != 'M' || get_le(file + 28, 2) != 24 ||
        get_le(file + 30, 4) != 0) {
        free(file);
        return NULL;
    }
    unsigned offset = get_le(file + 10, 4);
    int width = (int)get_le(file + 18, 4), height = (int)get_le(file + 22, 4);
    size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
    if (width <= 0 || height <= 0 || offset + stride * (size_t)height > (size_t)n) {
        free(file);
        return NULL;
    }
    unsigned char *rgb = malloc((size_t)width * (size_t)height * 3);
    for (int y = 0; rgb != NULL && y < height; y++) {
        const unsigned char *s = file + offset + stride * (size_t)(height - 1 - y);
        unsigned char *d = rgb + (size_t)y * (size_t)width * 3;
        for (int x = 0; x < width; x++) {
            d[3 * x] = s[3 * x + 2];
            d[3 * x + 1] = s[3 * x + 1];
            d[3 * x + 2] = s[3 * x];
        }
    }
    free(file);
    *w = width;
    *h = height;
    return rgb;
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int cmpd(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

typedef int (*vips_op)(VipsImage *in, VipsImage **out);

static VipsImage *sharpen_mask, *blur_mask;

static int op_grey(VipsImage *in, VipsImage **out) {
    return vips_colourspace(in, out, VIPS_INTERPRETATION_B_W, NULL);
}
static int op_resize_down(VipsImage *in, VipsImage **out) {
    return vips_subsample(in, out, 4, 4, NULL);
}
static int op_resize_up(VipsImage *in, VipsImage **out) {
    return vips_resize(in, out, 1.5, "kernel", VIPS_KERNEL_LINEAR, NULL);
}
static int op_rot90(VipsImage *in, VipsImage **out) {
    return vips_rot(in, out, VIPS_ANGLE_D90, NULL);
}
static int op_rot30(VipsImage *in, VipsImage **out) {
    return vips_rotate(in, out, 30.0, "interpolate", vips_interpolate_nearest_static(), NULL);
}
static int op_sharpen(VipsImage *in, VipsImage **out) {
    return vips_conv(in, out, sharpen_mask, "precision", VIPS_PRECISION_INTEGER, NULL);
}
static int op_blur(VipsImage *in, VipsImage **out) {
    return vips_conv(in, out, blur_mask, "precision", VIPS_PRECISION_INTEGER, NULL);
}
static int op_crop(VipsImage *in, VipsImage **out) {
    return vips_crop(in, out, 1000, 1000, 2000, 2000, NULL);
}

static const struct {
    const char *name;
    vips_op run;
} ops[] = {
    {"grey", op_grey},           {"resize_down", op_resize_down},
    {"resize_up", op_resize_up}, {"rot90", op_rot90},
    {"rot30", op_rot30},         {"sharpen", op_sharpen},
    {"blur", op_blur},           {"crop", op_crop},
};

static volatile unsigned char sink;

/* One run: the operation and its whole result written into a new memory buffer. */
static int run_once(vips_op run, VipsImage *in, double *seconds) {
    double t0 = now();
    VipsImage *out;
    if (run(in, &out)) return -1;
    size_t size = 0;
    unsigned char *pixels = vips_image_write_to_memory(out, &size);
    g_object_unref(out);
    if (pixels == NULL) return -1;
    *seconds = now() - t0;
    sink = pixels[size / 2];
    g_free(pixels);
    return 0;
}

static VipsImage *matrix(int w, int h, const double *values, double scale) {
    VipsImage *m = vips_image_new_matrix_from_array(w, h, values, w * h);
    if (m != NULL) {
        vips_image_set_double(m, "scale", scale);
        vips_image_set_double(m, "offset", 0.0);
    }
    return m;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: vips_inproc DIR [RUNS]\n");
        return 2;
    }
    if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    int runs = argc > 2 ? atoi(argv[2]) : 7;
    if (runs < 1) runs = 1;
    if (runs > 100) runs = 100;

    char path[4096];
    snprintf(path, sizeof path, "%s/in24.bmp", argv[1]);
    int w = 0, h = 0;
    unsigned char *rgb = read_bmp24(path, &w, &h);
    if (rgb == NULL) {
        fprintf(stderr, "vips_inproc: cannot read %s as an uncompressed 24-bit BMP\n", path);
        return 1;
    }
    VipsImage *in =
        vips_image_new_from_memory(rgb, (size_t)w * (size_t)h * 3, w, h, 3, VIPS_FORMAT_UCHAR);
    if (in == NULL) vips_error_exit(NULL);
    in->Type = VIPS_INTERPRETATION_sRGB;

    static const double sharpen[9] = {-1, -1, -1, -1, 35, -1, -1, -1, -1};
    static const double blur[25] = {5, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 64,
                                    0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 5};
    sharpen_mask = matrix(3, 3, sharpen, 27.0);
    blur_mask = matrix(5, 5, blur, 84.0);
    if (sharpen_mask == NULL || blur_mask == NULL) vips_error_exit(NULL);

    int status = 0;
    for (size_t i = 0; i < sizeof ops / sizeof ops[0]; i++) {
        double t[100], warm;
        int failed = run_once(ops[i].run, in, &warm);
        for (int r = 0; r < runs && !failed; r++)
            failed = run_once(ops[i].run, in, &t[r]);
        if (failed) {
            fprintf(stderr, "vips_inproc: %s failed: %s\n", ops[i].name, vips_error_buffer());
            vips_error_clear();
            status = 1;
            continue;
        }
        qsort(t, (size_t)runs, sizeof t[0], cmpd);
        double median = runs % 2 ? t[runs / 2] : 0.5 * (t[runs / 2 - 1] + t[runs / 2]);
        printf("%s\t%.6f\t%.6f\t%.6f\t%d\n", ops[i].name, median, t[0], t[runs - 1], runs);
        fflush(stdout);
    }
    g_object_unref(in);
    g_object_unref(sharpen_mask);
    g_object_unref(blur_mask);
    free(rgb);
    vips_shutdown();
    return status;
}
