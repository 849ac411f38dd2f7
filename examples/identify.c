/* identify: names the format of every file in a folder and, for Windows
 * Bitmap files, their size and depth, without reading their pixels.
 *
 *   identify FOLDER
 *
 * Pic_Valid names a file by its first bytes, its size and its extension;
 * checkbmp reads only a BMP's headers and palette. */
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <tivra1.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: identify FOLDER\n");
        return 2;
    }
    DIR *folder = opendir(argv[1]);
    if (folder == NULL) {
        perror(argv[1]);
        return 1;
    }
    int files = 0;
    for (struct dirent *entry; (entry = readdir(folder)) != NULL;) {
        if (entry->d_name[0] == '.') continue;
        char path[4096];
        if (snprintf(path, sizeof path, "%s/%s", argv[1], entry->d_name) >= (int)sizeof path)
            continue;
        const int code = Pic_Valid(path);
        if (code == 0) continue; /* not a picture the library knows */
        ++files;
        /* Format codes 1 to 15 are also catalogue rows; the catalogue names
           every other code "Other Image File". */
        printf("%s: %s (format %d)", entry->d_name, Pic_Description(code), code);
        PicRecord pic = {0};
        if (code == 1 && checkbmp(path, &pic))
            printf(", %d x %d, %d bits: %s", pic.width, pic.height < 0 ? -pic.height : pic.height,
                   pic.bits, pic.description);
        printf("\n");
    }
    closedir(folder);
    printf("%d pictures\n", files);
    return 0;
}
