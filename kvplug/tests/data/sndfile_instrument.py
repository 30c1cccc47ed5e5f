#!/usr/bin/env python3
# Prints libsndfile's reading of each file's instrument: "<base note> <detune>" a line, or
# "none" when libsndfile finds no instrument. A witness for the sampler chunk's tuning.
import ctypes
import ctypes.util
import sys


class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


class Loop(ctypes.Structure):
    _fields_ = [("mode", ctypes.c_int), ("start", ctypes.c_uint32), ("end", ctypes.c_uint32),
                ("count", ctypes.c_uint32)]


class Instrument(ctypes.Structure):
    _fields_ = [("gain", ctypes.c_int), ("basenote", ctypes.c_byte), ("detune", ctypes.c_byte),
                ("velocity_lo", ctypes.c_byte), ("velocity_hi", ctypes.c_byte), ("key_lo", ctypes.c_byte),
                ("key_hi", ctypes.c_byte), ("loop_count", ctypes.c_int), ("loops", Loop * 16)]


SFM_READ = 0x10
SFC_GET_INSTRUMENT = 0x10D0

lib = ctypes.CDLL(ctypes.util.find_library("sndfile") or "libsndfile.so.1")
lib.sf_open.restype = ctypes.c_void_p
lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
lib.sf_command.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
lib.sf_close.argtypes = [ctypes.c_void_p]

for path in sys.argv[1:]:
    info = SfInfo()
    handle = lib.sf_open(path.encode(), SFM_READ, ctypes.byref(info))
    if not handle:
        print("unreadable")
        continue
    inst = Instrument()
    found = lib.sf_command(handle, SFC_GET_INSTRUMENT, ctypes.byref(inst), ctypes.sizeof(inst))
    print(f"{inst.basenote} {inst.detune}" if found else "none")
    lib.sf_close(handle)
