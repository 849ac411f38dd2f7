/*
 * Loads tivra1.dll the way an application does, with LoadLibraryA, finds
 * every export by name and by ordinal, and calls each of them once.
 *
 * Usage: tivra1_loader <folder> <product version> <DDS code>
 *   folder           sub-folder of this program's folder holding tivra1.dll
 *                    (and, depending on the case, tivra.dll and ravel.dll)
 *   product version  what tivraver should give there
 *   DDS code         what Pic_Valid should give for a "DDS " file there
 */
#include "tivra1.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* Raised only by check. It decides whether the exports get called at all and what the exit status
   is. */
static int failures = 0;

/* Counts and prints a failure, then returns, so the run goes on and later checks still report. The
   message arguments are evaluated even when the check passes: an export named both in the
   condition and in the message is really called twice. */
static void check(int ok, const char *what, ...) {
    va_list args;
    if (ok) return;
    ++failures;
    fputs("FAIL: ", stdout);
    va_start(args, what);
    vprintf(what, args);
    va_end(args);
    fputc('\n', stdout);
}

/* The export table: export_names[ordinal] and ORDINAL_<name>, made from the
   module-definition file. */
#include "export_table.h"

/* Both are filled in after the program starts, the handle by main and the table by find_exports.
   Slot 0 stays unused because ordinals start at 1. Anything that uses EXPORT has to run after both
   are set. */
static HMODULE library;
static FARPROC by_ordinal[EXPORT_COUNT + 1];

/* Calls alternate between the two ways of finding a function, so both are
   used for real. */
static FARPROC find(int ordinal) {
    /* Even ordinals are looked up by name on the spot, odd ones come from the table: ordinal 4
       goes through GetProcAddress, ordinal 5 through by_ordinal[5]. */
    if (ordinal % 2 == 0) return GetProcAddress(library, export_names[ordinal]);
    return by_ordinal[ordinal];
}

/* dll_<name>: a pointer to the export, typed by its declaration in tivra1.h. */
#define EXPORT(name)                                                                               \
    __typeof__(&name) dll_##name = (__typeof__(&name))(void (*)(void))find(ORDINAL_##name)

/* Both folder and work end in a backslash, so a file name can be appended directly. */
static char folder[MAX_PATH];
static char work[MAX_PATH];
static char sample[MAX_PATH]; /* the BMP every call reads */
/* The second record bmpremap, bmpinsert and bmpmerge gave the main thread. */
static PicRecord *main_second;

/* A name in the work folder; each call gets its own buffer, sixteen deep. */
static const char *in_work(const char *name) {
    /* The seventeenth call reuses the first buffer, so a name that must last longer is copied into
       an array of the caller's. The counter has no lock, which limits this function to the main
       thread; the early thread gets its output name from early_output instead. */
    static char paths[16][MAX_PATH];
    static int next = 0;
    char *path = paths[next++ % 16];
    snprintf(path, MAX_PATH, "%s%s", work, name);
    return path;
}

static long file_size(const char *name) {
    /* Gives -1 when the file can't be queried. Only the low 32 bits of the size are used, enough
       for the small files made here. */
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(name, GetFileExInfoStandard, &data)) return -1;
    return (long)data.nFileSizeLow;
}

static int starts_with_bm(const char *name) {
    /* A missing file gives 0, and so does one shorter than two bytes, because the read count is
       tested as well. */
    char head[2] = {0, 0};
    FILE *file = fopen(name, "rb");
    if (file == NULL) return 0;
    size_t got = fread(head, 1, 2, file);
    fclose(file);
    return got == 2 && head[0] == 'B' && head[1] == 'M';
}

/* Stores the value low byte first, whatever the host's byte order: 54 becomes 54, 0, 0, 0. */
static void put32(unsigned char *at, unsigned long value) {
    for (int i = 0; i < 4; ++i)
        at[i] = (unsigned char)(value >> (8 * i));
}

