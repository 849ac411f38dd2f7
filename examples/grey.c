/* grey: converts BMP files to 8-bit grey BMP files, file to file, and says
 * why each file that fails did.
 *
 *   grey OUTFOLDER FILE...
 *
 * anytogrey reads, converts and writes in one call and releases the record
 * before it returns, so one zeroed record serves every file. It says only
 * whether it wrote the output; Pic_Valid tells a file that is no BMP from
 * one that could not be read or written. */
#include <stdio.h>
#include <string.h>
#include <tivra1.h>

/* The last part of a path. */
static const char *base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash != NULL ? slash + 1 : path;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: grey OUTFOLDER FILE...\n");
        return 2;
    }
    PicRecord pic = {0};
    int failed = 0;
    for (int i = 2; i < argc; ++i) {
        char out[4096];
        if (snprintf(out, sizeof out, "%s/%s", argv[1], base_name(argv[i])) >= (int)sizeof out) {
            fprintf(stderr, "grey: %s: name too long\n", argv[i]);
            ++failed;
            continue;
        }
        if (anytogrey(argv[i], out, &pic, 0, 0)) {
            /* The released record still describes the picture written. */
            printf("%s -> %s (%d x %d, %d bits)\n", argv[i], out, pic.width, pic.height, pic.bits);
            continue;
        }
        ++failed;
        const int code = Pic_Valid(argv[i]);
        if (code != 1)
            fprintf(stderr, "grey: %s: not a Windows Bitmap (%s)\n", argv[i],
                    code == 0 ? "unknown format" : Pic_Description(code));
        else
            fprintf(stderr, "grey: %s: could not be read, or %s could not be written\n", argv[i],
                    out);
    }
    return failed == 0 ? 0 : 1;
}
