// The names of the enumerations whose own headers give them through functions (MIDI channels
// and controllers, knob modes, bus modes), for the parameters over them. Each enumeration's
// header specialises enum_names beside it; this gathers those of the layers below the
// parameters. The loop modes' names live with the wave types.
#pragma once

#include <kvplug/audio/buses.h>
#include <kvplug/midi/controllers.h>
#include <kvplug/names/enumnames.h>
#include <kvplug/param/enumtext.h>
#include <kvplug/param/units.h>
