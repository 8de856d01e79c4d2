#!/usr/bin/python3
"""Prints what Python's strict INI reader makes of a file, one line per key:
section, key and value separated by tabs. Exits 1 with the reader's message
when it refuses the file. An outside witness of the code-plug writers."""
import configparser
import sys

p = configparser.ConfigParser(strict=True, interpolation=None, delimiters=("=",),
                              comment_prefixes=("#", ";"), inline_comment_prefixes=None,
                              empty_lines_in_values=False, default_section="\x00none")
p.optionxform = str
try:
    with open(sys.argv[1], encoding="utf-8") as f:
        p.read_file(f)
except (configparser.Error, UnicodeDecodeError) as e:
    print(type(e).__name__, e)
    sys.exit(1)
for s in p.sections():
    for k, v in p.items(s):
        print(f"{s}\t{k}\t{v}")
