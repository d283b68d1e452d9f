#!/usr/bin/env python3
"""Wraps the machine code of randomx_run into the device binary the OpenCL driver loads for GCN
devices, and writes it as a C++ header.

usage: gcn_image.py <text.bin> <family flags> <device name> <symbol> <out.h>

The image: ELF64 little-endian, type 2, machine 0xAF5B, no program headers; sections null,
.shstrtab, .strtab, .symtab, .comment, .rodata (the kernel's metadata), .text (the code); the
symbols name the metadata and the compiler version text. Byte 48 holds the family flags.
"""
import struct
import sys

MACHINE = 0xAF5B
VERSION_TEXT = b"Orvanta GCN assembly 1.0\0"


def metadata(device, code_size):
    lines = [
        "kernel=randomx_run",
        "device=" + device,
        "code_size=%d" % code_size,
        "entry=s[0:1] kernel arguments, s2 work-group id x",
        "sgprs=96",
        "vgprs=88",
        "workgroup_size=64,1,1",
        "arg0=dataset,global,const uchar*,0",
        "arg1=scratchpads,global,uchar*,8",
        "arg2=registers,global,ulong*,16",
        "arg3=rounding,global,uint*,24",
        "arg4=programs,global,uint*,32",
        "arg5=batch_size,value,uint,40",
        "arg6=packed_sizes,value,uint,44",
        "kernarg_size=48",
    ]
    return ("\n".join(lines) + "\n").encode() + b"\0"


def align(data, n):
    return data + b"\0" * ((-len(data)) % n)


def build(code, flags, device):
    meta = metadata(device, len(code))
    shstr = b"\0.shstrtab\0.strtab\0.symtab\0.comment\0.rodata\0.text\0"
    def name(s):
        return shstr.index(s.encode() + b"\0")
    sym_meta = b"__OpenCL_&__OpenCL_randomx_run_kernel_metadata"
    sym_version = b"acl_version_string"
    strtab = b"\0" + sym_meta + b"\0" + sym_version + b"\0"
    # Section numbers: 0 null, 1 .shstrtab, 2 .strtab, 3 .symtab, 4 .comment, 5 .rodata, 6 .text
    symtab = b"\0" * 24
    symtab += struct.pack("<IBBHQQ", 1, 0x11, 0, 5, 0, len(meta))
    symtab += struct.pack("<IBBHQQ", 2 + len(sym_meta), 0x11, 0, 4, 0, len(VERSION_TEXT))

    body = b""
    offsets = {}
    start = 64
    for key, data, al in (("shstrtab", shstr, 1), ("strtab", strtab, 1), ("symtab", symtab, 8),
                          ("comment", VERSION_TEXT, 1), ("rodata", meta, 1), ("text", code, 256)):
        pad = (-(start + len(body))) % al
        body += b"\0" * pad
        offsets[key] = (start + len(body), len(data))
        body += data
    body = align(body, 8)
    shoff = start + len(body)

    def sh(nm, typ, flg, key, link=0, info=0, al=1, entsize=0):
        off, size = offsets[key]
        return struct.pack("<IIQQQQIIQQ", name(nm), typ, flg, 0, off, size, link, info, al, entsize)

    sections = b"\0" * 64
    sections += sh(".shstrtab", 3, 0, "shstrtab")
    sections += sh(".strtab", 3, 0, "strtab")
    sections += sh(".symtab", 2, 0, "symtab", link=2, info=1, al=8, entsize=24)
    sections += sh(".comment", 1, 0, "comment")
    sections += sh(".rodata", 1, 2, "rodata")
    sections += sh(".text", 1, 6, "text", al=256)

    ident = b"\x7fELF" + bytes([2, 1, 1, 0]) + b"\0" * 8
    header = ident + struct.pack("<HHIQQQIHHHHHH", 2, MACHINE, 1, 0, 0, shoff, flags, 64, 0, 0, 64, 7, 1)
    assert len(header) == 64
    return header + body + sections


def main():
    text_path, flags, device, symbol, out_path = sys.argv[1:6]
    with open(text_path, "rb") as f:
        code = f.read()
    image = build(code, int(flags, 0), device)
    rows = []
    for i in range(0, len(image), 16):
        rows.append("    " + ", ".join("0x%02x" % b for b in image[i:i + 16]) + ",")
    with open(out_path, "w") as f:
        f.write("// Generated from randomx_run.s at build time; edit that file instead.\n#pragma once\n\n")
        f.write("#include <cstdint>\n\nnamespace GcnImage {\n")
        f.write("inline constexpr uint8_t %s[%d] = {\n%s\n};\n" % (symbol, len(image), "\n".join(rows)))
        f.write("} // namespace GcnImage\n")


if __name__ == "__main__":
    main()
