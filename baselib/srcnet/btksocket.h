// Start-up and clean-up of Windows Sockets for the whole program.
#pragma once

// Starts WinSock 1.1 once (a failure is fatal through btk_abort) and registers the clean-up
// with atexit.
void btk_socket_startup();
// Ends WinSock when this library started it; a failure is reported on standard output.
void btk_socket_cleanup();
// The exit routine that btk_socket_startup registers.
void btk_static_exit_sockets();
// Whether WinSock has been started by this library.
bool btk_sockets_started();
