#!/usr/bin/env python3
"""Writes tool/hostid/hot_text.ld: the code and data a run of morvik touches, placed together.

A run of the tool executes a few hundred kilobytes of code scattered over the 3 MB of its own,
ICU's and libstdc++'s text; every 64 KiB stretch it touches costs a page fault (some 2.4 us
each on the machines measured). The linker script this writes moves the input sections that a
run executes in front of the rest of the text, so they fill a few stretches.

How: relinks the tool of a build directory with a link map, runs it under valgrind's lackey tool
(which names the first address of every block of code executed; blocks are kept from running on
into the code they call, so every function entered is named), once as `morvik -verify` (start-up,
one line, exit) and once whole, maps the executed addresses to the input sections of the map and
writes one line per section: first the sections the short run executes, then those only the
whole run does, each group in address order; `archive:member(section)` for archives,
`object(section)` for loose objects. The libraries are compiled with one section per function,
so that only the functions a run enters are moved, not whole objects. Patterns the linker no
longer finds (a file renamed, ICU updated) are ignored by it, so a stale script costs speed
only; run this again after changes to what the tool does at start-up.

Data the same way: two more lackey runs name every address loaded or stored, and the read-only,
relocated read-only (.data.rel.ro) and zero-filled input sections a run touches are placed
ahead of the rest of theirs, smallest first and the short run's first (the first page of each
costs a fault of its own); the C library's data that the loader copies into the executable
(.dynbss) leads the zero-filled ones. Input sections larger than HUGE (ICU's data) stay where
they are. Among the read-only data, the merged strings of the project's own libraries and every
object's merged constants go ahead as well, after what the short run touches (those of the
objects whose code it executes first: the kernel reads a system call's names, which a trace
does not see): a string or constant the linker merges lives where its first copy does, so a
trace would name whichever object's copy won, not the code that uses it.

Usage: tools/hot_text.py [build directory, default build/release]
Needs valgrind; the build must be one with the static runtime (MORVIK_STATIC_RUNTIME).
"""
import bisect
import os
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, "tool", "hostid", "hot_text.ld")


def link_command(build):
    commands = subprocess.run(["ninja", "-C", build, "-t", "commands", "tool/morvik"],
                              check=True, capture_output=True, text=True).stdout.strip().split("\n")
    return commands[-1]


def relink_with_map(build, work):
    command = link_command(build)
    # The script in force is left out, so that the map shows the linker's own order.
    command = re.sub(r"\s-Wl,-T,\S+", "", command)
    binary = os.path.join(work, "morvik")
    link_map = os.path.join(work, "morvik.map")
    command = command.replace(" -o tool/morvik ", f" -o {shlex.quote(binary)} -Wl,-Map={shlex.quote(link_map)} ")
    subprocess.run(command, shell=True, check=True, cwd=build)
    return binary, link_map


# The two runs traced: the short one (start-up, one line, exit) and the whole one.
RUNS = (["-verify"], [])


