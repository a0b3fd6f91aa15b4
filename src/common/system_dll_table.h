// The functions the tool takes from system DLLs that are not KnownDLLs.
//
// Windows looks for such a DLL in the folder of the .exe before the system
// folder, so the tool does not import them through the loader: its start-up
// code loads each one from the system folder and fills the import slot that
// the SDK headers' dllimport calls go through (system_dll_imports_win.cpp).
//
// One line per function: X(dll, function, argument bytes). The DLL is its
// file name without ".dll". The argument bytes are the stdcall suffix of the
// i686 import name (__imp__recv@16); they are checked against the function's
// declared type at compile time, and a slot the code calls but this list
// lacks is an undefined symbol at link time.
#pragma once

#define QLM_SYSTEM_DLL_IMPORTS(X)                \
    /* the WinINet transport */                  \
    X(wininet, HttpOpenRequestA, 32)             \
    X(wininet, HttpQueryInfoW, 20)               \
    X(wininet, HttpSendRequestW, 20)             \
    X(wininet, InternetCloseHandle, 4)           \
    X(wininet, InternetConnectA, 32)             \
    X(wininet, InternetOpenA, 20)                \
    X(wininet, InternetReadFile, 16)             \
    /* the socket transport and the resolve step */ \
    X(wsock32, WSACleanup, 0)                    \
    X(wsock32, WSAGetLastError, 0)               \
    X(wsock32, WSAStartup, 8)                    \
    X(wsock32, closesocket, 4)                   \
    X(wsock32, connect, 12)                      \
    X(wsock32, gethostbyaddr, 12)                \
    X(wsock32, gethostbyname, 4)                 \
    X(wsock32, htons, 4)                         \
    X(wsock32, inet_addr, 4)                     \
    X(wsock32, inet_ntoa, 4)                     \
    X(wsock32, ioctlsocket, 12)                  \
    X(wsock32, recv, 16)                         \
    X(wsock32, select, 20)                       \
    X(wsock32, send, 16)                         \
    X(wsock32, shutdown, 8)                      \
    X(wsock32, socket, 12)                       \
    /* the dialog's step list */                 \
    X(comctl32, ImageList_Create, 20)            \
    X(comctl32, ImageList_ReplaceIcon, 12)       \
    X(comctl32, InitCommonControls, 0)           \
    /* the package signature check */            \
    X(crypt32, CryptDecodeObjectEx, 32)          \
    X(crypt32, CryptImportPublicKeyInfo, 16)
