/*
 * tivra1: a small BMP picture library.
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
 * The library is not reentrant for bmpremap, bmpinsert and bmpmerge, which
 * share one internal second record; every other function touches only the
 * record it is given.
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
TIVRA_API int TIVRA_CDECL checkbmp(const char *name, PicRecord *pic) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL Pic_Valid(const char *name) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL Pic_ValidExt(const char *name, int by_extension) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL Pic_ExtValid(const char *extension) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL Pic_Read(const char *name, PicRecord *pic, int option1,
                                   int option2) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL Pic_Read_Alpha(const char *name, PicRecord *pic) TIVRA_NOEXCEPT;

/* Catalogue and save-format list */
TIVRA_API int TIVRA_CDECL Pic_Count(void) TIVRA_NOEXCEPT;
TIVRA_API const char *TIVRA_CDECL Pic_Description(int row) TIVRA_NOEXCEPT;
TIVRA_API const char *TIVRA_CDECL Pic_Pattern(int row) TIVRA_NOEXCEPT;
TIVRA_API const char *TIVRA_CDECL Pic_Extension(int row) TIVRA_NOEXCEPT;
TIVRA_API const char *TIVRA_CDECL Pic_Copyright(int row) TIVRA_NOEXCEPT;
TIVRA_API const char *TIVRA_CDECL Pic_Extensions(void) TIVRA_NOEXCEPT;
TIVRA_API const char *TIVRA_CDECL Pic_GetSaveFormats(void) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL Pic_GetSaveFormat(int position) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL tivraver(PicRecord *work) TIVRA_NOEXCEPT;

/* In-memory operations */
TIVRA_API void TIVRA_CDECL Pic_RGB24(PicRecord *pic) TIVRA_NOEXCEPT;
TIVRA_API void TIVRA_CDECL Pic_Dither(PicRecord *pic) TIVRA_NOEXCEPT;
TIVRA_API void TIVRA_CDECL Pic_Crop(PicRecord *pic, int x, int y, int w, int h) TIVRA_NOEXCEPT;
TIVRA_API void TIVRA_CDECL Pic_Rotate(PicRecord *pic) TIVRA_NOEXCEPT;

/* Writing and conversion. `target` is rewritten in place with the save
   format's extension: leave room for the name plus five bytes. */
TIVRA_API int TIVRA_CDECL Pic_Write(char *target, PicRecord *pic, int save_code,
                                    int option) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL bmptoanys(const char *source, char *target, PicRecord *pic, int save_code,
                                    int option) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL Pic_Convert(const char *source, char *target, PicRecord *pic, int option1,
                                      int option2, int save_code, int write_option) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL anyto256(const char *source, const char *target, PicRecord *pic,
                                   int option1, int option2) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL anytogrey(const char *source, const char *target, PicRecord *pic,
                                    int option1, int option2) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL anytobmps(const char *source, const char *target, PicRecord *pic,
                                    int option1, int option2) TIVRA_NOEXCEPT;
TIVRA_API int TIVRA_CDECL anytoalpha(const char *source, const char *target,
                                     PicRecord *pic) TIVRA_NOEXCEPT;

/* BMP file to BMP file. Each returns the record its final release used. */
TIVRA_API PicRecord *TIVRA_CDECL bmprocess(const char *in, const char *out, PicRecord *pic,
                                           int code) TIVRA_NOEXCEPT;
TIVRA_API PicRecord *TIVRA_CDECL bmpprocess(const char *in, const char *out, PicRecord *pic,
                                            int red, int green, int blue, int all,
                                            int contrast) TIVRA_NOEXCEPT;
TIVRA_API PicRecord *TIVRA_CDECL bmpresize(const char *in, const char *out, PicRecord *pic,
                                           int new_width, int new_height) TIVRA_NOEXCEPT;
TIVRA_API PicRecord *TIVRA_CDECL bmprotate(const char *in, const char *out, PicRecord *pic,
                                           int degrees) TIVRA_NOEXCEPT;
TIVRA_API PicRecord *TIVRA_CDECL bmpcrop(const char *in, const char *out, PicRecord *pic, int x,
                                         int y, int w, int h) TIVRA_NOEXCEPT;
TIVRA_API PicRecord *TIVRA_CDECL bmpsharpen(const char *in, const char *out, PicRecord *pic,
                                            double amount) TIVRA_NOEXCEPT;
TIVRA_API PicRecord *TIVRA_CDECL bmpremap(const char *in, const char *out, PicRecord *pic,
                                          const char *palette_file) TIVRA_NOEXCEPT;
TIVRA_API PicRecord *TIVRA_CDECL bmpinsert(const char *in, const char *out, PicRecord *pic,
                                           const char *overlay, int x, int y) TIVRA_NOEXCEPT;
TIVRA_API PicRecord *TIVRA_CDECL bmpmerge(const char *in, const char *out, PicRecord *pic,
                                          const char *second) TIVRA_NOEXCEPT;

/* Windows global-memory export */
TIVRA_API void *TIVRA_CDECL LoadAsDIB(const char *name, PicRecord *pic) TIVRA_NOEXCEPT;
TIVRA_API void *TIVRA_CDECL LoadAsDIB2(const char *name, PicRecord *pic, int option1,
                                       int option2) TIVRA_NOEXCEPT;
TIVRA_API void *TIVRA_CDECL LoadAsBitmap(const char *name, PicRecord *pic) TIVRA_NOEXCEPT;
TIVRA_API void TIVRA_CDECL FreeBitmapMemory(void *block) TIVRA_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* TIVRA1_H */
