#!/usr/bin/env python3
"""Standard MIDI Files written and read by mido (python3-mido), the tests' independent witness.

  midi_witness.py write <kind> <path>   writes one of the files of KINDS
  midi_witness.py dump <path>           prints what mido reads, one item a line:
      header <format> <ticks per quarter> <tracks>
      tempo <beats per minute>            (the last tempo; 120 without one)
      timesig <numerator> <denominator>   (the last time signature; 4 4 without one)
      track <end time> <name>             (end time of the end-of-track event)
      event <time> <status> <data1> <data2>   (channel messages, absolute ticks)
"""
import sys

import mido
from mido import Message, MetaMessage, MidiFile, MidiTrack


def notes(track, starts, lengths, keys, velocities, end):
    """Monophonic notes at absolute start ticks, each of its length (one for all when a number),
    then the track's end."""
    if isinstance(lengths, int):
        lengths = [lengths] * len(starts)
    now = 0
    for start, length, key, vel in zip(starts, lengths, keys, velocities):
        track.append(Message('note_on', note=key, velocity=vel, time=start - now))
        track.append(Message('note_off', note=key, velocity=0, time=length))
        now = start + length
    track.append(MetaMessage('end_of_track', time=end - now))


def everything(track):
    """One of each kind of event, with running status where mido uses it."""
    track.append(MetaMessage('track_name', name='Lead line', time=0))
    track.append(MetaMessage('set_tempo', tempo=400000, time=0))
    track.append(MetaMessage('time_signature', numerator=6, denominator=8, time=0))
    track.append(Message('program_change', program=5, channel=2, time=0))
    track.append(Message('note_on', note=60, velocity=64, channel=2, time=0))
    track.append(Message('note_on', note=64, velocity=70, channel=2, time=0))  # running status
    track.append(Message('sysex', data=[0x7E, 0x7F, 0x09, 0x01], time=120))
    track.append(Message('note_on', note=60, velocity=0, channel=2, time=120))
    track.append(Message('control_change', control=7, value=99, channel=2, time=10))
    track.append(Message('control_change', control=10, value=3, channel=2, time=0))  # running status
    track.append(MetaMessage('marker', text='here', time=480))
    track.append(Message('pitchwheel', pitch=-2000, channel=2, time=0))
    track.append(Message('aftertouch', value=33, channel=2, time=5))
    track.append(Message('polytouch', note=64, value=12, channel=2, time=5))
    track.append(Message('note_off', note=64, velocity=40, channel=2, time=1000))
    track.append(MetaMessage('end_of_track', time=30))


def write(kind, path):
    if kind == 'format0':
        f = MidiFile(type=0, ticks_per_beat=480)
        f.tracks.append(MidiTrack())
        everything(f.tracks[0])
    elif kind == 'format1':
        # A tempo track, then the notes.
        f = MidiFile(type=1, ticks_per_beat=96)
        tempo = MidiTrack()
        tempo.append(MetaMessage('set_tempo', tempo=750000, time=0))
        tempo.append(MetaMessage('time_signature', numerator=3, denominator=4, time=0))
        tempo.append(MetaMessage('set_tempo', tempo=500000, time=384))
        f.tracks.append(tempo)
        f.tracks.append(MidiTrack())
        everything(f.tracks[1])
    elif kind == 'steps8':
        # Eighth notes of half a step, a 480-tick file; keys around the first.
        f = MidiFile(type=1, ticks_per_beat=480)
        f.tracks.append(MidiTrack())
        notes(f.tracks[0], [0, 240, 480, 960, 1200, 1680], 120, [62, 74, 50, 65, 61, 86],
              [100, 90, 80, 127, 1, 64], 1920)
    elif kind == 'steps16':
        # Sixteenths at 960 ticks, some two steps long, the last step empty.
        f = MidiFile(type=0, ticks_per_beat=960)
        f.tracks.append(MidiTrack())
        notes(f.tracks[0], [0, 240, 720, 960, 1440, 2400, 3360], [240, 480, 240, 480, 960, 240, 240],
              [48, 60, 47, 36, 72, 49, 59],
              [10, 20, 30, 40, 50, 60, 70], 3840)
    elif kind == 'triplets':
        f = MidiFile(type=1, ticks_per_beat=480)
        f.tracks.append(MidiTrack())
        notes(f.tracks[0], [0, 160, 320, 480], 80, [60] * 4, [100] * 4, 640)
    elif kind == 'dotted':
        f = MidiFile(type=1, ticks_per_beat=480)
        f.tracks.append(MidiTrack())
        notes(f.tracks[0], [0, 360, 720, 1080], 180, [60] * 4, [100] * 4, 1440)
    elif kind == 'smpte':
        # 25 frames a second, 40 ticks a frame: the division's top bit is set.
        f = MidiFile(type=1, ticks_per_beat=-(25 << 8) + 40)
        f.tracks.append(MidiTrack())
        notes(f.tracks[0], [0, 40], 20, [60, 62], [100, 100], 80)
    else:
        sys.exit('unknown kind ' + kind)
    f.save(path)


def dump(path):
    f = MidiFile(path)
    print('header', f.type, f.ticks_per_beat, len(f.tracks))
    tempo = 120.0
    timesig = (4, 4)
    tracks = []
    for track in f.tracks:
        now = 0
        name = ''
        end = 0
        events = []
        for msg in track:
            now += msg.time
            if msg.type == 'set_tempo':
                tempo = mido.tempo2bpm(msg.tempo)
            elif msg.type == 'time_signature':
                timesig = (msg.numerator, msg.denominator)
            elif msg.type == 'track_name':
                name = msg.name
            elif msg.type == 'end_of_track':
                end = now
            elif not msg.is_meta and msg.type != 'sysex':
                b = msg.bytes()
                events.append((now, b[0], b[1] if len(b) > 1 else 0, b[2] if len(b) > 2 else 0))
        tracks.append((end, name, events))
    print('tempo', '%.6f' % tempo)
    print('timesig', *timesig)
    for end, name, events in tracks:
        print('track', end, name)
        for e in events:
            print('event', *e)


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] == 'write':
        write(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == 'dump':
        dump(sys.argv[2])
    else:
        sys.exit(__doc__)
