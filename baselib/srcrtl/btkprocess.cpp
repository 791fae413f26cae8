// The library's default process stream.
#include "baselib/srcrtl/btkprocess.h"

constinit btkProcess::DefaultStream btkProcess::StdStream;
