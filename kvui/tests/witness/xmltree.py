#!/usr/bin/python3
# Reads an XML file with lxml and writes its element tree, one element a line: indentation by
# depth, the tag, then the attributes as name="value" in document order.
# Usage: xmltree.py <in.xml> <out>
import sys

from lxml import etree


def walk(e, depth, out):
    attrs = "".join(' %s="%s"' % (k, v) for k, v in e.attrib.items())
    out.append("  " * depth + e.tag + attrs)
    for child in e:
        walk(child, depth + 1, out)


def main():
    tree = etree.parse(sys.argv[1])
    lines = []
    walk(tree.getroot(), 0, lines)
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(lines) + "\n")


main()
