#include <stdio.h>
#include <tivra1.h>

int main(int argc, char **argv) {
    PicRecord pic = {0}; /* zeroed: owns nothing, no progress callback */
    if (argc != 3) return 2;
    printf("%s: format %d (%s)\n", argv[1], Pic_Valid(argv[1]),
           Pic_Description(Pic_Valid(argv[1])));
    bmprocess(argv[1], argv[2], &pic, 3); /* read, make grey, write */
    return Pic_Valid(argv[2]) == 1 && pic.bits == 8 ? 0 : 1;
}
