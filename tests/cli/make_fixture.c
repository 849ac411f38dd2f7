/* Writes the small BMP pictures the end-to-end tests and the README use.
 * Every picture is computed here, so the repository carries no image taken
 * from elsewhere.
 *
 *   make_fixture KIND WIDTH HEIGHT FILE
 *
 * KIND: rgb24, rgb32, rgb16 (5-6-5 bitfields), pal8, pal4, mono (pictures);
 *       sample (the README's scene); gif (a file that is identified as GIF);
 *       truncated (a BMP cut inside its headers); header41 (an information
 *       header of unsupported size 41).
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Stores the low byte first by shifting, so the files come out the same whatever the byte order of
   the machine. */
static void put16(unsigned char *p, unsigned v) {
    p[0] = (unsigned char)(v & 0xff);
    p[1] = (unsigned char)((v >> 8) & 0xff);
}

/* Low half first. Bits above the 32nd, present where long has 64, are masked away. */
static void put32(unsigned char *p, unsigned long v) {
    put16(p, (unsigned)(v & 0xffff));
    put16(p + 2, (unsigned)((v >> 16) & 0xffff));
}

/* Colour of pixel (x, y) in a pattern every kind shares: horizontal red
 * ramp, vertical green ramp, blue checker. */
static void pattern(long x, long y, long w, long h, unsigned char rgb[3]) {
    /* Dividing by w - 1 makes the last column exactly 255; for w = 5, x = 2 gives 510 / 4 = 127. A
       width of 1 would divide by zero and gets a middle value instead. */
    rgb[0] = (unsigned char)(w > 1 ? x * 255 / (w - 1) : 128);
    rgb[1] = (unsigned char)(h > 1 ? y * 255 / (h - 1) : 128);
    /* The squares are 8 pixels wide: (7, 0) gives an even sum and 40, (8, 0) an odd one and 220. */
    rgb[2] = (unsigned char)((((x / 8) + (y / 8)) & 1) ? 220 : 40);
}

static double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

/* A landscape: sky, sun, two ranges of hills, a lake with stripes. */
static void scene(long x, long y, long w, long h, unsigned char rgb[3]) {
    /* Both run from 0 to just under 1, with v growing downwards. Each layer below paints over the
       earlier ones, so the order of the steps decides what stands in front. */
    const double u = (double)x / (double)w, v = (double)y / (double)h;
    double r = 70 + 120 * v, g = 120 + 100 * v, b = 230 - 30 * v; /* sky */
    /* The vertical distance is scaled by h / w to keep the sun round. In a 200 by 100 picture, 10
       rows are 0.1 of v and count as 0.05, the same as 10 columns. */
    const double sun = hypot(u - 0.72, (v - 0.28) * (double)h / (double)w);
    if (sun < 0.09) {
        r = 255, g = 214, b = 60;
    } else if (sun < 0.13) {
        /* Runs from 0 at the disc's edge to 1 at the end of the glow, fading from the glow colour
           into the sky. */
        const double t = (sun - 0.09) / 0.04;
        r = r * t + 255 * (1 - t), g = g * t + 190 * (1 - t), b = b * t + 90 * (1 - t);
    }
    const double far = 0.55 + 0.08 * sin(u * 9.0) + 0.04 * sin(u * 23.0 + 1.0);
    if (v > far) r = 90, g = 110 + 30 * (v - far) * 4, b = 150;
    const double near = 0.68 + 0.07 * sin(u * 5.0 + 2.0);
    if (v > near) {
        const double shade = clamp01((v - near) * 3);
        r = 40 + 60 * shade, g = 150 - 50 * shade, b = 50;
    }
    if (v > 0.86) {
        /* Gives 0 to 11, so the six bands appear twice across the width. */
        const int stripe = (int)(u * 12);
        static const unsigned char bands[6][3] = {{200, 40, 40}, {230, 140, 30}, {230, 220, 50},
                                                  {60, 170, 70}, {50, 90, 200},  {140, 60, 170}};
        r = bands[stripe % 6][0], g = bands[stripe % 6][1], b = bands[stripe % 6][2];
    }
    rgb[0] = (unsigned char)r, rgb[1] = (unsigned char)g, rgb[2] = (unsigned char)b;
}

/* Returns 1 on success and 0 on failure. A kind that matches no branch, such as rgb24 or sample,
   keeps the 24-bit defaults. */
