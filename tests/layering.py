#!/usr/bin/env python3
"""The layering check: reads every #include in the tree, and the undefined symbols of the built
static libraries, and fails when one crosses the layers.

The layers, bottom up: compat, baselib, platform, pfa, tool. A file may include headers of its
own layer and of the layers below it, with these limits:

- platform calls back into pfa, the one layer above it that it reaches, only through the
  bridge header pfa/bridge/pfa_bridge.h; no other pfa header is visible to platform;
- a module listed in MODULE_LIMITS includes, of the tree, only its own headers and those of
  the modules listed for it (compat/base is the ground of compat: every compat module may
  include it, and it includes no other module);
- compat's modules point one way: no chain of includes between the production code of its
  modules leads from a module back to itself (each include on such a cycle is refused);
- compat is the only code that includes operating-system headers (<unistd.h>, <sys/...>, ...).
  Above it, production code includes only standard C and C++ headers (and the compiler's
  vector-intrinsic headers), and baselib also ICU's
  <unicode/...> (its text conversion is over ICU). This holds through compat's headers too: a
  compat header that an upper layer includes must not bring an operating-system header along;
- an #include must name its header ("..." or <...>): a computed one (#include MACRO) cannot
  be followed and is refused;
- a header named <name>_internal.h is private to its layer: only that layer (and its tests)
  includes it;
- a header named <module>_seams.h holds a module's test seams: only its own layer (the module
  itself, and modules of the layer that share its seam types) and tests include it, never
  production code of the layers above.

Tests: a subsystem's tests/ folder may include what its layer may include, its own helpers, the
test helpers and seams of the layers below, and operating-system headers (tests observe the
system from outside: fork, pipes, page size). The top-level tests/ (end-to-end), bench/ and
fuzz/ folders stand above everything and may include any header of the tree and any system
header, private ones included.

The symbol check reads what the text scan cannot see (a hand-written declaration of another
layer's function, an include through a macro, a file in a folder the scan skips): for each
built library of a layer, the external symbols it uses and does not define itself (nm). Such a
symbol crosses the layers when a library of a lower layer, or the library itself, does not
define it and a library of a higher layer does with a strong definition. Not crossings:

- weak definitions (inline functions, template instances, their static locals: nm's W, V and
  u) belong to no library; every library that uses one carries its own copy;
- what the toolchain's runtime libraries define (libc, libm, libstdc++, libgcc_s) is theirs,
  even where a library of the tree replaces it (baselib's allocation operators); what other
  libraries define (ICU, the sanitizer runtimes) no library of the tree defines;
- platform's use of libpfa.a's functions declared in the bridge header: a symbol that pfa
  defines and platform uses is allowed exactly when it names a function or variable declared at
  global scope in pfa/bridge/pfa_bridge.h (any overload of it, or its unmangled name for C
  linkage and variables). Any other pfa symbol in platform - a member of a pfa class, a
  function of a namespace, a global function whose name the bridge does not declare - is a
  crossing.

The bridge is only as wide as platform's use: a name it declares that libplatform.a does not
take from libpfa.a is refused too (the rest of pfa declares what only pfa calls).

Usage: layering.py ROOT [--nm NM --cxx CXX --lib LAYER=ARCHIVE ...]
           check the tree at ROOT and, with --lib, the built archives (each named with its
           layer); prints each violation, exits 1 on any
       layering.py --self-test --nm NM --cxx CXX --ar AR
           seed violations into scratch trees (and scratch libraries built with CXX and AR),
           check that each is caught; the scratch folders are removed after the run
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Layer ranks: a file may include a layer of equal or lower rank (with the limits of
# allowed_project_include); a library may use the symbols of libraries of equal or lower rank.
RANK = {"compat": 0, "baselib": 1, "platform": 2, "pfa": 3, "tool": 4}
ABOVE_ALL = {"tests", "bench", "fuzz"}  # top-level folders that may include anything
BRIDGE = "pfa/bridge/pfa_bridge.h"  # the one pfa header platform includes
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
# Modules whose production code includes, of the tree, only its own headers and those of the
# listed modules (a module is a folder one below its layer: compat/base). Modules not listed
# include whatever their layer may.
MODULE_LIMITS = {
    "compat/base": (),
}

STD_C = {
    "assert.h", "ctype.h", "errno.h", "fenv.h", "float.h", "inttypes.h", "iso646.h", "limits.h",
    "locale.h", "math.h", "setjmp.h", "signal.h", "stdalign.h", "stdarg.h", "stdbool.h",
    "stddef.h", "stdint.h", "stdio.h", "stdlib.h", "string.h", "time.h", "uchar.h", "wchar.h",
    "wctype.h",
}
STD_CXX = {
    "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "cassert", "cctype",
    "cerrno", "cfenv", "cfloat", "charconv", "chrono", "cinttypes", "climits", "clocale",
    "cmath", "compare", "complex", "concepts", "condition_variable", "coroutine", "csetjmp",
    "csignal", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "ctime",
    "cuchar", "cwchar", "cwctype", "deque", "exception", "execution", "filesystem", "format",
    "forward_list", "fstream", "functional", "future", "initializer_list", "iomanip", "ios",
    "iosfwd", "iostream", "istream", "iterator", "latch", "limits", "list", "locale", "map",
    "memory", "memory_resource", "mutex", "new", "numbers", "numeric", "optional", "ostream",
    "queue", "random", "ranges", "ratio", "regex", "scoped_allocator", "semaphore", "set",
    "shared_mutex", "source_location", "span", "sstream", "stack", "stdexcept", "stop_token",
    "streambuf", "string", "string_view", "syncstream", "system_error", "thread", "tuple",
    "type_traits", "typeindex", "typeinfo", "unordered_map", "unordered_set", "utility",
    "valarray", "variant", "vector", "version",
}
TEST_FRAMEWORKS = ("gtest/", "gmock/", "benchmark/")
# The compiler's own headers (vector intrinsics): part of the compiler, not of the system.
COMPILER = {
    "emmintrin.h", "immintrin.h", "nmmintrin.h", "pmmintrin.h", "smmintrin.h", "tmmintrin.h",
    "x86intrin.h", "xmmintrin.h", "arm_neon.h",
}
# The toolchain's runtime libraries: what they define is theirs (see the symbol check).
RUNTIME_LIBRARIES = ("libc.so.6", "libm.so.6", "libstdc++.so", "libgcc_s.so.1")

INCLUDE = re.compile(r'^\s*#\s*include(?:\s*([<"])([^>"]+)[>"]|\s+([A-Za-z_]\w*))', re.M)


def top(path):
    return path.split("/", 1)[0]


def is_test(path):
    parts = path.split("/")
    return parts[0] in ABOVE_ALL or "tests" in parts[1:-1]


def module_of(path):
    """compat/win32/files.cpp -> compat/win32"""
    parts = path.split("/")
    return "/".join(parts[:2]) if len(parts) > 2 else parts[0]


def system_kind(name):
    if name in STD_C or name in STD_CXX or name in COMPILER:
        return "standard"
    if name.startswith("unicode/"):
        return "icu"
    if name.startswith(TEST_FRAMEWORKS):
        return "test-framework"
    return "os"


def scan(root):
    """Every source file under root: {path: [(kind, name, line)]}, kind '<', '"' or 'macro'."""
    files = {}
    for layer in list(RANK) + sorted(ABOVE_ALL):
        base = os.path.join(root, layer)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for f in sorted(filenames):
                if not f.endswith(SOURCE_EXT):
                    continue
                full = os.path.join(dirpath, f)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as handle:
                    text = handle.read()
                found = []
                for m in INCLUDE.finditer(text):
                    line = text.count("\n", 0, m.start()) + 1
                    if m.group(3):
                        found.append(("macro", m.group(3), line))
                    else:
                        found.append((m.group(1), m.group(2), line))
                files[rel] = found
    return files


def resolve(files, includer, name):
    """A quoted include as a tree path: from the top of the tree, else beside the includer."""
    if name in files:
        return name
    beside = os.path.normpath(os.path.join(os.path.dirname(includer), name)).replace(os.sep, "/")
    if beside in files:
        return beside
    return None


def allowed_project_include(includer, header):
    """None when `includer` may include the tree's `header`, else the reason it may not."""
    src, dst = top(includer), top(header)
    name = os.path.basename(header)
    if src in ABOVE_ALL:
        return None
    test = is_test(includer)
    if name.endswith("_internal.h") and src != dst:
        return "private header of " + dst
    if name.endswith("_seams.h") and not test and src != dst:
        return "test seams of " + module_of(header) + " in production code above its layer"
    if is_test(header) and not test:
        return "test helper included by production code"
    if is_test(header) and top(header) in ABOVE_ALL:
        return "helper of the top-level " + top(header) + "/ folder"
    if dst not in RANK:
        return "unknown part of the tree"
    limits = MODULE_LIMITS.get(module_of(includer))
    if limits is not None and not test and module_of(header) != module_of(includer) \
            and module_of(header) not in limits:
        return "%s includes only %s" % (module_of(includer),
                                        ", ".join((module_of(includer),) + tuple(limits)))
    if src == "platform" and dst == "pfa":
        return None if header == BRIDGE else "platform reaches pfa only through " + BRIDGE
    if RANK[dst] <= RANK[src]:
        return None
    return "%s may not include %s" % (src, dst)