/* A 4 x 2 picture, 24 bits per pixel, bottom row first; rows need no padding. */
static void write_sample_bmp(const char *name) {
    /* 54 bytes of headers and 2 rows of 4 x 3 = 12 bytes, 78 in all. Header fields not set below
       stay 0 from the memset. */
    unsigned char bytes[54 + 24];
    memset(bytes, 0, sizeof bytes);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes + 2, sizeof bytes);
    put32(bytes + 10, 54);
    put32(bytes + 14, 40);
    put32(bytes + 18, 4);
    put32(bytes + 22, 2);
    bytes[26] = 1;
    bytes[28] = 24;
    /* Runs from 5 to 235 in steps of 10, so all 24 bytes differ and none wraps past 255. */
    for (int i = 0; i < 24; ++i)
        bytes[54 + i] = (unsigned char)(i * 10 + 5);
    FILE *file = fopen(name, "wb");
    fwrite(bytes, 1, sizeof bytes, file);
    fclose(file);
}

static void write_bytes(const char *name, const char *bytes, size_t count) {
    FILE *file = fopen(name, "wb");
    fwrite(bytes, 1, count, file);
    fclose(file);
}

/* Texts from the library, which may be null when something is wrong. */
static const char *shown(const char *text) { return text != NULL ? text : "(null)"; }
static int same(const char *have, const char *want) {
    return have != NULL && strcmp(have, want) == 0;
}

static void find_exports(void) {
    for (int ordinal = 1; ordinal <= EXPORT_COUNT; ++ordinal) {
        if (export_names[ordinal] == NULL) {
            check(0, "ordinal %d has no name in the table", ordinal);
            continue;
        }
        FARPROC named = GetProcAddress(library, export_names[ordinal]);
        /* MAKEINTRESOURCEA passes the number where a name pointer is expected; GetProcAddress
           takes such a small value as an ordinal. The result is stored even when null, and main
           calls no export unless every check here passed. */
        by_ordinal[ordinal] = GetProcAddress(library, MAKEINTRESOURCEA(ordinal));
        check(named != NULL, "%s not found by name", export_names[ordinal]);
        check(by_ordinal[ordinal] != NULL, "ordinal %d not found", ordinal);
        /* Both lookups must lead to the same address, so a function that moved to another ordinal
           is noticed even though each lookup succeeds. */
        check(named == by_ordinal[ordinal], "%s is not ordinal %d", export_names[ordinal], ordinal);
    }
    check(GetProcAddress(library, MAKEINTRESOURCEA(EXPORT_COUNT + 1)) == NULL,
          "an ordinal past the table");
    check(GetProcAddress(library, "Pic_Read") == NULL, "Pic_Read exported without its underscore");
    check(GetProcAddress(library, "DllMain") == NULL, "DllMain exported");
}

