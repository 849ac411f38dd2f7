/*
 * tivra1: a small BMP picture library.
 *
 * The manual is `man 3 tivra1` (docs/api.md in the source): every function's
 * arguments, result, record before and after, files and failures, and the
 * tables of format codes, save codes, bmprocess codes, effects and variants.
 *
 * Every function works on one caller-allocated PicRecord. Zero the record
 * (or set pixels, in_file and out_file to NULL) before handing it to a
 * reading function, and set `progress` to a callback or NULL.
 *
 * Ownership: the pixel buffer belongs to the record. Functions that read
 * and then write a file release the record before they return. A caller
 * that keeps a picture read with Pic_Read (and perhaps changed in memory
 * with Pic_RGB24, Pic_Dither, Pic_Crop or Pic_Rotate) frees `pixels` with
 * the C runtime's free() when done, then sets it to NULL.
 *
 * Blocks returned by LoadAsDIB, LoadAsDIB2 and LoadAsBitmap are freed with
 * FreeBitmapMemory.
 *
 * Threads: every function may be called from several threads at once, each
 * call on a different record; one record is used by one thread at a time.
 * The second picture of bmpremap, bmpinsert and bmpmerge and the generator
 * of the 1-bit dither are the calling thread's own, so a sequence of calls
 * on one thread gives the same result whatever other threads do.
 */
#ifndef TIVRA1_H
#define TIVRA1_H

#include <stdio.h>

#if defined(_WIN32)
#define TIVRA_CDECL __cdecl
#else
#define TIVRA_CDECL
#endif

#if defined(_WIN32)
/* Exports come from the module-definition file. */
#define TIVRA_API
#elif defined(__GNUC__)
#define TIVRA_API __attribute__((visibility("default")))
#else
#define TIVRA_API
#endif

#ifdef __cplusplus
#define TIVRA_NOEXCEPT noexcept
#else
#define TIVRA_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Progress callback: (running count, total). Its result is ignored and it
   cannot stop an operation. */
typedef void(TIVRA_CDECL *PicProgress)(int done, int total);

/* A module handle slot (HMODULE on Windows). */
typedef void *PicModule;

typedef struct PicRecord {
    int width;                     /* pixels per row */
    int height;                    /* number of rows */
    int bits;                      /* 1, 4, 8 or 24 in memory */
    int colours;                   /* palette entries in use, 0..256 */
    FILE *in_file;                 /* set only while a file is being read */
    char description[80];          /* one line about the source file */
    unsigned char palette[256][3]; /* R, G, B */
    PicModule lib1;
    PicModule lib2;
    PicModule lib3;
    unsigned char *pixels; /* rows top first, unpadded; NULL: no picture */
    FILE *out_file;        /* set only while a file is being written */
    void *scratch;         /* work buffer of the quantiser */
    PicProgress progress;  /* set by the caller, or NULL */
    PicModule lib4;
    int variant; /* source pixel layout after a read */
} PicRecord;

#if defined(__cplusplus)
#define TIVRA_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define TIVRA_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
#if defined(_WIN32) && !defined(_WIN64)
TIVRA_STATIC_ASSERT(sizeof(PicRecord) == 904, "PicRecord must be 904 bytes on 32-bit Windows");
#endif

/* Reading and identification */
/* Headers and palette of a BMP file into the record, no pixels: 1 when read. */
TIVRA_API int TIVRA_CDECL checkbmp(const char *name, PicRecord *pic) TIVRA_NOEXCEPT;
/* Format code of a file by its first bytes, size and extension; 0: unknown. */
TIVRA_API int TIVRA_CDECL Pic_Valid(const char *name) TIVRA_NOEXCEPT;
/* By extension alone when by_extension is non-zero, else Pic_Valid. */
TIVRA_API int TIVRA_CDECL Pic_ValidExt(const char *name, int by_extension) TIVRA_NOEXCEPT;
/* Format code of an extension, dot included (".bmp"); 0: unknown. */
TIVRA_API int TIVRA_CDECL Pic_ExtValid(const char *extension) TIVRA_NOEXCEPT;
/* Reads a BMP file into a record that owns nothing: 1 when it holds a picture,
   whose `pixels` the caller frees with free(). The options are not used. */