def allowed_system_include(includer, name, via=None):
    src = top(includer)
    kind = system_kind(name)
    if src == "compat" and kind != "test-framework":
        return None
    if src in ABOVE_ALL or is_test(includer):
        return None
    if kind == "standard":
        return None
    if kind == "icu" and src == "baselib":
        return None
    what = {"icu": "ICU header", "os": "operating-system header",
            "test-framework": "test framework header"}[kind]
    where = " (brought in by %s)" % via if via else ""
    return "%s <%s> above compat%s" % (what, name, where) if kind != "icu" else \
        "%s <%s> above baselib%s" % (what, name, where)


def system_closure(files, start):
    """The system headers reached from `start` through compat headers: {name: compat header}."""
    reached, seen, todo = {}, {start}, [start]
    while todo:
        path = todo.pop()
        for kind, name, _ in files[path]:
            if kind == "<":
                if path != start and top(path) == "compat":
                    reached.setdefault(name, path)
                continue
            if kind != '"':
                continue
            header = resolve(files, path, name)
            if header and top(header) == "compat" and header not in seen:
                seen.add(header)
                todo.append(header)
    return reached


def module_cycles(files, layer="compat"):
    """The includes between production modules of `layer` that lie on a cycle of its modules:
    [(includer, line, name, the cycle as text)]."""
    edges = {}  # module -> {module: [(includer, line, name)]}
    for path in sorted(files):
        if top(path) != layer or is_test(path) or len(path.split("/")) < 3:
            continue
        for kind, name, line in files[path]:
            header = resolve(files, path, name) if kind == '"' else None
            if header is None or top(header) != layer or is_test(header) or len(header.split("/")) < 3:
                continue
            src, dst = module_of(path), module_of(header)
            if src != dst:
                edges.setdefault(src, {}).setdefault(dst, []).append((path, line, name))

    def path_between(start, goal):
        """The modules from start to goal along includes, or None."""
        before, todo = {start: None}, [start]
        while todo:
            module = todo.pop(0)
            if module == goal:
                chain = [goal]
                while before[chain[-1]] is not None:
                    chain.append(before[chain[-1]])
                return chain[::-1]
            for nxt in sorted(edges.get(module, {})):
                if nxt not in before:
                    before[nxt] = module
                    todo.append(nxt)
        return None

    found = []
    for src in sorted(edges):
        for dst, includes in sorted(edges[src].items()):
            back = path_between(dst, src)
            if back is not None:
                cycle = " -> ".join([src] + back)
                found.extend((includer, line, name, cycle) for includer, line, name in includes)
    return found