static void call_catalogue(const char *expected_version, int expected_dds) {
    EXPORT(Pic_Count);
    EXPORT(Pic_Description);
    EXPORT(Pic_Extension);
    EXPORT(Pic_Pattern);
    EXPORT(Pic_Copyright);
    EXPORT(Pic_Extensions);
    EXPORT(Pic_GetSaveFormats);
    EXPORT(Pic_GetSaveFormat);
    EXPORT(tivraver);
    EXPORT(Pic_Valid);
    EXPORT(Pic_ValidExt);
    EXPORT(Pic_ExtValid);

    check(dll_Pic_Count() == 16, "Pic_Count() = %d", dll_Pic_Count());
    check(same(dll_Pic_Description(0), "All Image Files"), "Pic_Description(0) = %s",
          shown(dll_Pic_Description(0)));
    /* Row 17 lies one past the count of 16 and row 0 before the first format; both still have a
       text, for all image files and for any file. */
    check(same(dll_Pic_Pattern(17), "*.*"), "Pic_Pattern(17) = %s", shown(dll_Pic_Pattern(17)));
    check(same(dll_Pic_Extension(11), "R8"), "Pic_Extension(11) = %s",
          shown(dll_Pic_Extension(11)));
    check(dll_Pic_Copyright(1) != NULL && same(dll_Pic_Copyright(1), dll_Pic_Copyright(16)),
          "Pic_Copyright(1) differs from row 16");
    check(dll_Pic_Extensions() != NULL && strstr(dll_Pic_Extensions(), "*.bmp") != NULL,
          "Pic_Extensions() lacks *.bmp");
    /* 21 is the length of the expected text including its second bar, so only the first entry of
       the list is compared. */
    check(dll_Pic_GetSaveFormats() != NULL &&
              strncmp(dll_Pic_GetSaveFormats(), "Windows Bitmap|*.bmp|", 21) == 0,
          "Pic_GetSaveFormats() = %s", shown(dll_Pic_GetSaveFormats()));
    check(dll_Pic_GetSaveFormat(15) == 16, "Pic_GetSaveFormat(15) = %d", dll_Pic_GetSaveFormat(15));

    /* The version resource of tivra.dll beside tivra1.dll, read for real. */
    PicRecord record;
    memset(&record, 0, sizeof record);
    /* A marker value: with the rest of the record zeroed, a changed width or a non-null pixels
       pointer shows that tivraver wrote where it should not. */
    record.width = 77;
    int version = dll_tivraver(&record);
    check(version == atoi(expected_version), "tivraver() = %d, want %s", version, expected_version);
    check(record.width == 77 && record.pixels == NULL, "tivraver touched more than the palette");

    const char *bmp = sample;
    /* The sample is created here, and the functions run after this one all read it, so
       call_catalogue has to come first. */
    write_sample_bmp(bmp);
    check(dll_Pic_Valid(bmp) == 1, "Pic_Valid(bmp) = %d", dll_Pic_Valid(bmp));
    check(dll_Pic_ValidExt("x.gif", 1) == 2, "Pic_ValidExt(x.gif, 1) = %d",
          dll_Pic_ValidExt("x.gif", 1));
    check(dll_Pic_ExtValid(".bmp") == 1, "Pic_ExtValid(.bmp) = %d", dll_Pic_ExtValid(".bmp"));

    /* DDS is identified only when ravel.dll can be loaded: the data-file probe. */
    const char *dds = in_work("texture.dds");
    /* The length is given explicitly because the content has zero bytes in it, where a string
       function would stop. */
    write_bytes(dds, "DDS |\0\0\0\0\0\0\0", 12);
    check(dll_Pic_Valid(dds) == expected_dds, "Pic_Valid(dds) = %d, want %d", dll_Pic_Valid(dds),
          expected_dds);
}

static void call_memory_operations(void) {
    EXPORT(Pic_Read);
    EXPORT(Pic_Read_Alpha);
    EXPORT(checkbmp);
    EXPORT(Pic_RGB24);
    EXPORT(Pic_Dither);
    EXPORT(Pic_Crop);
    EXPORT(Pic_Rotate);
    EXPORT(Pic_Write);
    const char *bmp = sample;
    PicRecord record;

    memset(&record, 0, sizeof record);
    check(dll_checkbmp(bmp, &record) != 0 && record.width == 4 && record.height == 2, "checkbmp");
    /* The pixels come from the library but are freed by this program, which works only while both
       use the same C runtime heap. */
    free(record.pixels);

    memset(&record, 0, sizeof record);
    check(dll_Pic_Read_Alpha(bmp, &record) == 1 && record.pixels != NULL, "Pic_Read_Alpha");
    free(record.pixels);

    memset(&record, 0, sizeof record);
    /* One record passes through the whole chain: 4x2 when read, 2x4 after the rotation, 2x2 after
       the crop, 8 bits after dithering and 24 again after Pic_RGB24. Each step needs the result of
       the one before. */
    check(dll_Pic_Read(bmp, &record, 0, 0) == 1 && record.bits == 24, "Pic_Read");
    dll_Pic_Rotate(&record);
    check(record.width == 2 && record.height == 4, "Pic_Rotate gave %dx%d", record.width,
          record.height);
    dll_Pic_Crop(&record, 0, 1, 2, 2);
    check(record.width == 2 && record.height == 2, "Pic_Crop gave %dx%d", record.width,
          record.height);
    dll_Pic_Dither(&record);
    check(record.bits == 8, "Pic_Dither gave %d bits", record.bits);
    dll_Pic_RGB24(&record);
    check(record.bits == 24 && record.colours == 0, "Pic_RGB24 gave %d bits", record.bits);

    /* Pic_Write changes the name it is given, here from .xyz to .bmp, so it gets a writable array
       of full path size. */
    char target[MAX_PATH];
    snprintf(target, sizeof target, "%s", in_work("written.xyz"));
    check(dll_Pic_Write(target, &record, 1, 0) == 1, "Pic_Write");
    check(strcmp(target + strlen(target) - 4, ".bmp") == 0 && starts_with_bm(target),
          "Pic_Write wrote %s", target);
    free(record.pixels);

    /* A 1-bit picture refused by the Targa format: the message box comes up
       and, with no one to click it in a headless run, returns at once. */
    memset(&record, 0, sizeof record);
    record.width = 8;
    record.height = 1;
    record.bits = 1;
    record.colours = 2;
    /* Eight zero bytes are more than the single row of eight 1-bit pixels takes. The refused write
       leaves the buffer to the caller, who frees it below. */
    record.pixels = (unsigned char *)calloc(1, 8);
    snprintf(target, sizeof target, "%s", in_work("refused.tga"));
    check(dll_Pic_Write(target, &record, 23, 0) == 0, "Pic_Write of a 1-bit picture as Targa");
    free(record.pixels);
}

