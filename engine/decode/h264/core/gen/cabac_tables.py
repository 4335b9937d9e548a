#!/usr/bin/env python3
"""Writes cabac_tables.cpp from the markdown text of ITU-T H.264 clause 9.3.

Usage: cabac_tables.py STANDARD_DIR > cabac_tables.cpp

Reads the context initialisation values (m, n) of Tables 9-12 to 9-33, rangeTabLPS
(Table 9-44), the state transitions (Table 9-45) and the 8x8 context increments
(Table 9-43). Every context index must be covered exactly once per initialisation set;
the script stops otherwise, so that a table lost in the text cannot go unnoticed.
"""
import os
import re
import sys


def cell_value(cell):
    """Integer in a table cell ('−4<br>6' is -46 split over two lines), or None for na."""
    c = cell.replace("**", "").replace("<br>", "").replace("\u2212", "-").strip()
    if c.lower() in ("na", ""):
        return None
    if not re.fullmatch(r"-?\d+", c):
        raise ValueError("not a number: %r" % cell)
    return int(c)


def is_int(cell):
    try:
        return cell_value(cell) is not None
    except ValueError:
        return False


def row_cells(line):
    return [c for c in line.strip().strip("|").split("|")]


def sections(text, pattern):
    """(title, lines) for each bold table title matching pattern, up to the next title."""
    out = []
    lines = text.splitlines()
    idx = [i for i, l in enumerate(lines) if re.match(r"\*\*Table 9-\d+", l.strip())]
    for k, i in enumerate(idx):
        title = lines[i].strip()
        end = idx[k + 1] if k + 1 < len(idx) else len(lines)
        # Clause headings also end a table.
        for j in range(i + 1, end):
            if re.match(r"\*\*9\.\d", lines[j].strip()):
                end = j
                break
        if re.search(pattern, title):
            out.append((title, [l for l in lines[i + 1:end] if l.strip().startswith("|")]))
    return out


# Initialisation sets: 0 = I (and SI) slices, 1..3 = cabac_init_idc 0..2.
NUM_CTX = 1024
init = [[None] * NUM_CTX for _ in range(4)]


def put(s, ctx, m, n):
    if m is None and n is None:
        return
    if m is None or n is None:
        raise ValueError("ctx %d set %d: half a pair" % (ctx, s))
    if init[s][ctx] is not None and init[s][ctx] != (m, n):
        raise ValueError("ctx %d set %d given twice differently" % (ctx, s))
    init[s][ctx] = (m, n)


def header_ctx(rows):
    """The first row whose cells after the labels are all context numbers."""
    for cells in rows:
        nums = [c for c in cells if is_int(c)]
        if len(nums) >= 3 and all(is_int(c) for c in cells[len(cells) - len(nums):]):
            return [cell_value(c) for c in nums]
    raise ValueError("no header row")


def parse_init_table(title, lines):
    rows = [row_cells(l) for l in lines if not re.fullmatch(r"\|(-+\|)+", l.strip())]
    first = [c.replace("**", "").strip() for c in rows[0]]
    if first and first[0] == "ctxIdx":
        # Column layout: ctxIdx | I m | I n | idc0 m | idc0 n | idc1 m | idc1 n | idc2 m | idc2 n, twice.
        for cells in rows:
            if not is_int(cells[0]):
                continue
            for g in range(0, len(cells), 9):
                grp = cells[g:g + 9]
                if len(grp) < 9 or not is_int(grp[0]):
                    continue
                ctx = cell_value(grp[0])
                vals = [cell_value(c) for c in grp[1:9]]
                for s in range(4):
                    put(s, ctx, vals[2 * s], vals[2 * s + 1])
        return
    # Row layout: ctxIdx run along the header; m and n rows per slice group.
    ctxs = header_ctx(rows)
    m_row = {}
    for cells in rows:
        labels = [c.replace("**", "").replace("<br>", " ").strip() for c in cells[: len(cells) - len(ctxs)]]
        vals = cells[len(cells) - len(ctxs):]
        if not labels or labels[-1] not in ("m", "n"):
            continue
        group = labels[0] if len(labels) > 1 else "all"
        if group == "I slices":
            sets = [0]
        elif group in ("0", "1", "2"):
            sets = [1 + int(group)]
        elif group == "all":
            sets = [0, 1, 2, 3]
        else:
            raise ValueError("%s: unknown row label %r" % (title, labels))
        parsed = [cell_value(c) for c in vals]
        if labels[-1] == "m":
            m_row[group] = parsed
        else:
            for k, ctx in enumerate(ctxs):
                for s in sets:
                    put(s, ctx, m_row[group][k], parsed[k])