def check_includes(root):
    files = scan(root)
    problems = ["%s:%d: #include \"%s\": compat's modules include one another (%s); they must point one way"
                % (path, line, name, cycle) for path, line, name, cycle in module_cycles(files)]
    for path in sorted(files):
        for kind, name, line in files[path]:
            if kind == "macro":
                problems.append("%s:%d: #include %s: a computed include cannot be checked; name "
                                "the header" % (path, line, name))
                continue
            where = "%s:%d: #include %s" % (path, line, "<%s>" % name if kind == "<" else '"%s"' % name)
            if kind == "<":
                reason = allowed_system_include(path, name)
            else:
                header = resolve(files, path, name)
                reason = "not found in the tree" if header is None else allowed_project_include(path, header)
            if reason:
                problems.append("%s: %s" % (where, reason))
        if top(path) != "compat" and top(path) not in ABOVE_ALL and not is_test(path):
            for name, via in sorted(system_closure(files, path).items()):
                reason = allowed_system_include(path, name, via)
                if reason:
                    problems.append("%s: %s" % (path, reason))
    return problems


# --- The symbol check ---------------------------------------------------------------------------

STRONG = set("ABCDGRSTi")  # defined, not weak (nm's letters for external symbols)
WEAK = set("VWu")          # weak or unique definitions: inline functions, template instances
UNDEFINED = set("Uvw")     # used, not defined (w, v: weak references)


