/* viewer: a small Windows picture viewer on tivra1.dll.
 *
 *   viewer [FILE]
 *
 * File > Open reads a BMP with LoadAsDIB and the window paints the packed
 * DIB with StretchDIBits, scaled to fit. Edit > Copy puts the DIB on the
 * clipboard as CF_DIB. File > Save As writes the picture through Pic_Write.
 * Every block LoadAsDIB returns goes back through FreeBitmapMemory: when
 * another file replaces it and when the window closes.
 *
 * Build with MinGW from the kit's folder:
 *   gcc -mwindows -I include viewer.c dib_view.c -L lib -ltivra1 -lcomdlg32 -o viewer.exe
 * or with Visual C++:
 *   cl /I include viewer.c dib_view.c lib\tivra1.lib user32.lib gdi32.lib comdlg32.lib
 */
#include "dib_view.h"
#include "tivra1.h"

#include <commdlg.h>
#include <string.h>
#include <windows.h>

enum { ID_OPEN = 1, ID_SAVE, ID_COPY, ID_EXIT };

static BITMAPINFOHEADER *shown;   /* LoadAsDIB's block, or NULL */
static char shown_name[MAX_PATH]; /* the file it came from */

static void complain(HWND window, const char *what, const char *name) {
    char text[MAX_PATH + 64];
    wsprintfA(text, "%s:\n%s", what, name);
    MessageBoxA(window, text, "viewer", MB_OK | MB_ICONWARNING);
}

/* Replaces the picture shown by the file `name`; keeps the old one when the
   file cannot be read. */
static void open_file(HWND window, const char *name) {
    PicRecord pic;
    memset(&pic, 0, sizeof pic);
    BITMAPINFOHEADER *dib = LoadAsDIB(name, &pic);
    if (dib == NULL) {
        complain(window, "Not a readable BMP file", name);
        return;
    }
    FreeBitmapMemory(shown);
    shown = dib;
    lstrcpynA(shown_name, name, MAX_PATH);
    SetWindowTextA(window, shown_name);
    InvalidateRect(window, NULL, TRUE);
}

static void choose_and_open(HWND window) {
    char name[MAX_PATH] = "";
    OPENFILENAMEA dialog;
    memset(&dialog, 0, sizeof dialog);
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = "Bitmaps (*.bmp;*.dib)\0*.bmp;*.dib\0All files\0*.*\0";
    dialog.lpstrFile = name;
    dialog.nMaxFile = sizeof name;
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (GetOpenFileNameA(&dialog)) open_file(window, name);
}

/* Reads the shown file again and writes it as a BMP under a new name. */
static void save_as(HWND window) {
    /* Pic_Write rewrites the name with the format's extension: room for it. */
    char name[MAX_PATH + 8] = "";
    OPENFILENAMEA dialog;
    memset(&dialog, 0, sizeof dialog);
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = "Windows Bitmap (*.bmp)\0*.bmp\0";
    dialog.lpstrFile = name;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrDefExt = "bmp";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    if (!GetSaveFileNameA(&dialog)) return;
    PicRecord pic;
    memset(&pic, 0, sizeof pic);
    int written = 0;
    if (Pic_Read(shown_name, &pic, 0, 0) == 1) written = Pic_Write(name, &pic, 1, 0);
    /* The pixels come from the DLL's C runtime, msvcrt.dll. */
    void(__cdecl * crt_free)(void *) = (void(__cdecl *)(void *))(void (*)(void))GetProcAddress(
        GetModuleHandleA("msvcrt.dll"), "free");
    if (crt_free != NULL) crt_free(pic.pixels);
    if (written != 1) complain(window, "Could not write", name);
}

static void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (shown != NULL) {
        RECT client, fit;
        GetClientRect(window, &client);
        fit = dib_fit(shown, client.right, client.bottom);
        dib_paint(dc, shown, fit.left, fit.top, fit.right - fit.left, fit.bottom - fit.top);
        ExcludeClipRect(dc, fit.left, fit.top, fit.right, fit.bottom);
    }
    FillRect(dc, &ps.rcPaint, (HBRUSH)GetStockObject(GRAY_BRUSH));
    EndPaint(window, &ps);
}

static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case ID_OPEN: choose_and_open(window); return 0;
        case ID_SAVE:
            if (shown != NULL) save_as(window);
            return 0;
        case ID_COPY:
            if (shown != NULL && !dib_to_clipboard(window, shown))
                complain(window, "Could not copy", shown_name);
            return 0;
        case ID_EXIT: DestroyWindow(window); return 0;
        }
        break;
    case WM_SIZE: InvalidateRect(window, NULL, TRUE); return 0;
    case WM_ERASEBKGND: return 1; /* paint() fills around the picture */
    case WM_PAINT: paint(window); return 0;
    case WM_DESTROY:
        FreeBitmapMemory(shown);
        shown = NULL;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, w, l);
}

static HMENU make_menu(void) {
    HMENU file = CreatePopupMenu(), edit = CreatePopupMenu(), bar = CreateMenu();
    AppendMenuA(file, MF_STRING, ID_OPEN, "&Open...\tCtrl+O");
    AppendMenuA(file, MF_STRING, ID_SAVE, "Save &As...\tCtrl+S");
    AppendMenuA(file, MF_SEPARATOR, 0, NULL);
    AppendMenuA(file, MF_STRING, ID_EXIT, "E&xit");
    AppendMenuA(edit, MF_STRING, ID_COPY, "&Copy\tCtrl+C");
    AppendMenuA(bar, MF_POPUP, (UINT_PTR)file, "&File");
    AppendMenuA(bar, MF_POPUP, (UINT_PTR)edit, "&Edit");
    return bar;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
    (void)previous;
    WNDCLASSA kind;
    memset(&kind, 0, sizeof kind);
    kind.lpfnWndProc = window_proc;
    kind.hInstance = instance;
    kind.hCursor = LoadCursor(NULL, IDC_ARROW);
    kind.lpszClassName = "tivra1_viewer";
    RegisterClassA(&kind);
    HWND window = CreateWindowA("tivra1_viewer", "viewer", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 640, 480, NULL, make_menu(), instance, NULL);
    if (window == NULL) return 1;

    ACCEL keys[] = {{FVIRTKEY | FCONTROL, 'O', ID_OPEN},
                    {FVIRTKEY | FCONTROL, 'S', ID_SAVE},
                    {FVIRTKEY | FCONTROL, 'C', ID_COPY}};
    HACCEL accelerators = CreateAcceleratorTableA(keys, 3);
    if (command_line != NULL && command_line[0] != '\0') {
        /* One file name, quotes removed. */
        char name[MAX_PATH];
        const char *from = command_line[0] == '"' ? command_line + 1 : command_line;
        lstrcpynA(name, from, MAX_PATH);
        char *quote = strchr(name, '"');
        if (quote != NULL) *quote = '\0';
        open_file(window, name);
    }
    ShowWindow(window, show);
    UpdateWindow(window);

    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        if (TranslateAcceleratorA(window, accelerators, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    DestroyAcceleratorTable(accelerators);
    return (int)message.wParam;
}
