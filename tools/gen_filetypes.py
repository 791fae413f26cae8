#!/usr/bin/env python3
"""Writes pfa/names/filetype_rows.inc, the rows of the built-in file-type table.

The fixed rows stand at their positions; the others are this system's own types and common
exchange formats, filled in from the lists below in order. Run from the repository root:
    python3 tools/gen_filetypes.py > pfa/names/filetype_rows.inc
"""

ROWS = 326

# position: (code, extension, description, max length, int a, int b, icon or None, int c, flags)
FIXED = {
    0: (2, "PRT", "Part", 32, 1, 2, "prt_image", 1, 0x301),
    2: (1, "ASM", "Assembly", 32, 2, 4, "asm_image", 2, 0x301),
    3: (4, "DRW", "Drawing", 32, 3, 5, "drawing", 4, 0x1),
    41: (134, "IGS", "IGES", 260, -1, -1, None, 0, 0x6),
    69: (-5, "DIR", "Directory", 260, -1, -1, "UI dir closed image", 0, 0x2),
    71: (-7, "TPM", "Tool Param", 32, -1, -1, "mfg_tool", 0, 0x0),
    120: (9000, "ZIP", "Compressed archive", 260, -1, -1, "UI zipfile image", 0, 0x2),
    237: (1004, "", "Tablet", 32, -1, -1, None, 0, 0x4),
    276: (872, "PRT", "Foreign Part File", 260, -1, -1, None, 0, 0x226),
    325: (-1, "", "All File", 32, -1, -1, "", 0, 0x0),
}

# The system's own types: (extension, description, icon). Identifiers, lower case.
OWN = [
    ("MFG", "Manufacturing", "mfg_image"), ("SEC", "Section", "sec_image"),
    ("LAY", "Layout", "lay_image"), ("FRM", "Format", "frm_image"),
    ("SKT", "Sketch", "skt_image"), ("DGM", "Diagram", "dgm_image"),
    ("REP", "Report", "rep_image"), ("MRK", "Markup", "mrk_image"),
    ("SYM", "Symbol", "sym_image"), ("TBL", "Table", "tbl_image"),
    ("LST", "List", None), ("CBL", "Cable", "cbl_image"),
    ("HRN", "Harness", "hrn_image"), ("MOLD", "Mold", "mold_image"),
    ("CAST", "Casting", "cast_image"), ("WLD", "Weld", "wld_image"),
    ("PIP", "Piping", "pip_image"), ("SHT", "Sheet", "sht_image"),
    ("NOTE", "Note", None), ("GTOL", "Tolerance", None),
    ("FAM", "Family table", "fam_image"), ("INF", "Information", None),
    ("MAT", "Material", "mat_image"), ("MTR", "Material library", None),
    ("CFG", "Configuration", None), ("PRO", "Profile", None),
    ("MAP", "Key map", None), ("WIN", "Window layout", None),
    ("TRL", "Trail", "trl_image"), ("JRN", "Journal", None),
    ("CMP", "Component", "cmp_image"), ("SUB", "Subassembly", "sub_image"),
    ("VIEW", "View", None), ("XSEC", "Cross section", None),
    ("EXP", "Explode state", None), ("SIM", "Simulation", "sim_image"),
    ("LOAD", "Load set", None), ("CNS", "Constraint set", None),
    ("MSH", "Mesh", "msh_image"), ("RES", "Result", None),
    ("STU", "Study", "stu_image"), ("OPT", "Optimisation", None),
    ("NCL", "Toolpath", "ncl_image"), ("TAP", "Tape", None),
    ("CUT", "Cut data", None), ("FIX", "Fixture", "fix_image"),
    ("OPR", "Operation", None), ("STEPS", "Process steps", None),
    ("INS", "Inspection", None), ("MEAS", "Measurement", None),
    ("ANN", "Annotation", None), ("LBL", "Label", None),
    ("BOM", "Bill of materials", None), ("PAR", "Parameters", None),
    ("REL", "Relations", None), ("UDF", "User feature", "udf_image"),
    ("GPH", "Graph", None), ("CRV", "Curve", None),
    ("SRF", "Surface", None), ("QLT", "Quilt", None),
    ("PTS", "Point set", None), ("AXS", "Axis set", None),
    ("CSYS", "Coordinate system", None), ("DTM", "Datum", None),
    ("SCH", "Schematic", "sch_image"), ("LGC", "Logic", None),
    ("BRD", "Board", "brd_image"), ("ECAD", "Electronic layout", None),
    ("SPL", "Spool", None), ("RTE", "Route", None),
    ("ENV", "Envelope", None), ("SKL", "Skeleton", "skl_image"),
    ("MKP", "Markup set", None), ("CLR", "Colour map", None),
    ("APP", "Appearance", None), ("TXR", "Texture", None),
    ("LGT", "Light set", None), ("SCN", "Scene", None),
    ("RND", "Render setup", None), ("ANI", "Animation", None),
    ("MEC", "Mechanism", None), ("MOT", "Motion", None),
    ("CAM", "Cam profile", None), ("GEAR", "Gear", None),
    ("SPR", "Spring", None), ("BLT", "Bolt", None),
    ("FST", "Fastener", None), ("LIB", "Library", None),
    ("IDX", "Index", None), ("CAT", "Catalogue", None),
    ("MNU", "Menu", None), ("ICN", "Icon set", None),
    ("MCR", "Macro", None), ("SCR", "Script", None),
    ("TMP", "Template", None), ("STD", "Standard", None),
    ("PLN", "Plan", None), ("SCD", "Schedule", None),
]