class Library:
    """The external symbols of one static archive, by member."""

    def __init__(self, layer, path):
        self.layer, self.path = layer, path
        self.strong, self.weak = {}, set()  # strong: symbol -> member
        self.uses = {}  # symbol -> the members that use it

    def defines(self, symbol):
        return symbol in self.strong or symbol in self.weak


def run(argv):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(argv), done.stderr.strip()))
    return done.stdout


def read_library(nm, layer, path):
    """nm -g -P -A: 'archive[member]: name type [value size]' per line."""
    lib = Library(layer, path)
    for line in run([nm, "-g", "-P", "-A", "--no-sort", path]).splitlines():
        where, _, rest = line.rpartition(": ")
        fields = rest.split()
        if len(fields) < 2:
            continue
        member = where[where.find("[") + 1:-1] if where.endswith("]") else os.path.basename(where)
        symbol, kind = fields[0], fields[1]
        if kind in STRONG:
            lib.strong.setdefault(symbol, member)
        elif kind in WEAK:
            lib.weak.add(symbol)
        elif kind in UNDEFINED:
            lib.uses.setdefault(symbol, set()).add(member)
    for symbol in list(lib.uses):
        if lib.defines(symbol):
            del lib.uses[symbol]
    return lib


def runtime_symbols(nm, cxx):
    """The symbols the toolchain's runtime libraries define, without their versions."""
    symbols = set()
    for name in RUNTIME_LIBRARIES:
        path = run([cxx, "-print-file-name=" + name]).strip()
        if not os.path.isabs(path) or not os.path.exists(path):
            continue
        for line in run([nm, "-D", "--defined-only", "-P", path]).splitlines():
            fields = line.split()
            if fields:
                symbols.add(fields[0].split("@")[0])
    return symbols


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


NOT_NAMES = {"if", "while", "for", "switch", "return", "sizeof", "alignof", "decltype",
             "noexcept", "static_assert", "alignas", "__attribute__", "__declspec", "operator"}


def bridge_names(header_text):
    """The names declared at global scope in the bridge header: functions (an identifier before
    '(' outside any brace) and extern variables."""
    text = strip_comments(header_text)
    text = re.sub(r"^\s*#[^\n]*", " ", text, flags=re.M)
    names, depth, paren, i = set(), 0, 0, 0
    for m in re.finditer(r"[{}()]|\bextern\b[^;{(]*?\b([A-Za-z_]\w*)\s*(?=[;=\[])|\b([A-Za-z_]\w*)\s*(?=\()",
                         text):
        token = m.group(0)
        if token == "{":
            depth += 1
        elif token == "}":
            depth -= 1
        elif token == "(":
            paren += 1
        elif token == ")":
            paren -= 1
        elif depth == 0 and paren == 0:
            name = m.group(1) or m.group(2)
            if name and name not in NOT_NAMES:
                names.add(name)
    return names


def names_declared(symbol, names):
    """The symbol is a global-scope function of one of `names` (Itanium mangling: _Z, the
    name's length, the name, then its parameters), or one of them unmangled (C linkage, a
    variable)."""
    if symbol in names:
        return True
    m = re.match(r"_Z(\d+)", symbol)
    if not m:
        return False
    length, start = int(m.group(1)), m.end()
    return symbol[start:start + length] in names and len(symbol) > start + length


