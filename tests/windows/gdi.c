/*
 * The blocks tivra1.dll hands out, consumed by Windows' own graphics code
 * through the viewer's drawing functions (examples/windows/dib_view.c).
 * For each BMP named on the command line (in the current folder), the
 * picture Pic_Read gives, expanded to RGB, must come back from:
 *   SetDIBitsToDevice  LoadAsDIB's block drawn into a 24-bit DIB section,
 *                      read back with GetDIBits;
 *   StretchDIBits      the same at the picture's own size (the viewer's
 *                      paint);
 *   CreateDIBitmap     a bitmap made from the block, read back;
 *   LoadImage          LoadAsBitmap's file image saved to disk and loaded
 *                      with LR_LOADFROMFILE | LR_CREATEDIBSECTION;
 * and the block put on the clipboard as CF_DIB must read back byte-equal.
 * Prints one row per file and exits 1 when any cell is not "equal".
 *
 * Usage: tivra1_gdi FILE...
 */
#include "dib_view.h"
#include "tivra1.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

/* The picture as Pic_Read gives it: RGB, rows top first, no padding. */
static unsigned char *expected_rgb(const char *name, int *width, int *height) {
    PicRecord pic;
    memset(&pic, 0, sizeof pic);
    if (Pic_Read(name, &pic, 0, 0) != 1) return NULL;
    const int w = pic.width, h = pic.height;
    unsigned char *rgb = malloc((size_t)w * (size_t)h * 3);
    const size_t stride =
        pic.bits == 1 ? (size_t)(w + 7) / 8 : (size_t)w * (pic.bits == 24 ? 3 : 1);
    for (int y = 0; y < h; ++y) {
        const unsigned char *row = pic.pixels + stride * (size_t)y;
        for (int x = 0; x < w; ++x) {
            unsigned char *to = rgb + ((size_t)y * (size_t)w + (size_t)x) * 3;
            if (pic.bits == 24) {
                memcpy(to, row + 3 * x, 3);
                continue;
            }
            const int index = pic.bits == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x];
            memcpy(to, pic.palette[index], 3);
        }
    }
    free(pic.pixels);
    *width = w;
    *height = h;
    return rgb;
}

