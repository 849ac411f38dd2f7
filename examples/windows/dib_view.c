/* The drawing code of the viewer: see dib_view.h. */
#include "dib_view.h"

#include <string.h>

int dib_colours(const BITMAPINFOHEADER *dib) {
    /* An explicit count wins at any depth, even 24 bits; zero means a full table up to 8 bits, so
       4 bits gives 16 entries. */
    if (dib->biClrUsed != 0) return (int)dib->biClrUsed;
    return dib->biBitCount <= 8 ? 1 << dib->biBitCount : 0;
}

static size_t row_bytes(const BITMAPINFOHEADER *dib) {
    /* Rounds a row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, which take 16
       bytes. */
    return ((size_t)dib->biWidth * dib->biBitCount + 31) / 32 * 4;
}

size_t dib_bytes(const BITMAPINFOHEADER *dib) {
    /* A negative height marks a top-down picture; only its magnitude counts towards the size. */
    const LONG height = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    return dib->biSize + sizeof(RGBQUAD) * (size_t)dib_colours(dib) +
           row_bytes(dib) * (size_t)height;
}

const void *dib_rows(const BITMAPINFOHEADER *dib) {
    return (const BYTE *)dib + dib->biSize + sizeof(RGBQUAD) * (size_t)dib_colours(dib);
}

int dib_put(HDC dc, const BITMAPINFOHEADER *dib, int x, int y) {
    const LONG height = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    return SetDIBitsToDevice(dc, x, y, (DWORD)dib->biWidth, (DWORD)height, 0, 0, 0, (UINT)height,
                             dib_rows(dib), (const BITMAPINFO *)dib, DIB_RGB_COLORS);
}

int dib_paint(HDC dc, const BITMAPINFOHEADER *dib, int x, int y, int width, int height) {
    const LONG rows = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    SetStretchBltMode(dc, HALFTONE);
    /* Windows requires the brush origin to be set again after HALFTONE is chosen, or the brush
       pattern can be misaligned. */
    SetBrushOrgEx(dc, 0, 0, NULL);
    return StretchDIBits(dc, x, y, width, height, 0, 0, dib->biWidth, rows, dib_rows(dib),
                         (const BITMAPINFO *)dib, DIB_RGB_COLORS, SRCCOPY);
}

RECT dib_fit(const BITMAPINFOHEADER *dib, int width, int height) {
    const LONG rows = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    RECT fit = {0, 0, width, height};
    /* An empty picture or area gets the full rectangle back, which also keeps zero out of the
       divisions below. */
    if (dib->biWidth <= 0 || rows <= 0 || width <= 0 || height <= 0) return fit;
    /* width / height against biWidth / rows, in 64 bits. */
    if ((LONGLONG)width * rows > (LONGLONG)height * dib->biWidth) {
        /* The area is wider in shape than the picture, so height limits the scale: a 400 x 400
           picture in 800 x 600 gets w = 600, left = 100, right = 700. */
        const int w = (int)((LONGLONG)height * dib->biWidth / rows);
        fit.left = (width - w) / 2;
        fit.right = fit.left + w;
    } else {
        const int h = (int)((LONGLONG)width * rows / dib->biWidth);
        fit.top = (height - h) / 2;
        fit.bottom = fit.top + h;
    }
    return fit;
}

BOOL dib_to_clipboard(HWND owner, const BITMAPINFOHEADER *dib) {
    const size_t bytes = dib_bytes(dib);
    /* SetClipboardData needs memory allocated with GMEM_MOVEABLE. */
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (copy == NULL) return FALSE;
    void *to = GlobalLock(copy);
    memcpy(to, dib, bytes);
    GlobalUnlock(copy);
    if (!OpenClipboard(owner)) {
        GlobalFree(copy);
        return FALSE;
    }
    EmptyClipboard();
    const BOOL put = SetClipboardData(CF_DIB, copy) != NULL;
    CloseClipboard();
    /* Once SetClipboardData succeeds the system owns the copy, so it is freed here only on
       failure. */
    if (!put) GlobalFree(copy);
    return put;
}