def demangle(symbols):
    tool = shutil.which("c++filt")
    if not tool or not symbols:
        return {s: s for s in symbols}
    done = subprocess.run([tool], input="\n".join(symbols) + "\n", stdout=subprocess.PIPE, text=True)
    lines = done.stdout.splitlines()
    return dict(zip(symbols, lines)) if len(lines) == len(symbols) else {s: s for s in symbols}


def check_symbols(root, libraries, nm, cxx):
    """libraries: [(layer, archive path)]. The crossings the archives' symbols show."""
    libs = [read_library(nm, layer, path) for layer, path in libraries]
    runtime = runtime_symbols(nm, cxx)
    bridge_file = os.path.join(root, BRIDGE)
    bridge = set()
    if os.path.exists(bridge_file):
        with open(bridge_file, encoding="utf-8") as handle:
            bridge = bridge_names(handle.read())
    found = []
    for lib in libs:
        rank = RANK[lib.layer]
        for symbol in sorted(lib.uses):
            if symbol in runtime:
                continue
            if any(other.defines(symbol) for other in libs if RANK[other.layer] <= rank):
                continue
            owners = [other for other in libs if RANK[other.layer] > rank and symbol in other.strong]
            if not owners:
                continue
            if lib.layer == "platform" and all(o.layer == "pfa" for o in owners) \
                    and names_declared(symbol, bridge):
                continue
            found.append((lib, symbol, owners))
    names = demangle(sorted({symbol for _, symbol, _ in found}))
    problems = bridge_unused(libs, bridge)
    for lib, symbol, owners in found:
        owner = owners[0]
        for member in sorted(lib.uses[symbol]):
            extra = "" if not (lib.layer == "platform" and owner.layer == "pfa") else \
                " (platform uses of pfa only what " + BRIDGE + " declares)"
            problems.append("%s(%s): uses %s, defined by %s in %s(%s)%s" % (
                os.path.basename(lib.path), member, names[symbol], owner.layer,
                os.path.basename(owner.path), owner.strong[symbol], extra))
    return problems


def bridge_unused(libs, bridge):
    """The names the bridge declares that platform does not take from pfa (both libraries
    read), each a problem."""
    platform = [lib for lib in libs if lib.layer == "platform"]
    pfa = [lib for lib in libs if lib.layer == "pfa"]
    if not platform or not pfa:
        return []
    taken = {symbol for lib in platform for symbol in lib.uses
             if any(symbol in other.strong for other in pfa)}
    return ["%s: declares %s, which %s does not use: the bridge holds only what platform calls"
            % (BRIDGE, name, os.path.basename(platform[0].path))
            for name in sorted(bridge) if not any(names_declared(s, {name}) for s in taken)]


def check(root, libraries=(), nm="nm", cxx="c++"):
    problems = check_includes(root)
    if libraries:
        problems += check_symbols(root, libraries, nm, cxx)
    return problems


# --- Self-test ----------------------------------------------------------------------------------

def write_tree(root, tree):
    for path, text in tree.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as handle:
            handle.write(text)


