/* dib: hands a BMP over as a packed DIB, the block a Windows program passes
 * to the clipboard or to a device context, and shows its header.
 *
 *   dib IN [OUT]
 *
 * LoadAsDIB returns one block: a BITMAPINFOHEADER, the colour table and the
 * rows bottom row first, each padded to four bytes. The block is the
 * caller's, freed with FreeBitmapMemory (never free()); the record comes
 * back released, still describing the picture. With OUT the header, colour
 * table and rows are written to that file. */
#include <stdint.h>
#include <stdio.h>
#include <tivra1.h>

/* A little-endian field of the header. */
static uint32_t field(const unsigned char *at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: dib IN [OUT]\n");
        return 2;
    }
    PicRecord pic = {0};
    unsigned char *block = LoadAsDIB(argv[1], &pic);
    if (block == NULL) {
        fprintf(stderr, "dib: %s: not a readable BMP\n", argv[1]);
        return 1;
    }
    const int32_t width = (int32_t)field(block + 4, 4), height = (int32_t)field(block + 8, 4);
    const int bits = (int)field(block + 14, 2);
    const int row = (int)(((int64_t)width * bits + 31) / 32 * 4);
    const long bytes = 40L + 4L * pic.colours + (long)row * height;
    printf("%s: header %u bytes, %d x %d, %d bits, %d colours, %d bytes a row, %ld bytes\n",
           argv[1], field(block, 4), width, height, bits, pic.colours, row, bytes);

    int status = 0;
    if (argc == 3) {
        FILE *out = fopen(argv[2], "wb");
        if (out == NULL || fwrite(block, 1, (size_t)bytes, out) != (size_t)bytes) status = 1;
        if (out != NULL && fclose(out) != 0) status = 1;
        if (status != 0) perror(argv[2]);
    }
    FreeBitmapMemory(block);
    return status;
}