def executed_addresses(binary, work, arguments):
    log = os.path.join(work, "lackey.txt")
    subprocess.run(["valgrind", "--tool=lackey", "--trace-superblocks=yes", "--vex-guest-chase=no", f"--log-file={log}",
                    binary, *arguments], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    addresses = set()
    with open(log) as f:
        for line in f:
            if line.startswith("SB "):
                addresses.add(int(line[3:], 16))
    return addresses


HUGE = 64 * 1024
OWN_LIBRARIES = ("libmorvik_tool.a", "libplatform.a", "libpfa.a", "libbaselib.a", "libcompat.a")


def touched_data(binary, work, arguments):
    """Every data address a run loads or stores."""
    log = os.path.join(work, "lackey-mem.txt")
    subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", f"--log-file={log}", binary, *arguments],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    addresses = set()
    with open(log) as f:
        for line in f:
            if line[:2] in (" L", " S", " M"):
                addresses.add(int(line[3:].split(",")[0], 16))
    return addresses


def input_sections(link_map, outputs, prefix):
    """(address, size, file, section) of every input section of the named output sections whose
    name starts with one of `prefix`."""
    sections = []
    output = None
    pending = None
    with open(link_map) as f:
        for line in f:
            line = line.rstrip("\n")
            head = re.match(r"^(\.\S+)(\s+0x[0-9a-f]+\s+0x[0-9a-f]+)?\s*$", line)
            if head and not line.startswith(" "):
                output = head.group(1)
                continue
            if output not in outputs:
                continue
            whole = re.match(r"^ (\.\S+|COMMON)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if whole and not whole.group(1).startswith(prefix):
                pending = None
                continue
            if whole:
                sections.append((int(whole.group(2), 16), int(whole.group(3), 16), whole.group(4), whole.group(1)))
                pending = None
                continue
            name_only = re.match(r"^ (\.\S+|COMMON)$", line)
            if name_only:
                pending = name_only.group(1) if name_only.group(1).startswith(prefix) else None
                continue
            rest = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if rest and pending:
                sections.append((int(rest.group(1), 16), int(rest.group(2), 16), rest.group(3), pending))
                pending = None
    return sorted(s for s in sections if s[1] > 0)


def pattern(file, section):
    member = re.match(r"^(.*)\(([^)]*)\)$", file)
    if member:
        return f"*{os.path.basename(member.group(1))}:{member.group(2)}({section})"
    return f"*{os.path.basename(file)}({section})"


def hot_sections(sections, addresses):
    """The sections (indexes into `sections`) holding any of `addresses`."""
    starts = [s[0] for s in sections]
    hot = set()
    for a in addresses:
        k = bisect.bisect_right(starts, a) - 1
        if k >= 0 and sections[k][0] <= a < sections[k][0] + sections[k][1]:
            hot.add(k)
    return hot


def merged_data(section):
    """Sections the linker merges: the constants of every object (`.rodata.cst8`, some 6 KB in
    all) and the strings of the project's libraries (`.rodata.str1.1`, or with one section per
    function `.rodata.<function>.str1.1`)."""
    _, _, file, name = section
    if re.match(r"\.rodata(\..*)?\.cst\d+$", name):
        return True
    return re.match(r"\.rodata(\..*)?\.str\d", name) is not None and any(f"{lib}(" in file for lib in OWN_LIBRARIES)


def block(output, patterns):
    lines = "".join(f"    {line}\n" for line in patterns)
    return f"  {output}.hot :\n  {{\n{lines}  }}\n"


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release"))
    with tempfile.TemporaryDirectory() as work:
        binary, link_map = relink_with_map(build, work)
        code = [executed_addresses(binary, work, arguments) for arguments in RUNS]
        data = [touched_data(binary, work, arguments) for arguments in RUNS]
        text = input_sections(link_map, (".text", ".text.hot"), (".text",))
        rodata = input_sections(link_map, (".rodata", ".rodata.hot"), (".rodata",))
        bss = input_sections(link_map, (".bss", ".bss.hot"), (".bss", "COMMON"))
        relro = input_sections(link_map, (".data.rel.ro", ".data.rel.ro.hot"), (".data.rel.ro",))
    # What the short run touches goes first, so that it faults in the fewest stretches; what
    # only the whole run touches follows.
    short_code = hot_sections(text, code[0])
    hot_text = sorted(short_code | hot_sections(text, code[1]), key=lambda k: (k not in short_code, k))
    # Data smallest first, so that the many small sections share pages and a large one's untouched
    # tail lies past them.
    short_rodata = hot_sections(rodata, data[0])
    merged = {k for k, s in enumerate(rodata) if merged_data(s)}
    # The merged data of the objects whose code the short run executes come next: the kernel
    # reads the names a system call is given, which a trace does not see.
    short_objects = {text[k][2] for k in short_code}

    def rodata_group(k):
        if k in short_rodata:
            return 0
        if k in merged:
            return 1 if rodata[k][2] in short_objects else 2
        return 3

    hot_rodata = sorted((k for k in short_rodata | merged | hot_sections(rodata, data[1]) if rodata[k][1] <= HUGE),
                        key=lambda k: (rodata_group(k), rodata[k][1], k))
    short_relro = hot_sections(relro, data[0])
    hot_relro = sorted((k for k in short_relro | hot_sections(relro, data[1]) if relro[k][1] <= HUGE),
                       key=lambda k: (k not in short_relro, relro[k][1], k))
    short_bss = hot_sections(bss, data[0])
    hot_bss = sorted((k for k in short_bss | hot_sections(bss, data[1]) if bss[k][1] <= HUGE),
                     key=lambda k: (k not in short_bss, bss[k][1], k))
    lines = [pattern(text[k][2], text[k][3]) for k in hot_text]
    size = sum(text[k][1] for k in hot_text)
    data_size = (sum(rodata[k][1] for k in hot_rodata) + sum(relro[k][1] for k in hot_relro) +
                 sum(bss[k][1] for k in hot_bss))
    data_sections = len(hot_rodata) + len(hot_relro) + len(hot_bss)
    with open(OUTPUT + ".tmp", "w") as out:
        out.write("/* Generated by tools/hot_text.py: the input sections a run of morvik executes\n"
                  f"   ({len(lines)} sections, {size} bytes), placed ahead of the rest of the text,\n"
                  f"   and the read-only, relocated read-only and zero-filled data it touches ({data_sections} sections,\n"
                  f"   {data_size} bytes) ahead of the rest of theirs, so that a run faults in few\n"
                  "   pages. Regenerate after changing what a run does; a stale line costs speed\n"
                  "   only. */\n")
        out.write("SECTIONS\n{\n" + block(".text", lines) + "}\nINSERT BEFORE .text;\n")
        out.write("SECTIONS\n{\n" + block(".rodata", [pattern(rodata[k][2], rodata[k][3]) for k in hot_rodata]) +
                  "}\nINSERT BEFORE .rodata;\n")
        out.write("SECTIONS\n{\n" + block(".data.rel.ro", [pattern(relro[k][2], relro[k][3]) for k in hot_relro]) +
                  "}\nINSERT BEFORE .data.rel.ro;\n")
        # The C library's data that the executable holds copies of (stdout, environ, ...: the
        # loader's copy relocations, .dynbss) is written before any code runs: first.
        out.write("SECTIONS\n{\n" + block(".bss", ["*(.dynbss)"] + [pattern(bss[k][2], bss[k][3]) for k in hot_bss]) +
                  "}\nINSERT BEFORE .bss;\n")
    os.replace(OUTPUT + ".tmp", OUTPUT)
    print(f"{OUTPUT}: {len(lines)} code sections, {size} bytes; "
          f"{data_sections} data sections, {data_size} bytes")


if __name__ == "__main__":
    main()
