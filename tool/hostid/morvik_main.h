// The tool's entry: the command line and the end of the process.
#pragma once

// Looks only at argv[1]: "-verify" prints "morvik L-01-37\n"; "-VELBORANT" turns on the
// volume-serial fallback; anything else is ignored. Then registers the cards' NDIS devices and
// prints the host identifier. Ends the process through morvik_exit.
[[noreturn]] void morvik_main(int argc, char* argv[]);

// Every end of the tool: flushes standard output and ends the process through the runtime's
// exit with `status` (0 on every path of the tool). When the output could not be delivered
// (a full device, a closed descriptor, a broken pipe) it prints one line on standard error
// and the status is 1 instead, so that a caller never takes a lost identifier for success.
[[noreturn]] void morvik_exit(int status);