static void call_file_functions(void) {
    EXPORT(bmptoanys);
    EXPORT(Pic_Convert);
    EXPORT(anyto256);
    EXPORT(anytogrey);
    EXPORT(anytobmps);
    EXPORT(anytoalpha);
    EXPORT(bmprocess);
    EXPORT(bmpprocess);
    EXPORT(bmpresize);
    EXPORT(bmprotate);
    EXPORT(bmpcrop);
    EXPORT(bmpsharpen);
    EXPORT(bmpremap);
    EXPORT(bmpinsert);
    EXPORT(bmpmerge);
    const char *bmp = sample;
    PicRecord record;
    char target[MAX_PATH];
    /* Cleared once and then shared by all the calls below, which must leave it usable for the next
       one; the last check wants its pixels null. */
    memset(&record, 0, sizeof record);

    snprintf(target, sizeof target, "%s", in_work("anys.bmp"));
    check(dll_bmptoanys(bmp, target, &record, 1, 0) == 1 && starts_with_bm(target), "bmptoanys");
    /* The name says .gif, but the file is looked for as convert.bmp: the format argument decides
       the extension, not the name passed in. */
    snprintf(target, sizeof target, "%s", in_work("convert.gif"));
    check(dll_Pic_Convert(bmp, target, &record, 0, 0, 1, 0) == 1 &&
              starts_with_bm(in_work("convert.bmp")),
          "Pic_Convert");
    check(dll_anyto256(bmp, in_work("256.bmp"), &record, 0, 0) == 1 &&
              starts_with_bm(in_work("256.bmp")),
          "anyto256");
    check(dll_anytogrey(bmp, in_work("grey.bmp"), &record, 0, 0) == 1 &&
              starts_with_bm(in_work("grey.bmp")),
          "anytogrey");
    check(dll_anytobmps(bmp, in_work("bmps.bmp"), &record, 0, 0) == 1 &&
              starts_with_bm(in_work("bmps.bmp")),
          "anytobmps");
    check(dll_anytoalpha(bmp, in_work("alpha.bmp"), &record) == 1 &&
              starts_with_bm(in_work("alpha.bmp")),
          "anytoalpha");

    /* The file-to-file functions give back the record of their last release. */
    struct {
        const char *name;
        PicRecord *result;
    } runs[] = {
        {"bmprocess", dll_bmprocess(bmp, in_work("p1.bmp"), &record, 106)},
        {"bmpprocess", dll_bmpprocess(bmp, in_work("p2.bmp"), &record, 10, 0, 0, 0, 0)},
        {"bmpresize", dll_bmpresize(bmp, in_work("p3.bmp"), &record, 8, 3)},
        {"bmprotate", dll_bmprotate(bmp, in_work("p4.bmp"), &record, 30)},
        {"bmpcrop", dll_bmpcrop(bmp, in_work("p5.bmp"), &record, 1, 0, 2, 2)},
        {"bmpsharpen", dll_bmpsharpen(bmp, in_work("p6.bmp"), &record, 0.5)},
        {"bmpremap", dll_bmpremap(bmp, in_work("p7.bmp"), &record, bmp)},
        {"bmpinsert", dll_bmpinsert(bmp, in_work("p8.bmp"), &record, bmp, 1, 1)},
        {"bmpmerge", dll_bmpmerge(bmp, in_work("p9.bmp"), &record, bmp)},
    };
    /* The nine calls were already made, in the initialiser, where C leaves their order open. None
       needs another's output: each writes its own file, and nine names fit in the sixteen buffers
       of in_work. Index 2 goes with p3.bmp, so rows and file numbers must stay in step. */
    for (int i = 0; i < 9; ++i) {
        char name[16];
        snprintf(name, sizeof name, "p%d.bmp", i + 1);
        check(runs[i].result != NULL && starts_with_bm(in_work(name)), "%s", runs[i].name);
    }
    /* bmprocess hands back the caller's own record, while bmpremap hands back a second one that
       belongs to the library. */
    check(runs[0].result == &record && runs[6].result != &record, "bmprocess and bmpremap results");
    check(runs[6].result == runs[7].result && runs[7].result == runs[8].result,
          "bmpremap, bmpinsert and bmpmerge returned different second records on one thread");
    /* Kept only to be compared with the pointer the early thread receives. */
    main_second = runs[8].result;
    check(record.pixels == NULL, "the file functions left pixels in the record");
}

