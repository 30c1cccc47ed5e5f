#!/usr/bin/env bash
# Remakes the seed corpus in corpus/: our writers' files (kvfuzz_seeds) and small files of the
# outside tools that scripts/setup installs (sox, flac, oggenc, lame, python3-mido). Reproducers found by
# fuzzing are added by hand under corpus/<entry point>/ with a name that says what they found.
#   kvplug/fuzz/make_corpus.sh <build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: make_corpus.sh <build dir>}
out="$here/corpus"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$build/kvplug/fuzz/kvfuzz_seeds" "$out"

tone() { sox -q -n -r 8000 "$@" synth 0.01 sine 440; }
mkdir -p "$out"/{wav,aiff,caf,flac,ogg,mp3,legacy,registry,registry_file}
tone -b 16 -c 1 "$out/wav/sox16.wav"
tone -b 24 -c 2 "$out/wav/sox24.wav"
tone -b 8 -c 1 "$out/wav/sox8.wav"
tone -e floating-point -b 32 -c 1 "$out/wav/soxfloat.wav"
tone -e a-law -c 1 "$out/wav/soxalaw.wav"
tone -e u-law -c 1 -t wavpcm "$out/wav/soxulaw.wav"
tone -b 16 -c 2 -t wavpcm "$out/wav/sox16ext.wav"
tone -b 16 -c 2 "$out/aiff/sox16.aiff"
tone -b 24 -c 1 "$out/aiff/sox24.aif"
tone -e floating-point -b 32 -c 1 -t aifc "$out/aiff/soxfloat.aifc"
tone -b 16 -c 2 "$out/caf/sox16.caf"
tone -e floating-point -b 32 -c 1 "$out/caf/soxfloat.caf"
tone -b 16 -c 2 "$tmp/t.wav"
flac -s -f --no-padding -o "$out/flac/flac.flac" "$tmp/t.wav"
flac -s -f --no-padding --ogg -o "$out/ogg/oggflac.oga" "$tmp/t.wav"
oggenc -Q -o "$out/ogg/oggenc.ogg" "$tmp/t.wav"
lame --quiet -b 32 "$tmp/t.wav" "$out/mp3/lame.mp3"
lame --quiet -t -b 32 "$tmp/t.wav" "$out/mp3/lame-noinfo.mp3"
{ printf 'QZ7140'; head -c 26 /dev/zero; head -c 90 /dev/urandom; } > "$out/legacy/qz71.bin"
for f in wav/sox16.wav aiff/sox16.aiff caf/sox16.caf flac/flac.flac ogg/oggenc.ogg mp3/lame.mp3 legacy/qz71.bin; do
  cp "$out/$f" "$out/registry/"
  cp "$out/$f" "$out/registry_file/"
done

mkdir -p "$out"/{xml,xml_schema,ini,url,bind}
printf '<?xml version="1.0"?>\n<a xmlns="urn:a" xmlns:b="urn:b" x="1"><b:c>t &amp; <![CDATA[d]]></b:c><!-- c --><?pi x?></a>\n' > "$out/xml/ns.xml"
printf '<!DOCTYPE a [<!ENTITY e "x">]><a>&e;&#x41;</a>' > "$out/xml/doctype.xml"
printf '<r n="3"><v>1</v><v>10</v><t>x</t></r>' > "$out/xml_schema/valid.xml"
printf '<r n="x"><v>11</v></r>' > "$out/xml_schema/invalid.xml"
printf '; comment\n[Section]\nkey=value\nother = 1 2\n\n[Empty]\n[Section]\nkey=again\n' > "$out/ini/plain.ini"
printf 'file:///home/me/a%%20b.wav' > "$out/url/file"
printf 'http://user:pw@host:80/p/a;x=1?q=2#f' > "$out/url/http"
printf '//srv/share/x' > "$out/url/unc"
printf 'res://module/x#3' > "$out/url/res"
cat > "$out/bind/feed.xml" <<'XML'
<channel version="2.0"><title>News</title><rating>4.5</rating><item><title>First</title><count>0x10</count><enclosure url="a.mp3" length="100" type="audio/mpeg"/><cover url="c.png"/></item><item><title>Second</title></item></channel>
XML
printf '{"version":"2.0","title":"News","rating":4.5,"item":[{"title":"First","count":16,"enclosure":[{"url":"a.mp3","length":100}]}]}' > "$out/bind/feed.json"
mkdir -p "$out/midi"
for kind in format0 format1 steps16 smpte; do
  /usr/bin/python3 "$here/../tests/data/midi_witness.py" write "$kind" "$out/midi/mido-$kind.mid"
done