# Exchange formats: (extension, description). Any name, kept as written.
EXCHANGE = [
    ("STP", "STEP"), ("STEP", "STEP"), ("STL", "Stereolithography"),
    ("DXF", "Drawing exchange"), ("DWG", "Drawing database"), ("VDA", "VDA surface"),
    ("SET", "SET exchange"), ("ACIS", "Solid kernel text"), ("SAT", "Solid kernel text"),
    ("SAB", "Solid kernel binary"), ("XMT", "Transmit text"), ("XMB", "Transmit binary"),
    ("WRL", "VRML"), ("OBJ", "Mesh text"), ("PLY", "Polygon mesh"),
    ("OFF", "Object file format"), ("3MF", "3D manufacturing format"), ("AMF", "Additive format"),
    ("GLB", "Binary scene"), ("GLTF", "Scene description"), ("X3D", "X3D scene"),
    ("JT", "Visualisation"), ("PDF", "Portable document"), ("PS", "Page description"),
    ("EPS", "Encapsulated page description"), ("SVG", "Scalable vector graphics"),
    ("CGM", "Computer graphics metafile"), ("HPGL", "Plotter language"), ("PLT", "Plot"),
    ("TIF", "Tagged image"), ("TIFF", "Tagged image"), ("JPG", "JPEG image"),
    ("JPEG", "JPEG image"), ("PNG", "PNG image"), ("BMP", "Bitmap image"),
    ("GIF", "GIF image"), ("TGA", "Raster image"), ("PPM", "Pixmap image"),
    ("PGM", "Greymap image"), ("PBM", "Bitmap image"), ("RGB", "RGB image"),
    ("HDR", "High dynamic range image"), ("EXR", "Extended range image"),
    ("AVI", "Video"), ("MPG", "Video"), ("MP4", "Video"), ("WAV", "Sound"),
    ("TXT", "Text"), ("CSV", "Comma-separated values"), ("TSV", "Tab-separated values"),
    ("XML", "XML"), ("JSON", "JSON"), ("HTM", "HTML page"), ("HTML", "HTML page"),
    ("RTF", "Rich text"), ("LOG", "Log"), ("INI", "Settings"), ("DAT", "Data"),
    ("BIN", "Binary data"), ("TAR", "Tape archive"), ("GZ", "Compressed data"),
    ("BZ2", "Compressed data"), ("7Z", "Compressed archive"), ("CAB", "Archive"),
    ("NEU", "Neutral"), ("ECO", "Change order"), ("EDF", "Electronic design"),
    ("EMN", "Board outline"), ("EMP", "Board library"), ("IDF", "Board exchange"),
    ("GBR", "Photoplot"), ("DRL", "Drill data"), ("NC", "Numerical control"),
    ("CL", "Cutter location"), ("APT", "Tool programme"), ("ISO", "ISO programme"),
    ("MPF", "Main programme"), ("SPF", "Subprogramme"), ("BDF", "Bulk data"),
    ("NAS", "Bulk data"), ("INP", "Solver input"), ("UNV", "Universal file"),
    ("CDB", "Solver database"), ("FEM", "Finite element model"), ("OP2", "Solver output"),
    ("F06", "Solver listing"), ("RST", "Solver result"), ("CGR", "Graphics cache"),
    ("HSF", "Stream graphics"), ("PVS", "Product view"), ("PVZ", "Product view archive"),
    ("ED", "Lightweight view"), ("EDZ", "Lightweight view archive"), ("OL", "Overlay"),
    ("U3D", "Universal 3D"), ("PRC", "Product representation"), ("SLDLIST", "Solid list"),
    ("POINTCLOUD", "Point cloud"), ("ASC", "Point data"), ("PTX", "Scan data"),
    ("XYZ1", "Coordinate list"), ("IBL", "Input blend"), ("PTSDATA", "Scan points"),
    ("MD", "Markdown text"), ("YAML", "YAML"), ("SQL", "Query script"), ("DB", "Database"),
    ("ODS", "Open spreadsheet"), ("ODT", "Open document"), ("ODG", "Open drawing"),
    ("WEBP", "Web image"), ("ICO", "Icon image"), ("MKV", "Video"), ("OGG", "Sound"),
    ("FLAC", "Lossless sound"), ("XPS", "Paper specification"), ("DJVU", "Scanned document"),
    ("LZ", "Compressed data"), ("XZ", "Compressed data"), ("ZST", "Compressed data"),
    ("PATCH", "Patch"), ("DIFF", "Difference"), ("CONF", "Configuration text"),
]

