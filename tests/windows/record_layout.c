/*
 * The layout of PicRecord as programs on Windows see it: its size and every
 * field's offset, for 32-bit and 64-bit x86. Compiled (syntax only) by the
 * MinGW compilers that build tivra1.dll and by clang for the Microsoft ABI
 * (--target=i686-pc-windows-msvc, --target=x86_64-pc-windows-msvc), so a
 * program built with either toolchain agrees with the DLL on every byte of
 * the record.
 */
#include "tivra1.h"

#include <stddef.h>

#if !defined(_WIN32)
#error "a Windows target is expected"
#endif

#if defined(_WIN64)
#define AT(field, offset64, offset32)                                                              \
    _Static_assert(offsetof(PicRecord, field) == (offset64), "offset of " #field)
#define SIZE 944
#else
#define AT(field, offset64, offset32)                                                              \
    _Static_assert(offsetof(PicRecord, field) == (offset32), "offset of " #field)
#define SIZE 904
#endif

/*  field        64-bit 32-bit */
AT(width, 0, 0);
AT(height, 4, 4);
AT(bits, 8, 8);
AT(colours, 12, 12);
AT(in_file, 16, 16);
AT(description, 24, 20);
AT(palette, 104, 100);
AT(lib1, 872, 868);
AT(lib2, 880, 872);
AT(lib3, 888, 876);
AT(pixels, 896, 880);
AT(out_file, 904, 884);
AT(scratch, 912, 888);
AT(progress, 920, 892);
AT(lib4, 928, 896);
AT(variant, 936, 900);
_Static_assert(sizeof(PicRecord) == SIZE, "size of PicRecord");
_Static_assert(sizeof(((PicRecord *)0)->description) == 80, "size of description");
_Static_assert(sizeof(((PicRecord *)0)->palette) == 768, "size of palette");

/* The calling convention is part of the ABI too: a pointer to an export
   converts only to a pointer of the same convention. */
int(__cdecl *const read_function)(const char *, PicRecord *, int, int) = Pic_Read;
void(__cdecl *const progress_type)(int, int) = (PicProgress)0;