/* A thread that exists before the library is loaded: its thread-local
   storage is made when it first calls in. It merges the sample over itself,
   as call_file_functions does, once the main thread lets it go. */
static HANDLE early_go;
/* Written by the early thread and read by the main thread only after waiting for that thread to
   end, so no lock is needed. */
static PicRecord *early_result;
static char early_output[MAX_PATH];

static DWORD WINAPI early_thread(LPVOID unused) {
    (void)unused;
    /* Has to come before EXPORT: when this thread starts, the library may not be loaded nor its
       ordinals found. */
    WaitForSingleObject(early_go, INFINITE);
    EXPORT(bmpmerge);
    PicRecord record;
    memset(&record, 0, sizeof record);
    early_result = dll_bmpmerge(sample, early_output, &record, sample);
    return 0;
}

static int same_bytes(const char *a, const char *b) {
    FILE *fa = fopen(a, "rb"), *fb = fopen(b, "rb");
    int same = fa != NULL && fb != NULL;
    while (same) {
        /* Files of different length are caught too: the shorter one gives EOF against a byte,
           which clears the result before the loop ends. Two files that end together are equal; one
           that can't be opened makes the answer 0. */
        int ca = fgetc(fa), cb = fgetc(fb);
        if (ca != cb) same = 0;
        if (ca == EOF || cb == EOF) break;
    }
    if (fa != NULL) fclose(fa);
    if (fb != NULL) fclose(fb);
    return same;
}

static void check_early_thread(HANDLE thread) {
    SetEvent(early_go);
    /* Waits up to 60000 ms, so a thread that hangs becomes a failure and not an endless run. */
    check(WaitForSingleObject(thread, 60000) == WAIT_OBJECT_0, "the early thread did not finish");
    check(early_result != NULL && early_result != main_second,
          "bmpmerge on a thread started before LoadLibrary shares the main thread's second record");
    /* p9.bmp came from the same merge of the sample over itself on the main thread, so the two
       files must match byte for byte. */
    check(same_bytes(early_output, in_work("p9.bmp")),
          "bmpmerge on a thread started before LoadLibrary wrote other bytes");
    CloseHandle(thread);
    CloseHandle(early_go);
}