static int write_bmp(const char *name, const char *kind, long w, long h) {
    int bits = 24, colours = 0;
    unsigned long compression = 0;
    int masks = 0;
    if (strcmp(kind, "rgb32") == 0)
        bits = 32;
    else if (strcmp(kind, "rgb16") == 0)
        bits = 16, compression = 3, masks = 1;
    else if (strcmp(kind, "pal8") == 0)
        bits = 8, colours = 256;
    else if (strcmp(kind, "pal4") == 0)
        bits = 4, colours = 16;
    else if (strcmp(kind, "mono") == 0)
        bits = 1, colours = 2;

    /* Rounds the row up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
       words, 12 bytes. */
    const unsigned long stored = (unsigned long)((w * bits + 31) / 32 * 4);
    /* The pixels start after the palette or the three masks: 54 + 1024 = 1078 for pal8, 54 + 12 =
       66 for rgb16. */
    const unsigned long offset = 54 + (unsigned long)colours * 4 + (masks ? 12 : 0);
    unsigned char head[54];
    memset(head, 0, sizeof head);
    head[0] = 'B', head[1] = 'M';
    put32(head + 2, offset + stored * (unsigned long)h);
    put32(head + 10, offset);
    put32(head + 14, 40);
    put32(head + 18, (unsigned long)w);
    put32(head + 22, (unsigned long)h);
    put16(head + 26, 1);
    put16(head + 28, (unsigned)bits);
    put32(head + 30, compression);
    put32(head + 34, stored * (unsigned long)h);

    FILE *f = fopen(name, "wb");
    if (f == NULL) return 0;
    fwrite(head, 1, sizeof head, f);
    for (int i = 0; i < colours; ++i) {
        /* Palettes: 256 colours over the pattern's cube, 16 and 2 greys. */
        unsigned char entry[4] = {0, 0, 0, 0};
        if (colours == 256) {
            /* The index holds 3 bits of red, 3 of green and 2 of blue, each spread over 0 to 255.
               This must agree with how the 8-bit pixels are packed further down. */
            entry[2] = (unsigned char)((i >> 5) * 255 / 7);
            entry[1] = (unsigned char)(((i >> 2) & 7) * 255 / 7);
            entry[0] = (unsigned char)((i & 3) * 255 / 3);
        } else {
            /* Even steps from black to white: 17 apart for 16 colours, just 0 and 255 for 2. */
            entry[0] = entry[1] = entry[2] = (unsigned char)(i * 255 / (colours - 1));
        }
        fwrite(entry, 1, 4, f);
    }
    if (masks) {
        unsigned char m[12];
        put32(m, 0xF800), put32(m + 4, 0x07E0), put32(m + 8, 0x001F);
        fwrite(m, 1, 12, f);
    }
    unsigned char *row = calloc(stored, 1);
    if (row == NULL) return fclose(f), 0;
    const int is_sample = strcmp(kind, "sample") == 0;
    for (long y = h - 1; y >= 0; --y) { /* bottom row first */
        /* The 1-bit and 4-bit cases only OR bits in, so the previous row must be wiped. It also
           keeps the padding zero. */
        memset(row, 0, stored);
        for (long x = 0; x < w; ++x) {
            unsigned char c[3];
            if (is_sample)
                scene(x, y, w, h, c);
            else
                pattern(x, y, w, h, c);
            const unsigned grey = (c[0] * 30u + c[1] * 59u + c[2] * 11u) / 100u;
            switch (bits) {
            case 1:
                if (grey < 128) row[x / 8] |= (unsigned char)(0x80 >> (x % 8));
                break;
            /* The left pixel of each pair goes into the high half. The top 4 bits of the grey are
               directly an index into the 16 greys. */
            case 4: row[x / 2] |= (unsigned char)((grey >> 4) << ((x % 2) ? 0 : 4)); break;
            case 8:
                row[x] = (unsigned char)(((c[0] >> 5) << 5) | ((c[1] >> 5) << 2) | (c[2] >> 6));
                break;
            case 16:
                put16(row + x * 2,
                      (unsigned)(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3)));
                break;
            default:
                /* Stored as B, G, R. At 32 bits the fourth byte keeps the zero from the memset. */
                row[x * (bits / 8)] = c[2], row[x * (bits / 8) + 1] = c[1],
                                row[x * (bits / 8) + 2] = c[0];
            }
        }
        fwrite(row, 1, stored, f);
    }
    free(row);
    /* Closing flushes what is still buffered, so a write error may show only here. */
    return fclose(f) == 0;
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "gif") == 0) {
        /* The size is taken less one below, to leave out the string's closing zero byte. */
        static const unsigned char gif[] = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
        FILE *f = fopen(argv[2], "wb");
        return f != NULL && fwrite(gif, 1, sizeof gif - 1, f) == sizeof gif - 1 && fclose(f) == 0
                   ? 0
                   : 1;
    }
    if (argc != 5) {
        fprintf(stderr, "usage: make_fixture KIND WIDTH HEIGHT FILE | make_fixture gif FILE\n");
        return 2;
    }
    const char *kind = argv[1];
    /* Text that is not a number becomes 0 and is refused by the check that follows. */
    const long w = atol(argv[2]), h = atol(argv[3]);
    if (w < 1 || h < 1) return 2;
    if (strcmp(kind, "truncated") == 0 || strcmp(kind, "header41") == 0) {
        /* Both damaged kinds begin as a complete rgb24 file, which is then altered in place. */
        if (!write_bmp(argv[4], "rgb24", w, h)) return 1;
        FILE *f = fopen(argv[4], "rb+");
        if (f == NULL) return 1;
        if (kind[0] == 'h') {
            unsigned char size[4];
            put32(size, 41);
            /* Byte 14 holds the information header's own size, written as 40; only that field
               changes. */
            fseek(f, 14, SEEK_SET);
            fwrite(size, 1, 4, f);
            return fclose(f) == 0 ? 0 : 1;
        }
        fclose(f);
        /* 30 bytes keep the 14-byte file header and 16 of the 40 bytes that follow. */
        return truncate(argv[4], 30) == 0 ? 0 : 1; /* cut inside the information header */
    }
    return write_bmp(argv[4], kind, w, h) ? 0 : 1;
}
