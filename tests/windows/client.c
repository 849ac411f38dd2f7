/*
 * A client of tivra1 as an application links it: reads sample.bmp and
 * palette.bmp from the current folder with Pic_Read, turns each with
 * bmprocess into turned.bmp and packs it with LoadAsDIB, printing what each
 * gave. The lines are the same
 * on every system and every way of reaching the library, so one expected
 * listing checks them all.
 *
 * Built three ways:
 *   linked       calls the functions through an import library (or the
 *                shared library on Linux);
 *   CLIENT_DYNAMIC  finds them with GetProcAddress, by name ("name") or
 *                by ordinal ("ordinal") as the first argument says;
 *   CLIENT_NO_CRT   no C runtime at all (the MSVC-style link with only
 *                kernel32.dll): entry point client_entry.
 */
#include "tivra1.h"

#include <stddef.h>

#if defined(_WIN32)
/* The few kernel32 functions used, declared here so the program needs no
   Windows headers. */
typedef void *HANDLE;
typedef unsigned long DWORD;
typedef void (*FARPROC)(void); /* any function: cast to its real type */
#define DECLARE_KERNEL32(type) __declspec(dllimport) type __stdcall
DECLARE_KERNEL32(HANDLE) GetStdHandle(DWORD which);
DECLARE_KERNEL32(int)
WriteFile(HANDLE file, const void *data, DWORD bytes, DWORD *written, void *overlapped);
DECLARE_KERNEL32(HANDLE)
CreateFileA(const char *name, DWORD access, DWORD share, void *security, DWORD disposition,
            DWORD flags, HANDLE templ);
DECLARE_KERNEL32(int) ReadFile(HANDLE file, void *data, DWORD bytes, DWORD *got, void *overlapped);
DECLARE_KERNEL32(int) CloseHandle(HANDLE handle);
DECLARE_KERNEL32(void *) LoadLibraryA(const char *name);
DECLARE_KERNEL32(void *) GetModuleHandleA(const char *name);
DECLARE_KERNEL32(FARPROC) GetProcAddress(void *module, const char *name);
DECLARE_KERNEL32(void) ExitProcess(unsigned status);
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define INVALID_HANDLE ((HANDLE)(size_t)-1)

static void out(const char *text, unsigned length) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

/* Feeds a file's bytes to `take` in blocks; -1 when it cannot be read. */
static long read_all(const char *name, void (*take)(const unsigned char *, unsigned long)) {
    static unsigned char block[4096];
    HANDLE file = CreateFileA(name, 0x80000000u /* GENERIC_READ */, 1 /* FILE_SHARE_READ */, 0,
                              3 /* OPEN_EXISTING */, 0, 0);
    if (file == INVALID_HANDLE) return -1;
    long total = 0;
    DWORD got = 0;
    while (ReadFile(file, block, sizeof block, &got, 0) && got > 0) {
        take(block, got);
        total += (long)got;
    }
    CloseHandle(file);
    return total;
}

/* Pic_Read's pixels come from the C runtime the DLL uses, msvcrt.dll; a
   program with another runtime (or none) frees them through that one. */
static void free_pixels(void *pixels) {
    void (*crt_free)(void *) =
        (void (*)(void *))GetProcAddress(GetModuleHandleA("msvcrt.dll"), "free");
    if (crt_free != 0) crt_free(pixels);
}
#else
#include <stdlib.h>
#include <unistd.h>

static void out(const char *text, unsigned length) {
    if (write(1, text, length) < 0) return;
}

static long read_all(const char *name, void (*take)(const unsigned char *, unsigned long)) {
    static unsigned char block[4096];
    FILE *file = fopen(name, "rb");
    if (file == NULL) return -1;
    long total = 0;
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0) {
        take(block, got);
        total += (long)got;
    }
    fclose(file);
    return total;
}

static void free_pixels(void *pixels) { free(pixels); }
#endif

/* Output without a C runtime: texts, decimal and hexadecimal numbers. */
static void text(const char *s) {
    unsigned n = 0;
    while (s[n] != 0)
        ++n;
    out(s, n);
}