TIVRA_API int TIVRA_CDECL Pic_Read(const char *name, PicRecord *pic, int option1,
                                   int option2) TIVRA_NOEXCEPT;
/* The same as Pic_Read(name, pic, 0, 0). */
TIVRA_API int TIVRA_CDECL Pic_Read_Alpha(const char *name, PicRecord *pic) TIVRA_NOEXCEPT;

/* Catalogue and save-format list */
/* The catalogue's format rows (16); rows 0 to Pic_Count() answer. The texts
   below belong to the library: never change or free them. */
TIVRA_API int TIVRA_CDECL Pic_Count(void) TIVRA_NOEXCEPT;
/* A catalogue row's description, pattern, extension list and credit line;
   "Other Image File", "*.*" and empty texts outside the catalogue. */
TIVRA_API const char *TIVRA_CDECL Pic_Description(int row) TIVRA_NOEXCEPT;
TIVRA_API const char *TIVRA_CDECL Pic_Pattern(int row) TIVRA_NOEXCEPT;
TIVRA_API const char *TIVRA_CDECL Pic_Extension(int row) TIVRA_NOEXCEPT;
TIVRA_API const char *TIVRA_CDECL Pic_Copyright(int row) TIVRA_NOEXCEPT;
/* Patterns of every extension the family knows, joined by semicolons. */
TIVRA_API const char *TIVRA_CDECL Pic_Extensions(void) TIVRA_NOEXCEPT;
/* The save list "Windows Bitmap|*.bmp|...": description and pattern of every
   save code in order. */
TIVRA_API const char *TIVRA_CDECL Pic_GetSaveFormats(void) TIVRA_NOEXCEPT;
/* Save code of a list position from 0 (or a record's `variant`); 0 outside. */
TIVRA_API int TIVRA_CDECL Pic_GetSaveFormat(int position) TIVRA_NOEXCEPT;
/* Product version of tivra.dll, or 0; the record's palette is work space. */
TIVRA_API int TIVRA_CDECL tivraver(PicRecord *work) TIVRA_NOEXCEPT;

/* In-memory operations: each replaces the record's picture, or leaves the
   record as it was when it refuses the depth, the arguments or the memory. */
/* 4- and 8-bit pictures to 24 bits. */
TIVRA_API void TIVRA_CDECL Pic_RGB24(PicRecord *pic) TIVRA_NOEXCEPT;
/* 24-bit pictures to 8 bits on a fixed palette, by ordered dither. */
TIVRA_API void TIVRA_CDECL Pic_Dither(PicRecord *pic) TIVRA_NOEXCEPT;
/* Keeps the w x h rectangle at (x, y); it must lie inside the picture. */
TIVRA_API void TIVRA_CDECL Pic_Crop(PicRecord *pic, int x, int y, int w, int h) TIVRA_NOEXCEPT;
/* A quarter turn clockwise (4, 8 and 24 bits). */
TIVRA_API void TIVRA_CDECL Pic_Rotate(PicRecord *pic) TIVRA_NOEXCEPT;

/* Writing and conversion. `target` is rewritten in place with the save
   format's extension: leave room for the name plus five bytes. */
/* Writes the picture under a save code (only 1, BMP, makes a file): 1 when
   written. The record keeps its picture. */
TIVRA_API int TIVRA_CDECL Pic_Write(char *target, PicRecord *pic, int save_code,
                                    int option) TIVRA_NOEXCEPT;
/* Reads a BMP file, then as Pic_Write; releases the record. */
TIVRA_API int TIVRA_CDECL bmptoanys(const char *source, char *target, PicRecord *pic, int save_code,
                                    int option) TIVRA_NOEXCEPT;
/* Pic_Read, then Pic_Write; releases the record. The options are not used. */
TIVRA_API int TIVRA_CDECL Pic_Convert(const char *source, char *target, PicRecord *pic, int option1,
                                      int option2, int save_code, int write_option) TIVRA_NOEXCEPT;
/* Any readable file to a BMP named `target` as given: 1 when written; the
   record comes back released. anyto256 dithers a 24-bit picture to the fixed
   palette, anytogrey makes it 8-bit grey, anytobmps and anytoalpha copy. */
