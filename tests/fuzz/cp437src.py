#!/usr/bin/env python3
"""Copies a C++ source with every non-ASCII character written as the octal escapes of its code
page 437 bytes, so that a compiler without a CP437 execution character set (clang) gives the
programs' texts the same bytes as g++ -fexec-charset=CP437 does."""
import sys

source, target = sys.argv[1], sys.argv[2]
with open(source, encoding="utf-8") as f:
    text = f.read()
out = []
for ch in text:
    if ord(ch) < 128:
        out.append(ch)
    else:
        out.append("".join("\\%03o" % b for b in ch.encode("cp437")))
with open(target, "w", encoding="ascii") as f:
    f.write("".join(out))
