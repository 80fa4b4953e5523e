#pragma once
// The set-up programs' hidden window: a program's steps run as messages that the window posts to
// itself, with the program's state kept with the window.

#include "platform/win32/winuser.h"

inline constexpr UINT runStepMessage = WM_USER + 0x100;  // wParam: the step to run

// Registers the class (one left by an earlier run in the process is used as it is) and creates
// the hidden 200 x 100 window with state as its creation parameter; null when either fails.
inline HWND CreateStepWindow(const WCHAR* className, WNDPROC proc, void* state)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = proc;
    windowClass.lpszClassName = className;
    if (!RegisterClassW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return nullptr;
    return CreateWindowExW(0, className, className, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr, state);
}

// The state the window was created with; WM_CREATE keeps it with the window.
template <typename State>
State* StepState(HWND window, UINT message, LPARAM lParam)
{
    if (message == WM_CREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    return reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Runs the thread's messages until the window's WM_DESTROY posts the quit message.
inline void RunMessageLoop()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
}