TIVRA_API int TIVRA_CDECL anyto256(const char *source, const char *target, PicRecord *pic,
                                   int option1, int option2) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL anytogrey(const char *source, const char *target, PicRecord *pic,
                                    int option1, int option2) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL anytobmps(const char *source, const char *target, PicRecord *pic,
                                    int option1, int option2) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL anytoalpha(const char *source, const char *target,
                                     PicRecord *pic) TIVRA_NOEXCEPT;

/* BMP file to BMP file: read `in`, change, write `out`, release the record.
   Success shows only in `out`. Each returns the record its final release
   used: `pic`, or for bmpremap, bmpinsert and bmpmerge the calling thread's
   second record; never free anything in it. */
/* One numbered operation or effect (man 3 tivra1: bmprocess codes). */
TIVRA_API PicRecord *TIVRA_CDECL bmprocess(const char *in, const char *out, PicRecord *pic,
                                           int code) TIVRA_NOEXCEPT;
/* Brightness per channel and contrast, in percent (24-bit pictures). */
TIVRA_API PicRecord *TIVRA_CDECL bmpprocess(const char *in, const char *out, PicRecord *pic,
                                            int red, int green, int blue, int all,
                                            int contrast) TIVRA_NOEXCEPT;
/* Scales to new_width x new_height. */
TIVRA_API PicRecord *TIVRA_CDECL bmpresize(const char *in, const char *out, PicRecord *pic,
                                           int new_width, int new_height) TIVRA_NOEXCEPT;
/* Turns counter-clockwise by 0 to 89 degrees (4, 8 and 24 bits). */
TIVRA_API PicRecord *TIVRA_CDECL bmprotate(const char *in, const char *out, PicRecord *pic,
                                           int degrees) TIVRA_NOEXCEPT;
/* Keeps a rectangle, as Pic_Crop. */
TIVRA_API PicRecord *TIVRA_CDECL bmpcrop(const char *in, const char *out, PicRecord *pic, int x,
                                         int y, int w, int h) TIVRA_NOEXCEPT;
/* Sharpens (amount above 0) or blurs (below 0) a 24-bit picture; -9 to 9. */
TIVRA_API PicRecord *TIVRA_CDECL bmpsharpen(const char *in, const char *out, PicRecord *pic,
                                            double amount) TIVRA_NOEXCEPT;
/* Maps onto the palette of the BMP file `palette_file`: 8 bits. */
TIVRA_API PicRecord *TIVRA_CDECL bmpremap(const char *in, const char *out, PicRecord *pic,
                                          const char *palette_file) TIVRA_NOEXCEPT;
/* Draws `overlay` at (x, y), black transparent: 24 bits. */
TIVRA_API PicRecord *TIVRA_CDECL bmpinsert(const char *in, const char *out, PicRecord *pic,
                                           const char *overlay, int x, int y) TIVRA_NOEXCEPT;
/* Draws `second`, scaled to fit, over the picture, black transparent. */
TIVRA_API PicRecord *TIVRA_CDECL bmpmerge(const char *in, const char *out, PicRecord *pic,
                                          const char *second) TIVRA_NOEXCEPT;

/* Windows global-memory export: blocks the caller owns and frees with
   FreeBitmapMemory, never with free(). The record comes back released. */
/* A packed DIB (BITMAPINFOHEADER, colours, rows bottom first) or NULL. */
TIVRA_API void *TIVRA_CDECL LoadAsDIB(const char *name, PicRecord *pic) TIVRA_NOEXCEPT;
/* As LoadAsDIB; the options are not used. */
TIVRA_API void *TIVRA_CDECL LoadAsDIB2(const char *name, PicRecord *pic, int option1,
                                       int option2) TIVRA_NOEXCEPT;
/* The image of a BMP file, its length in pic->variant, or NULL. */
TIVRA_API void *TIVRA_CDECL LoadAsBitmap(const char *name, PicRecord *pic) TIVRA_NOEXCEPT;
/* Frees a block of the three above; NULL is ignored. */
TIVRA_API void TIVRA_CDECL FreeBitmapMemory(void *block) TIVRA_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* TIVRA1_H */
