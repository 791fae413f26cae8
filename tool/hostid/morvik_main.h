// The tool's entry: the command line and the end of the process.
#pragma once

// Looks only at argv[1]: "-verify" prints "morvik L-01-37\n"; "-VELBORANT" turns on the
// volume-serial fallback; anything else is ignored. Then registers the cards' NDIS devices and
// prints the host identifier. Ends the process through the runtime's exit with status 0 on
// every path.
[[noreturn]] void morvik_main(int argc, char* argv[]);