# Descriptions for the rows without an extension (ten of them).
NO_EXTENSION = [
    "Session", "Workspace", "Server object", "Project", "Folder link",
    "Pending change", "Workflow", "Baseline", "Replica", "Notebook",
]

# Repeats of extensions that already have an earlier row (the earlier row wins a lookup).
REPEATS = [
    (150, 873, "PRT", "Exchange Part", 260, 0x226),
    (212, 874, "PRT", "Imported Part", 260, 0x226),
    (230, 9001, "DIR", "Directory listing", 260, 0x2),
    (290, 875, "ASM", "Foreign Assembly", 260, 0x226),
]

OWN_LENGTHS = [32, 32, 32, 36, 80, 81, 99, 20, 66]
EXCHANGE_LENGTHS = [260, 260, 256, 260, 99]
OWN_FLAGS = [0x1, 0x1, 0x5, 0x9, 0x21, 0x41, 0x101, 0x1]
EXCHANGE_FLAGS = [0x2, 0x6, 0x2, 0xA, 0x22, 0x42, 0x102]
SPECIAL_CODES = [-8, -9, -10, -11, -12]


def main():
    rows = [None] * ROWS
    for pos, row in FIXED.items():
        rows[pos] = row
    for pos, code, ext, desc, length, flags in REPEATS:
        rows[pos] = (code, ext, desc, length, -1, -1, None, 0, flags)
    free = [i for i in range(ROWS) if rows[i] is None]
    # Spread the rows without an extension and the special types over the table.
    empty_at = set(free[7::30][:len(NO_EXTENSION)])
    special_at = set(free[11::60][:len(SPECIAL_CODES)]) - empty_at
    # Past the lists: the backup form of each own type, its extension with a trailing "BK".
    taken = {e for e, _, _ in OWN} | {e for e, _ in EXCHANGE}
    backups = [(e + "BK", d + " backup", None) for e, d, _ in OWN if e + "BK" not in taken]
    own = iter(OWN + backups)
    exchange = iter(EXCHANGE)
    empties = iter(NO_EXTENSION)
    specials = iter(SPECIAL_CODES)
    own_code, exchange_code, empty_code = 5, 200, 1100
    n_own = n_exchange = 0
    for pos in free:
        if pos in empty_at:
            rows[pos] = (empty_code, "", next(empties), 32, -1, -1, None, 0, 0x4)
            empty_code += 1
            continue
        if pos in special_at:
            ext, desc, icon = next(own)
            rows[pos] = (next(specials), ext, desc, 32, -1, -1, icon, 0, 0x0)
            continue
        # Own types first, then the exchange formats; spare rows fall back to the other list.
        pick_own = pos < 200
        item = next(own, None) if pick_own else None
        if item is None:
            item = next(exchange, None)
            if item is None:
                item = next(own)
                pick_own = True
            else:
                pick_own = False
        if pick_own:
            ext, desc, icon = item
            while own_code in (134, 872, 873, 874, 875, 1004):
                own_code += 1
            rows[pos] = (own_code, ext, desc, OWN_LENGTHS[n_own % len(OWN_LENGTHS)], own_code % 7, own_code % 5,
                         icon, own_code % 3, OWN_FLAGS[n_own % len(OWN_FLAGS)])
            own_code += 1
            n_own += 1
        else:
            ext, desc = item
            while exchange_code in (872, 873, 874, 875):
                exchange_code += 1
            rows[pos] = (exchange_code, ext, desc, EXCHANGE_LENGTHS[n_exchange % len(EXCHANGE_LENGTHS)], -1, -1, None,
                         0, EXCHANGE_FLAGS[n_exchange % len(EXCHANGE_FLAGS)])
            exchange_code += 1
            n_exchange += 1
    assert all(r is not None for r in rows)
    codes = [r[0] for r in rows]
    assert len(set(codes)) == ROWS, "codes repeat"
    assert -4 not in codes and -6 not in codes and -2 not in codes
    exts = [r[1] for r in rows if r[1]]
    for e in exts:
        assert e == e.upper() and len(e) <= 11, e
    firsts = {}
    for i, r in enumerate(rows):
        firsts.setdefault(r[1], i)
    assert firsts["PRT"] == 0 and firsts["DIR"] == 69 and firsts["ASM"] == 2

    def text(s):
        return "nullptr" if s is None else '"%s"' % s

    print("// Generated by tools/gen_filetypes.py; edit the script, not this file.")
    print("// code, extension, description, maximum name length, two ints, icon, int, flags, last int")
    for i, (code, ext, desc, length, a, b, icon, c, flags) in enumerate(rows):
        print("/* %3d */ {%d, %s, %s, %d, %d, %d, %s, %d, 0x%X, 0}," %
              (i, code, text(ext), text(desc), length, a, b, text(icon), c, flags))


if __name__ == "__main__":
    main()