def self_test_includes():
    """Seeds one violation of each include rule into a scratch tree; each must be caught, and
    the clean tree must pass."""
    clean = {
        "compat/win32/files.h": "#include <stdint.h>\n",
        "compat/win32/files.cpp": '#include <unistd.h>\n#include "compat/win32/files.h"\n'
                                  '#include "compat/crt/spawn_internal.h"\n#include "compat/win32/win32_seams.h"\n'
                                  '#include "compat/base/types.h"\n',
        "compat/base/types.h": "#include <cstdint>\n",
        "compat/base/errors.cpp": '#include <cerrno>\n#include "compat/base/types.h"\n',
        "compat/win32/win32_seams.h": "#include <cstdint>\n",
        "compat/crt/spawn_internal.h": "#include <spawn.h>\n",
        "compat/crt/leaky.h": "#include <sys/types.h>\n",
        "compat/tests/helper.h": "#include <fcntl.h>\n",
        "compat/tests/test_base.cpp": '#include "compat/base/types.h"\n#include "compat/win32/files.h"\n',
        "baselib/text/convert.cpp": '#include <unicode/ucnv.h>\n#include <cstring>\n#include "compat/win32/files.h"\n',
        "baselib/tests/test_convert.cpp": '#include <unistd.h>\n#include <gtest/gtest.h>\n'
                                          '#include "compat/win32/win32_seams.h"\n#include "compat/tests/helper.h"\n',
        BRIDGE: '#include "baselib/text/convert.h"\n',
        "pfa/dircache/other.h": '#include "platform/messages/msgout.h"\n',
        "pfa/dircache/other.cpp": '#include "platform/messages/msgout.h"\n#include "pfa/dircache/other.h"\n',
        "baselib/text/convert.h": "#include <string>\n",
        "platform/messages/msgout.cpp": '#include "%s"\n#include "baselib/text/convert.h"\n' % BRIDGE,
        "tool/hostid/main.cpp": '#include "platform/messages/msgout.h"\n#include "pfa/dircache/other.h"\n',
        "platform/messages/msgout.h": "",
        "tests/test_e2e.cpp": "#include <sys/wait.h>\n#include \"compat/crt/spawn_internal.h\"\n",
    }
    seeded = {
        "upward": ("baselib/text/up.cpp", '#include "platform/messages/msgout.h"\n'),
        "platform past the bridge": ("platform/messages/other.cpp", '#include "pfa/dircache/other.h"\n'),
        "ground module above itself": ("compat/base/up.cpp", '#include "compat/win32/files.h"\n'),
        "OS header": ("baselib/text/os.cpp", "#include <unistd.h>\n"),
        "leak through compat": ("baselib/text/leak.cpp", '#include "compat/crt/leaky.h"\n'),
        "ICU above baselib": ("platform/messages/icu.cpp", "#include <unicode/ustring.h>\n"),
        "private header": ("baselib/text/private.cpp", '#include "compat/crt/spawn_internal.h"\n'),
        "seams above their layer": ("baselib/text/seams.cpp", '#include "compat/win32/win32_seams.h"\n'),
        "test helper in production": ("baselib/text/helper.cpp", '#include "compat/tests/helper.h"\n'),
        "test framework in production": ("compat/crt/gtest.cpp", "#include <gtest/gtest.h>\n"),
        "missing header": ("tool/hostid/missing.cpp", '#include "tool/hostid/nothing.h"\n'),
        "computed include": ("tool/hostid/computed.cpp", '#define H "tool/hostid/x.h"\n#include H\n'),
        "cycle of compat modules": ("compat/crt/cycle.cpp", '#include "compat/win32/files.h"\n'),
    }
    failures = []
    with tempfile.TemporaryDirectory(prefix="layering-") as scratch:
        write_tree(scratch, clean)
        problems = check(scratch)
        if problems:
            failures.append("the clean tree was refused:\n  " + "\n  ".join(problems))
        for what, (path, text) in seeded.items():
            write_tree(scratch, {path: text})
            problems = check(scratch)
            os.remove(os.path.join(scratch, path))
            if not any(p.startswith(path) for p in problems):
                failures.append("include rule, not caught: " + what)
    return len(seeded), failures


