// The morvik executable: the runtime has run the base library's global initialisers by now.
#include "tool/hostid/morvik_main.h"

int main(int argc, char* argv[], char* /*envp*/[]) { morvik_main(argc, argv); }
