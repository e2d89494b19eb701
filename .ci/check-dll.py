#!/usr/bin/env python3
"""Checks KVT_xfer.dll: a PE32 i386 image whose export table holds exactly the
names of cmake/exports.cmake at their ordinals, that imports system DLLs only
(the gcc, C++ and thread runtimes must be linked in), and whose functions
assume no stack alignment of their caller: a function that keeps vector
registers in stack slots must align its own stack first.

usage: check-dll.py DLL EXPORTS_CMAKE [OBJDUMP]"""
import re
import subprocess
import sys

SYSTEM_DLLS = {
    "kernel32.dll", "ntdll.dll", "msvcrt.dll", "ws2_32.dll", "version.dll", "bcrypt.dll",
    "advapi32.dll", "psapi.dll", "user32.dll", "shell32.dll", "ole32.dll", "secur32.dll",
}


def wanted_exports(path):
    text = open(path, encoding="utf-8").read()
    text = re.sub(r"#[^\n]*", "", text)
    m = re.search(r"set\s*\(\s*KVT_EXPORTS\b(.*?)\)", text, re.S)
    if not m:
        sys.exit(f"{path}: no set(KVT_EXPORTS ...)")
    words = m.group(1).split()
    if len(words) % 2:
        sys.exit(f"{path}: KVT_EXPORTS must hold name/ordinal pairs")
    return {words[i]: int(words[i + 1]) for i in range(0, len(words), 2)}


def dump(dll, objdump):
    out = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    fmt = subprocess.run([objdump, "-f", dll], check=True, capture_output=True, text=True).stdout
    return out, fmt


def actual_exports(out):
    base = 1
    m = re.search(r"Ordinal Base (\d+)", out)
    if m:
        base = int(m.group(1))
    names = {}
    section = out.split("[Ordinal/Name Pointer] Table", 1)
    if len(section) == 2:
        for line in section[1].splitlines()[1:]:
            m = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)\s*$", line)
            if not m:
                break
            names[m.group(2)] = base + int(m.group(1))
    return names


# A 32-bit caller built by another compiler, or Windows starting a thread,
# keeps only 4-byte stack alignment. A vector access to the stack (a memory
# operand based on esp or ebp) is safe only after the function has aligned
# esp itself ("and $-16,%esp" or wider, which GCC emits before the frame is
# used). Moves of 8 bytes or less (movd, movq, movss, movsd, the low and high
# halves, single-element inserts, extracts and broadcasts) need no
# alignment and are passed over.
FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
VECTOR_REG = re.compile(r"%[xyz]mm\d+")
STACK_OPERAND = re.compile(r"\(%e[sb]p[,)]")
REALIGN = re.compile(r"^and\s+\$0x(f{4,7}[0-9a-f]0),%esp$")
NARROW = re.compile(r"^v?(mov[dq]|movs[sd]|mov[lh]p[sd]|pinsr[bwdq]|pextr[bwdq]|insertps|extractps|"
                    r"broadcasts[sd]|pbroadcast[bwdq]|cvt[a-z0-9]*|u?comis[sd]|"
                    r"(add|sub|mul|div|min|max|sqrt|rcp|rsqrt|round|cmp[a-z]*|fn?m(add|sub)[0-9]+)s[sd])$")


def unaligned_vector_frames(dll, objdump):
    """Functions with a vector stack access that no realignment of esp precedes,
    each with its first such instruction."""
    text = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", dll], check=True, capture_output=True,
                          text=True).stdout
    found = []
    name, aligned, reported = None, False, False
    for line in text.splitlines():
        m = FUNCTION.match(line)
        if m:
            name, aligned, reported = m.group(1), False, False
            continue
        parts = line.split("\t")
        if name is None or len(parts) < 2:
            continue
        insn = " ".join(parts[1].split())
        m = REALIGN.match(insn)
        if m and int(m.group(1), 16) & 0xF == 0:
            aligned = True
            continue
        if aligned or reported or not VECTOR_REG.search(insn) or not STACK_OPERAND.search(insn):
            continue
        if NARROW.match(insn.split()[0]):
            continue
        found.append((name, insn))
        reported = True
    return found


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    dll, exports_cmake = sys.argv[1], sys.argv[2]
    objdump = sys.argv[3] if len(sys.argv) > 3 else "i686-w64-mingw32-objdump"
    out, fmt = dump(dll, objdump)
    faults = []
    if "pei-i386" not in fmt:
        faults.append("not a PE32 i386 image: " + fmt.strip().splitlines()[-1])

    wanted = wanted_exports(exports_cmake)
    have = actual_exports(out)
    for name, ordinal in sorted(wanted.items(), key=lambda kv: kv[1]):
        if name not in have:
            faults.append(f"export {name} @{ordinal} missing")
        elif have[name] != ordinal:
            faults.append(f"export {name} at ordinal {have[name]}, wanted @{ordinal}")
    for name in sorted(set(have) - set(wanted)):
        faults.append(f"export {name} @{have[name]} is not in {exports_cmake}")

    imports = [m.lower() for m in re.findall(r"DLL Name:\s*(\S+)", out)]
    for dep in imports:
        if dep not in SYSTEM_DLLS and not dep.startswith("api-ms-win-"):
            faults.append(f"imports {dep}, which is not a system DLL")

    unaligned = unaligned_vector_frames(dll, objdump)
    for name, insn in unaligned:
        faults.append(f"{name} keeps vectors on a stack it does not align ({insn})")

    print(f"{dll}: {len(have)} exports ({len(wanted)} listed), imports {', '.join(imports) or 'nothing'}, "
          f"{len(unaligned)} functions with vectors on an unaligned stack")
    for f in faults:
        print("  FAULT:", f)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
