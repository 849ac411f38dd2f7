/* The one thing tivra1.h takes from <stdio.h>, for compiling against the
   Microsoft ABI where no C runtime headers are at hand. */
#ifndef TIVRA_TEST_STDIO_H
#define TIVRA_TEST_STDIO_H
typedef struct _iobuf FILE;
#endif