static void call_global_memory(void) {
    EXPORT(LoadAsDIB);
    EXPORT(LoadAsDIB2);
    EXPORT(LoadAsBitmap);
    EXPORT(FreeBitmapMemory);
    const char *bmp = sample;
    PicRecord record;

    memset(&record, 0, sizeof record);
    unsigned char *dib = (unsigned char *)dll_LoadAsDIB(bmp, &record);
    /* The sample's pixels take 12 x 2 = 24 bytes, so at least 1088 are wanted. The test is not for
       equality because GlobalSize may report more than was asked for. The cast relies on fixed
       global memory, where pointer and handle are the same value. */
    check(dib != NULL && dib[0] == 40 && GlobalSize((HGLOBAL)dib) >= 12 * 2 + 1064, "LoadAsDIB");
    dll_FreeBitmapMemory(dib);

    memset(&record, 0, sizeof record);
    dib = (unsigned char *)dll_LoadAsDIB2(bmp, &record, 0, 0);
    check(dib != NULL && record.pixels == NULL, "LoadAsDIB2");
    dll_FreeBitmapMemory(dib);

    memset(&record, 0, sizeof record);
    unsigned char *image = (unsigned char *)dll_LoadAsBitmap(bmp, &record);
    /* Here variant carries the size of the file image, 78 for the sample. */
    check(image != NULL && image[0] == 'B' && image[1] == 'M' && record.variant == file_size(bmp),
          "LoadAsBitmap");
    dll_FreeBitmapMemory(image);
    /* Freeing null has to be accepted without a crash. */
    dll_FreeBitmapMemory(NULL);
}

static void remove_work(void) {
    char pattern[MAX_PATH];
    WIN32_FIND_DATAA found;
    snprintf(pattern, sizeof pattern, "%s*", work);
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            /* The pattern also matches the entries for the folder itself and its parent, which are
               directories and must be skipped. */
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA(in_work(found.cFileName));
        } while (FindNextFileA(search, &found));
        /* The search handle keeps the folder in use, so it is closed before the folder is removed. */
        FindClose(search);
    }
    RemoveDirectoryA(work);
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s <folder> <product version> <DDS code>\n", argv[0]);
        return 2;
    }
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, self, sizeof self);
    /* Cuts the program's path after its last backslash, leaving the folder with the backslash on
       the end. */
    while (length > 0 && self[length - 1] != '\\')
        --length;
    self[length] = '\0';
    snprintf(folder, sizeof folder, "%s%s\\", self, argv[1]);
    /* The process id keeps runs that overlap in the same folder from sharing files. */
    snprintf(work, sizeof work, "%swork-%lu\\", folder, GetCurrentProcessId());
    CreateDirectoryA(work, NULL);
    snprintf(sample, sizeof sample, "%ssample.bmp", work);

    snprintf(early_output, sizeof early_output, "%searly.bmp", work);
    /* A manual-reset event, not yet signalled: the early thread stays blocked until
       check_early_thread sets it. */
    early_go = CreateEventA(NULL, TRUE, FALSE, NULL);
    /* Must stay ahead of LoadLibraryA, and early_output and the event ahead of it. Started later,
       the thread would no longer test thread-local storage for a thread older than the library. */
    HANDLE early = CreateThread(NULL, 0, early_thread, NULL, 0, NULL);

    char path[MAX_PATH];
    snprintf(path, sizeof path, "%stivra1.dll", folder);
    library = LoadLibraryA(path);
    if (library == NULL) {
        printf("FAIL: LoadLibraryA(%s): error %lu\n", path, GetLastError());
        return 1;
    }
    find_exports();
    /* With an export missing, EXPORT could yield a null pointer and the calls would crash. The
       order inside matters as well: the sample is written first, and the early thread's check
       needs main_second and p9.bmp from call_file_functions. */
    if (failures == 0) {
        call_catalogue(argv[2], atoi(argv[3]));
        call_memory_operations();
        call_file_functions();
        call_global_memory();
        check_early_thread(early);
    } else {
        /* On this path nobody sets early_go, so the thread would wait forever; it is ended before
           the library is unloaded. */
        TerminateThread(early, 0);
    }
    check(FreeLibrary(library), "FreeLibrary");
    remove_work();
    printf("%s: %d failures\n", argv[1], failures);
    return failures == 0 ? 0 : 1;
}