# A small tree that builds: one function per layer, each calling the one below; an inline
# function with a static local and a template instance (weak copies in several libraries), a
# replaced allocation operator, and the standard library.
SYMBOL_TREE = {
    "compat/io/io.h": "#pragma once\n#include <string>\n"
                      "inline int compat_count(int x) { static int n; return (n += x); }\n"
                      "template <class T> T compat_twice(T x) { return x + x; }\n"
                      "int compat_io_read(const std::string& name);\n",
    "compat/io/io.cpp": '#include "compat/io/io.h"\n'
                        "int compat_io_read(const std::string& name) {\n"
                        "  int* p = new int(compat_count(int(name.size())));\n"
                        "  int r = compat_twice(*p); delete p; return r; }\n",
    "baselib/text/text.h": "#pragma once\nint baselib_text(int);\n",
    "baselib/text/text.cpp": '#include <cstdlib>\n#include <new>\n#include "compat/io/io.h"\n'
                             '#include "baselib/text/text.h"\n'
                             "void* operator new(std::size_t n) { void* p = std::malloc(n ? n : 1);"
                             " if (!p) throw std::bad_alloc(); return p; }\n"
                             "void operator delete(void* p) noexcept { std::free(p); }\n"
                             "void operator delete(void* p, std::size_t) noexcept { std::free(p); }\n"
                             "int baselib_text(int x) { return compat_twice(x) + compat_count(x)"
                             ' + compat_io_read("a"); }\n',
    "platform/messages/msg.h": "#pragma once\nint platform_msg(int);\n",
    "platform/messages/msg.cpp": '#include "baselib/text/text.h"\n#include "%s"\n'
                                 '#include "platform/messages/msg.h"\n'
                                 "int platform_msg(int x) { return x ? pfa_bridge_open(x - 1) :"
                                 " baselib_text(x); }\n" % BRIDGE,
    BRIDGE: "#pragma once\n// The bridge: int pfa_not_declared(int); is only a comment.\n"
            "int pfa_bridge_open(int depth);\n",
    "pfa/dircache/cache.h": "#pragma once\nint pfa_cache_lookup(int);\n"
                            "struct PfaCache { static int size(); };\n",
    "pfa/dircache/cache.cpp": '#include "platform/messages/msg.h"\n#include "%s"\n'
                              '#include "pfa/dircache/cache.h"\n'
                              "int pfa_bridge_open(int depth) { return platform_msg(depth); }\n"
                              "int pfa_cache_lookup(int x) { return pfa_bridge_open(x) + 1; }\n"
                              "int PfaCache::size() { return 4; }\n"
                              "int pfa_not_declared(int x) { return x; }\n" % BRIDGE,
    "tool/hostid/main.cpp": '#include "pfa/dircache/cache.h"\n#include "platform/messages/msg.h"\n'
                            "int main() { return pfa_cache_lookup(2) + platform_msg(1); }\n",
}

# The crossings only the symbols show, and an ordinary one: (file, text, the symbol it uses).
SYMBOL_CROSSINGS = {
    "hand-written declaration of a higher layer's function":
        ("baselib/text/declared.cpp", "int platform_msg(int);\n"
                                      "int baselib_declared() { return platform_msg(3); }\n"),
    "include through a macro":
        ("baselib/text/macro.cpp", '#define MSG_HEADER "platform/messages/msg.h"\n#include MSG_HEADER\n'
                                   "int baselib_macro() { return platform_msg(4); }\n"),
    "file in a folder the include scan skips":
        ("compat/.generated/hidden.cpp", '#include "baselib/text/text.h"\n'
                                         "int compat_hidden() { return baselib_text(5); }\n"),
    "ordinary include crossing":
        ("compat/io/upward.cpp", '#include "platform/messages/msg.h"\n'
                                 "int compat_upward() { return platform_msg(6); }\n"),
    "platform past the bridge, by a declaration":
        ("platform/messages/past.cpp", "int pfa_cache_lookup(int);\n"
                                       "int platform_past() { return pfa_cache_lookup(7); }\n"),
    "platform using a pfa class":
        ("platform/messages/member.cpp", "struct PfaCache { static int size(); };\n"
                                         "int platform_member() { return PfaCache::size(); }\n"),
    "platform using a name the bridge only mentions in a comment":
        ("platform/messages/comment.cpp", "int pfa_not_declared(int);\n"
                                          "int platform_comment() { return pfa_not_declared(8); }\n"),
}


def compile_tree(root, out, cxx, paths=None):
    """Compiles the .cpp files of each layer folder (dot folders included, as the build's globs
    take them), or only `paths`, into objects under `out`: {layer: [object]}."""
    objects = {}
    for layer in RANK:
        for dirpath, _, filenames in os.walk(os.path.join(root, layer)):
            for f in sorted(filenames):
                source = os.path.join(dirpath, f)
                rel = os.path.relpath(source, root).replace(os.sep, "/")
                if not f.endswith(".cpp") or (paths is not None and rel not in paths):
                    continue
                obj = os.path.join(out, layer, f + ".o")
                os.makedirs(os.path.dirname(obj), exist_ok=True)
                run([cxx, "-std=c++20", "-O1", "-c", "-I", root, source, "-o", obj])
                objects.setdefault(layer, []).append(obj)
    return objects