static void decimal(long value) {
    char digits[24];
    int at = (int)sizeof digits;
    unsigned long magnitude = value < 0 ? 0ul - (unsigned long)value : (unsigned long)value;
    do {
        digits[--at] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[--at] = '-';
    out(digits + at, (unsigned)(sizeof digits - (unsigned)at));
}

static void hex32(unsigned long value) {
    char digits[8];
    for (int i = 7; i >= 0; --i, value >>= 4)
        digits[i] = "0123456789abcdef"[value & 15];
    out(digits, 8);
}

/* FNV-1a over the bytes fed to it. */
static unsigned long hash;
static void hash_start(void) { hash = 2166136261ul; }
static void hash_bytes(const unsigned char *bytes, unsigned long count) {
    for (unsigned long i = 0; i < count; ++i)
        hash = ((hash ^ bytes[i]) * 16777619ul) & 0xfffffffful;
}

static unsigned long little(const unsigned char *at, int bytes) {
    unsigned long value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

/* The functions used, however they were found. */
static struct {
    int(TIVRA_CDECL *read)(const char *, PicRecord *, int, int);
    PicRecord *(TIVRA_CDECL *process)(const char *, const char *, PicRecord *, int);
    void *(TIVRA_CDECL *dib)(const char *, PicRecord *);
    void(TIVRA_CDECL *free_block)(void *);
} api;

/* Zeroed storage: the records start out owning nothing. */
static PicRecord record, second, third;

/* What the three functions give for one file. */
static int show(const char *name) {
    text(name);
    text("\nPic_Read: ");
    decimal(api.read(name, &record, 0, 0));
    text(", ");
    decimal(record.width);
    text(" x ");
    decimal(record.height);
    text(", ");
    decimal(record.bits);
    text(" bits, ");
    decimal(record.colours);
    text(" colours, variant ");
    decimal(record.variant);
    text(", palette ");
    hash_start();
    hash_bytes(&record.palette[0][0], 3ul * (unsigned long)record.colours);
    hex32(hash);
    text(", pixels ");
    hash_start();
    const unsigned long width = (unsigned long)record.width;
    const unsigned long row = record.bits == 24  ? 3 * width
                              : record.bits == 1 ? (width + 7) / 8
                                                 : width;
    if (record.pixels != 0) hash_bytes(record.pixels, row * (unsigned long)record.height);
    hex32(hash);
    text("\n  description: ");
    text(record.description);
    text("\n");
    free_pixels(record.pixels);
    record.pixels = 0;

    text("bmprocess 0: ");
    text(api.process(name, "turned.bmp", &second, 0) == &second ? "returns the record"
                                                                : "returns another record");
    text(", turned.bmp ");
    hash_start();
    decimal(read_all("turned.bmp", hash_bytes));
    text(" bytes, ");
    hex32(hash);
    text("\n");

    text("LoadAsDIB: ");
    unsigned char *block = (unsigned char *)api.dib(name, &third);
    if (block == 0) {
        text("NULL\n");
        return 1;
    }
    const long dib_width = (long)little(block + 4, 4), dib_height = (long)little(block + 8, 4);
    const long bits = (long)little(block + 14, 2);
    const long stride = (dib_width * bits + 31) / 32 * 4;
    const long bytes = 40 + 4L * third.colours + stride * dib_height;
    decimal((long)little(block, 4));
    text("-byte header, ");
    decimal(dib_width);
    text(" x ");
    decimal(dib_height);
    text(", ");
    decimal(bits);
    text(" bits, compression ");
    decimal((long)little(block + 16, 4));
    text(", ");
    decimal(third.colours);
    text(" colours, ");
    decimal(bytes);
    text(" bytes, ");
    hash_start();
    hash_bytes(block, (unsigned long)bytes);
    hex32(hash);
    text("\n");
    api.free_block(block);
    return 0;
}

/* A 24-bit picture and a 4-bit run-length encoded one. */
static int run(void) { return show("sample.bmp") | show("palette.bmp"); }

#if defined(CLIENT_DYNAMIC)
#include <string.h>

int main(int argc, char **argv) {
    const int by_ordinal = argc == 2 && strcmp(argv[1], "ordinal") == 0;
    if (argc != 2 || (!by_ordinal && strcmp(argv[1], "name") != 0)) {
        text("usage: client name|ordinal\n");
        return 2;
    }
    void *library = LoadLibraryA("tivra1.dll");
    if (library == 0) {
        text("tivra1.dll not found\n");
        return 1;
    }
    /* Exported names carry a leading underscore on every width; the
       ordinals are those of the module-definition file. */
#define FIND(name, ordinal)                                                                        \
    GetProcAddress(library, by_ordinal ? (const char *)(size_t)(ordinal) : name)
    FARPROC found[4] = {FIND("_Pic_Read", 20), FIND("_bmprocess", 1), FIND("_LoadAsDIB", 37),
                        FIND("_FreeBitmapMemory", 35)};
    for (int i = 0; i < 4; ++i)
        if (found[i] == 0) {
            text("an export is missing\n");
            return 1;
        }
    api.read = (int(TIVRA_CDECL *)(const char *, PicRecord *, int, int))found[0];
    api.process =
        (PicRecord * (TIVRA_CDECL *)(const char *, const char *, PicRecord *, int)) found[1];
    api.dib = (void *(TIVRA_CDECL *)(const char *, PicRecord *))found[2];
    api.free_block = (void(TIVRA_CDECL *)(void *))found[3];
    return run();
}
#else
static void link_api(void) {
    api.read = Pic_Read;
    api.process = bmprocess;
    api.dib = LoadAsDIB;
    api.free_block = FreeBitmapMemory;
}

#if defined(CLIENT_NO_CRT)
void __cdecl client_entry(void) {
    link_api();
    ExitProcess((unsigned)run());
}
#else
int main(void) {
    link_api();
    return run();
}
#endif
#endif
