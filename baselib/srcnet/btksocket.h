// Start-up and clean-up of Windows Sockets for the whole program. The start-up is the last of
// the library's global initialisers, and its exit routine (btk_static_exit_sockets,
// btkstatic.h) is the first of the library's to run at exit.
#pragma once

// Starts WinSock 1.1 once (a failure is fatal through btk_abort) and registers the exit
// routine btk_static_exit_sockets with atexit.
void btk_socket_startup();
// Ends WinSock when this library started it; a failure is reported on standard output.
void btk_socket_cleanup();
// Whether WinSock has been started by this library.
bool btk_sockets_started();
