/* crop_rotate: reads a BMP, keeps its middle half, turns it a quarter turn
 * clockwise (a 1-bit picture is not turned) and writes it, all in memory.
 *
 *   crop_rotate IN OUT
 *
 * The record owns the picture Pic_Read gives it; the in-memory operations
 * replace it; the caller frees it with free() at the end. Pic_Write rewrites
 * the name it is given with the save code's extension, so it gets a buffer
 * with room to spare. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tivra1.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: crop_rotate IN OUT\n");
        return 2;
    }
    PicRecord pic = {0};
    if (!Pic_Read(argv[1], &pic, 0, 0)) {
        fprintf(stderr, "crop_rotate: %s: not a readable BMP\n", argv[1]);
        return 1;
    }
    printf("read %s: %s\n", argv[1], pic.description);

    /* The in-memory operations have no result: the record shows whether
       they did their work. A 1-bit picture is cropped from whole bytes, so
       its left edge is kept at a multiple of 8. */
    int x = pic.width / 4, y = pic.height / 4;
    if (pic.bits == 1) x -= x % 8;
    const int w = pic.width / 2 > 0 ? pic.width / 2 : 1,
              h = pic.height / 2 > 0 ? pic.height / 2 : 1;
    Pic_Crop(&pic, x, y, w, h);
    if (pic.width != w || pic.height != h) fprintf(stderr, "crop_rotate: crop refused\n");
    const int before = pic.width;
    Pic_Rotate(&pic); /* 4, 8 and 24 bits; a 1-bit picture stays as it is */
    if (pic.height != before) printf("not turned: %d bits\n", pic.bits);

    char target[4096 + 8];
    snprintf(target, sizeof target, "%s", argv[2]);
    const int written = Pic_Write(target, &pic, 1, 0); /* 1: Windows Bitmap */
    if (written)
        printf("wrote %s: %d x %d, %d bits\n", target, pic.width, pic.height, pic.bits);
    else
        fprintf(stderr, "crop_rotate: %s could not be written\n", target);

    free(pic.pixels); /* the picture is the caller's after Pic_Read */
    pic.pixels = NULL;
    return written ? 0 : 1;
}
