/* The drawing code of the viewer (viewer.c), kept apart so its tests can
 * run it without a window: a packed DIB as LoadAsDIB returns it, drawn,
 * copied to the clipboard and measured. */
#ifndef DIB_VIEW_H
#define DIB_VIEW_H

#include <stddef.h>
#include <windows.h>

/* Entries in the colour table of a packed DIB. */
int dib_colours(const BITMAPINFOHEADER *dib);
/* Bytes of the packed DIB: header, colour table and rows. */
size_t dib_bytes(const BITMAPINFOHEADER *dib);
/* The first row (the bottom one) of a packed DIB. */
const void *dib_rows(const BITMAPINFOHEADER *dib);

/* Draws the whole picture at its own size at (x, y): scan lines drawn. */
int dib_put(HDC dc, const BITMAPINFOHEADER *dib, int x, int y);
/* Draws it scaled into the rectangle (x, y, width, height): lines drawn. */
int dib_paint(HDC dc, const BITMAPINFOHEADER *dib, int x, int y, int width, int height);
/* The largest rectangle of the picture's shape inside width x height,
   centred: what the viewer paints into. */
RECT dib_fit(const BITMAPINFOHEADER *dib, int width, int height);

/* Puts a copy of the packed DIB on the clipboard as CF_DIB; the clipboard
   owns the copy, the caller keeps the block. Nonzero when it is there. */
BOOL dib_to_clipboard(HWND owner, const BITMAPINFOHEADER *dib);

#endif