/* A 24-bit top-down BITMAPINFO of width x height. */
static BITMAPINFO info24(int width, int height) {
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

/* A bitmap's pixels through GetDIBits, compared with the RGB picture. */
static const char *same_pixels(HDC dc, HBITMAP bitmap, const unsigned char *rgb, int width,
                               int height) {
    if (bitmap == NULL) return "no bitmap";
    BITMAPINFO info = info24(width, height);
    const size_t stride = ((size_t)width * 3 + 3) / 4 * 4;
    unsigned char *bgr = malloc(stride * (size_t)height);
    const int lines = GetDIBits(dc, bitmap, 0, (UINT)height, bgr, &info, DIB_RGB_COLORS);
    const char *verdict = "equal";
    if (lines != height) verdict = "not read";
    for (int y = 0; y < height && verdict[0] == 'e'; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char *want = rgb + ((size_t)y * (size_t)width + (size_t)x) * 3;
            const unsigned char *have = bgr + stride * (size_t)y + 3 * (size_t)x;
            if (have[0] != want[2] || have[1] != want[1] || have[2] != want[0]) {
                verdict = "DIFFERS";
                break;
            }
        }
    free(bgr);
    return verdict;
}

/* Draws with `draw` into a fresh 24-bit DIB section and reads it back. */
static const char *drawn(HDC dc, const BITMAPINFOHEADER *dib, int stretch, const unsigned char *rgb,
                         int width, int height) {
    BITMAPINFO info = info24(width, height);
    void *bits = NULL;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (section == NULL) return "no section";
    memset(bits, 0x5a, ((size_t)width * 3 + 3) / 4 * 4 * (size_t)height);
    HGDIOBJ old = SelectObject(dc, section);
    const int lines = stretch ? dib_paint(dc, dib, 0, 0, width, height) : dib_put(dc, dib, 0, 0);
    GdiFlush();
    SelectObject(dc, old);
    const char *verdict =
        lines == height ? same_pixels(dc, section, rgb, width, height) : "refused";
    DeleteObject(section);
    return verdict;
}

static const char *created(HDC dc, const BITMAPINFOHEADER *dib, const unsigned char *rgb, int width,
                           int height) {
    /* Compatible with a 24-bit DIB section, as with a true-colour screen. */
    BITMAPINFO info = info24(1, 1);
    void *bits = NULL;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ old = SelectObject(dc, section);
    HBITMAP bitmap =
        CreateDIBitmap(dc, dib, CBM_INIT, dib_rows(dib), (const BITMAPINFO *)dib, DIB_RGB_COLORS);
    SelectObject(dc, old);
    DeleteObject(section);
    const char *verdict = bitmap == NULL ? "refused" : same_pixels(dc, bitmap, rgb, width, height);
    if (bitmap != NULL) DeleteObject(bitmap);
    return verdict;
}

static const char *loaded_image(HDC dc, const char *name, const unsigned char *rgb, int width,
                                int height) {
    PicRecord pic;
    memset(&pic, 0, sizeof pic);
    void *image = LoadAsBitmap(name, &pic);
    if (image == NULL) return "no image";
    FILE *file = fopen("image.bmp", "wb");
    const int written =
        file != NULL && fwrite(image, 1, (size_t)pic.variant, file) == (size_t)pic.variant;
    if (file != NULL) fclose(file);
    FreeBitmapMemory(image);
    if (!written) return "not written";
    HBITMAP bitmap = (HBITMAP)LoadImageA(NULL, "image.bmp", IMAGE_BITMAP, 0, 0,
                                         LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    DeleteFileA("image.bmp");
    if (bitmap == NULL) return "refused";
    const char *verdict = same_pixels(dc, bitmap, rgb, width, height);
    DeleteObject(bitmap);
    return verdict;
}

static const char *clipboard(HWND window, const BITMAPINFOHEADER *dib) {
    if (!dib_to_clipboard(window, dib)) return "not put";
    if (!OpenClipboard(window)) return "not opened";
    const char *verdict = "no CF_DIB";
    HANDLE data = GetClipboardData(CF_DIB);
    if (data != NULL) {
        const size_t bytes = dib_bytes(dib);
        const void *back = GlobalLock(data);
        verdict = GlobalSize(data) >= bytes && memcmp(back, dib, bytes) == 0 ? "equal" : "DIFFERS";
        GlobalUnlock(data);
    }
    EmptyClipboard();
    CloseClipboard();
    return verdict;
}

static void cell(const char *verdict) {
    printf(" | %-17s", verdict);
    if (strcmp(verdict, "equal") != 0) ++failures;
}

int main(int argc, char **argv) {
    HWND window =
        CreateWindowExA(0, "STATIC", "tivra1_gdi", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    HDC dc = CreateCompatibleDC(NULL);
    printf("%-16s | %-17s | %-17s | %-17s | %-17s | %s\n", "file", "SetDIBitsToDevice",
           "StretchDIBits", "CreateDIBitmap", "LoadImage", "CF_DIB");
    for (int i = 1; i < argc; ++i) {
        int width = 0, height = 0;
        unsigned char *rgb = expected_rgb(argv[i], &width, &height);
        PicRecord pic;
        memset(&pic, 0, sizeof pic);
        const BITMAPINFOHEADER *dib = LoadAsDIB(argv[i], &pic);
        printf("%-16s", argv[i]);
        if (rgb == NULL || dib == NULL) {
            cell("unread");
        } else {
            cell(drawn(dc, dib, 0, rgb, width, height));
            cell(drawn(dc, dib, 1, rgb, width, height));
            cell(created(dc, dib, rgb, width, height));
            cell(loaded_image(dc, argv[i], rgb, width, height));
            cell(window != NULL ? clipboard(window, dib) : "no window");
        }
        printf("\n");
        FreeBitmapMemory((void *)dib);
        free(rgb);
    }
    DeleteDC(dc);
    if (window != NULL) DestroyWindow(window);
    return failures == 0 ? 0 : 1;
}
