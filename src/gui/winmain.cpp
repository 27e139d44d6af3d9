/*
 * Windows entry point: runs the GUI with this instance, returning its result.
 */
#include <windows.h>

#include "gui/gui.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return kor::gui::RunKorSync(instance); }
