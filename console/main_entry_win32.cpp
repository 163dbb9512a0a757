#include <windows.h>

#include <commctrl.h>

#include "console/main_dialog.h"
#include "console/resource_ids.h"

HINSTANCE programInstance = NULL;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    programInstance = instance;
    InitCommonControls();
    // A Unicode dialog: every control keeps the template's UTF-16 captions as their characters,
    // whatever the system's ANSI code page. The exit code is the id that ended the dialog (1 or
    // 2), or -1 when it could not be made.
    return static_cast<int>(
        DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_MAIN_DIALOG), NULL, MainDialogProc, 0));
}
