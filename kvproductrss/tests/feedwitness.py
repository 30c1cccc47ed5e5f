#!/usr/bin/env python3
"""Prints what python3-feedparser reads from a feed, one "name<TAB>value" line per field in the
order test_feed_witness.cpp prints the same fields from KVProductRss::fetch. Dates are whole
seconds since 1970 (0 for none)."""

import calendar
import sys

import feedparser


def when(t):
    return str(calendar.timegm(t)) if t else "0"


def line(name, value):
    print("%s\t%s" % (name, value))


d = feedparser.parse(sys.argv[1])
if d.bozo:
    sys.exit("feedparser: %s" % d.bozo_exception)
line("title", d.feed.get("title", ""))
line("link", d.feed.get("link", ""))
line("lastBuildDate", when(d.feed.get("updated_parsed")))
line("pubDate", when(d.feed.get("published_parsed")))
for e in d.entries:
    line("item.title", e.get("title", ""))
    line("item.link", e.get("link", ""))
    line("item.pubDate", when(e.get("published_parsed")))
    line("item.category", e.tags[0].term if e.get("tags") else "")
    line("item.comments", e.get("comments", ""))
    line("item.guid", e.get("id", ""))
    for enclosure in e.get("enclosures", [])[-1:]:
        line("enclosure.url", enclosure.get("href", ""))
        line("enclosure.length", enclosure.get("length", "0"))
        line("enclosure.type", enclosure.get("type", ""))
        # feedparser names attributes by the document's prefix; the witness feeds bind every
        # prefix they use on an enclosure to Sparkle's namespace.
        versions = [v for k, v in enclosure.items() if k.endswith(":version")]
        line("enclosure.version", versions[0] if versions else "")
        line("enclosure.digest", enclosure.get("digest", ""))