def archive(objects, out, ar):
    """lib<layer>.a of each layer's objects under `out`: [(layer, archive)]."""
    libraries = []
    for layer in RANK:
        if objects.get(layer):
            path = os.path.join(out, "lib%s.a" % layer)
            run([ar, "rcs", path] + objects[layer])
            libraries.append((layer, path))
    return libraries


def self_test_symbols(nm, cxx, ar):
    """The symbol check passes the clean libraries and catches each seeded crossing, naming the
    member that makes it."""
    failures = []
    with tempfile.TemporaryDirectory(prefix="layering-symbols-") as scratch:
        tree = os.path.join(scratch, "tree")
        write_tree(tree, SYMBOL_TREE)
        clean = compile_tree(tree, os.path.join(scratch, "clean"), cxx)
        problems = check(tree, archive(clean, os.path.join(scratch, "clean"), ar), nm, cxx)
        if problems:
            failures.append("the clean libraries were refused:\n  " + "\n  ".join(problems))
        for n, (what, (path, text)) in enumerate(SYMBOL_CROSSINGS.items()):
            out = os.path.join(scratch, "seeded%d" % n)
            write_tree(tree, {path: text})
            seeded = compile_tree(tree, out, cxx, {path})
            os.remove(os.path.join(tree, path))
            objects = {layer: clean.get(layer, []) + seeded.get(layer, []) for layer in RANK}
            problems = check_symbols(tree, archive(objects, out, ar), nm, cxx)
            member = "(%s.o)" % os.path.basename(path)
            if not any(member in p for p in problems):
                failures.append("symbol check, not caught: %s\n  %s" % (what, "\n  ".join(problems)))
        # A bridge wider than platform's use: it declares a pfa function platform never calls.
        write_tree(tree, {BRIDGE: SYMBOL_TREE[BRIDGE] + "int pfa_cache_lookup(int);\n"})
        problems = check_symbols(tree, archive(clean, os.path.join(scratch, "clean"), ar), nm, cxx)
        write_tree(tree, {BRIDGE: SYMBOL_TREE[BRIDGE]})
        if not any(p.startswith(BRIDGE) and "pfa_cache_lookup" in p for p in problems):
            failures.append("symbol check, not caught: a bridge declaration platform does not use\n  "
                            + "\n  ".join(problems))
    return len(SYMBOL_CROSSINGS) + 1, failures


def self_test(nm, cxx, ar):
    seeded, failures = self_test_includes()
    crossings, more = self_test_symbols(nm, cxx, ar)
    failures += more
    for f in failures:
        print(f)
    print("self-test: %d seeded include violations, %d seeded symbol crossings, %s"
          % (seeded, crossings, "FAILED" if failures else "all caught"))
    return 1 if failures else 0


def options(args):
    """--name value pairs (--lib repeats) and the positional arguments."""
    found, positional, libs = {}, [], []
    i = 0
    while i < len(args):
        if args[i] in ("--nm", "--cxx", "--ar", "--lib") and i + 1 < len(args):
            if args[i] == "--lib":
                layer, _, path = args[i + 1].partition("=")
                if layer not in RANK or not path:
                    raise SystemExit("--lib wants LAYER=ARCHIVE with a layer of " + ", ".join(RANK))
                libs.append((layer, path))
            else:
                found[args[i][2:]] = args[i + 1]
            i += 2
        else:
            positional.append(args[i])
            i += 1
    return found, positional, libs


def main(argv):
    opts, positional, libs = options(argv[1:])
    if positional == ["--self-test"] and {"nm", "cxx", "ar"} <= set(opts):
        return self_test(opts["nm"], opts["cxx"], opts["ar"])
    if len(positional) != 1 or positional[0].startswith("--") or (libs and not {"nm", "cxx"} <= set(opts)):
        print(__doc__)
        return 2
    problems = check(positional[0], libs, opts.get("nm", "nm"), opts.get("cxx", "c++"))
    for p in problems:
        print(p)
    print("layering: %d violation(s)%s" % (len(problems), "" if libs else " (includes only)"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