def parse_range_tab(lines):
    tab = [None] * 64
    for l in lines:
        cells = row_cells(l)
        if len(cells) != 10 or not is_int(cells[1]):
            continue
        for g in (0, 5):
            if not is_int(cells[g]):
                continue
            tab[cell_value(cells[g])] = [cell_value(c) for c in cells[g + 1:g + 5]]
    return tab


def parse_trans(lines):
    lps, mps = [None] * 64, [None] * 64
    states = None
    for l in lines:
        cells = [c.replace("**", "").strip() for c in row_cells(l)]
        if cells[0] == "pStateIdx":
            states = [int(c) for c in cells[1:]] if all(is_int(c) for c in cells[1:]) else None
        elif cells[0] in ("transIdxLPS", "transIdxMPS") and states:
            dst = lps if cells[0] == "transIdxLPS" else mps
            for s, c in zip(states, cells[1:]):
                dst[s] = int(c)
    return lps, mps


def parse_8x8_inc(lines):
    sig_frame, sig_field, last = [None] * 63, [None] * 63, [None] * 63
    for l in lines:
        cells = row_cells(l)
        for g in (0, 4):
            grp = cells[g:g + 4]
            if len(grp) < 4 or not all(is_int(c) for c in grp):
                continue
            i = cell_value(grp[0])
            sig_frame[i], sig_field[i], last[i] = (cell_value(c) for c in grp[1:4])
    return sig_frame, sig_field, last


def main():
    d = sys.argv[1]
    text = open(os.path.join(d, "9.3_CABAC_parsing_process_for_slice_data.md"), encoding="utf-8").read()
    for title, lines in sections(text, r"Values of variables m and n"):
        parse_init_table(title, lines)
    (_, rl), = sections(text, r"Table 9-44 ")
    (_, tl), = sections(text, r"Table 9-45 ")
    (_, il), = sections(text, r"Table 9-43 ")
    range_tab = parse_range_tab(rl)
    lps, mps = parse_trans(tl)
    sig_frame, sig_field, last = parse_8x8_inc(il)

    problems = []
    for ctx in range(NUM_CTX):
        if ctx == 276:
            continue  # end_of_slice_flag / I_PCM bin: DecodeTerminate, no context
        for s in range(1, 4):
            if init[s][ctx] is None:
                problems.append("ctx %d idc %d missing" % (ctx, s - 1))
        i_only_absent = 11 <= ctx <= 59  # P and B syntax elements
        if init[0][ctx] is None and not i_only_absent:
            problems.append("ctx %d I missing" % ctx)
    for name, t in (("rangeTabLPS", range_tab), ("transIdxLPS", lps), ("transIdxMPS", mps),
                    ("sig8x8 frame", sig_frame), ("sig8x8 field", sig_field), ("last8x8", last)):
        if any(v is None for v in t):
            problems.append(name + " incomplete")
    if problems:
        sys.exit("\n".join(problems[:20]))

    w = sys.stdout.write
    w("// Generated by gen/cabac_tables.py from the text of ITU-T H.264 clause 9.3; do not edit.\n")
    w('#include "cabac_tables.h"\n\nnamespace vireo::h264 {\n\n// clang-format off\n')
    w("// Tables 9-12 to 9-33: {m, n} per context, [0] I slices, [1 + cabac_init_idc] P and B slices.\n")
    w("// Contexts a slice type never uses hold {0, 0}.\n")
    w("const int8_t kCabacInitMN[4][kCabacContexts][2] = {\n")
    for s in range(4):
        w("    {\n")
        for base in range(0, NUM_CTX, 8):
            vals = ["{%d, %d}" % (init[s][c] or (0, 0)) for c in range(base, base + 8)]
            w("        " + ", ".join(vals) + ",\n")
        w("    },\n")
    w("};\n\n")
    w("// Table 9-44.\nconst uint8_t kRangeTabLps[64][4] = {\n")
    for r in range_tab:
        w("    {%d, %d, %d, %d},\n" % tuple(r))
    w("};\n\n")
    w("// Table 9-45.\n")
    w("const uint8_t kTransIdxLps[64] = {%s};\n" % ", ".join(map(str, lps)))
    w("const uint8_t kTransIdxMps[64] = {%s};\n\n" % ", ".join(map(str, mps)))
    w("// Table 9-43: context increments of 8x8 blocks by scanning position.\n")
    w("const uint8_t kSigCoeffInc8x8[2][63] = {\n")
    w("    {%s},\n" % ", ".join(map(str, sig_frame)))
    w("    {%s},\n};\n" % ", ".join(map(str, sig_field)))
    w("const uint8_t kLastCoeffInc8x8[63] = {%s};\n\n" % ", ".join(map(str, last)))
    w("// clang-format on\n\n}  // namespace vireo::h264\n")


if __name__ == "__main__":
    main()
