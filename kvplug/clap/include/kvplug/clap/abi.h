// The CLAP 1.2.10 binary interface as this wrapper and its test host use it: the entry, the
// plug-in factory, the plug-in and host records, processing, events and the extensions we offer
// or ask for. Our own definitions, laid out as the published C headers lay them out on LP64;
// every size and offset a host relies on is checked below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KVPlug::CLAP {

extern "C" {

using clap_id = std::uint32_t;
// All bits set, for a field that must hold an id but has none to give, such as in_place_pair of a
// port without a partner.
inline constexpr clap_id CLAP_INVALID_ID = 0xFFFFFFFFu;
// These two lengths are part of the binary layout, terminator included: changing one moves the
// fields behind each name or module array.
inline constexpr std::size_t CLAP_NAME_SIZE = 256;
inline constexpr std::size_t CLAP_PATH_SIZE = 1024;

// 12 bytes with 4-byte alignment. A record that begins with it and goes on with a pointer has 4
// bytes of padding, so that pointer sits at 16.
struct clap_version_t {
  std::uint32_t major;
  std::uint32_t minor;
  std::uint32_t revision;
};
inline constexpr clap_version_t CLAP_VERSION{1, 2, 10};

// Declared ahead because the factory's function pointers name both records before they are
// defined.
struct clap_plugin_t;
struct clap_host_t;

// The record a host finds in the library before anything else. It calls init first, asks for
// factories after that, and calls deinit last. get_factory returns an untyped pointer, so the id
// asked for decides which type the caller casts it to; null means the id is not supported.
struct clap_plugin_entry_t {
  clap_version_t clap_version;
  bool (*init)(const char* plugin_path);
  void (*deinit)();
  const void* (*get_factory)(const char* factory_id);
};

// The eight strings fill offsets 16 to 79, which puts features at 80. features is an array of
// strings closed by a null pointer, since no count goes with it.
struct clap_plugin_descriptor_t {
  clap_version_t clap_version;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  const char* const* features;
};

// Ids are compared by their text, not by address, because host and plug-in each have their own
// copy.
inline constexpr const char* CLAP_PLUGIN_FACTORY_ID = "clap.plugin-factory";

// A host walks the indices below the count, reads a descriptor, and passes its id to
// create_plugin, as the Bench fixture does with index 0. The new plug-in still needs its init call
// before further use.
struct clap_plugin_factory_t {
  std::uint32_t (*get_plugin_count)(const clap_plugin_factory_t* factory);
  const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const clap_plugin_factory_t* factory, std::uint32_t index);
  const clap_plugin_t* (*create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                        const char* plugin_id);
};

// The record belongs to the host and has to be passed back as the first argument of its functions.
// host_data is the host's own. The request functions only ask: the restart, process or callback
// comes later from the host.
struct clap_host_t {
  clap_version_t clap_version;
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  const void* (*get_extension)(const clap_host_t* host, const char* extension_id);
  void (*request_restart)(const clap_host_t* host);
  void (*request_process)(const clap_host_t* host);
  void (*request_callback)(const clap_host_t* host);
};

// ---------------------------------------------------------------------------------------------
// Events

struct clap_event_header_t {
  // Size of the whole event with this header, 40 for a note, so a reader can copy or skip an event
  // whose type it does not know.
  std::uint32_t size;
  // Frame offset from the start of the block, not a song position.
  std::uint32_t time;
  // Type numbers have a meaning only within their space, so this must be compared with
  // CLAP_CORE_EVENT_SPACE_ID before type is read.
  std::uint16_t space_id;
  std::uint16_t type;
  std::uint32_t flags;
};

inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// The values are fixed by the interface and have the 16-bit width of the header's type field. A
// choke silences a note at once, where an off lets it release; NOTE_END goes from plug-in to host
// when a voice has finished.
enum : std::uint16_t {
  CLAP_EVENT_NOTE_ON = 0,
  CLAP_EVENT_NOTE_OFF = 1,
  CLAP_EVENT_NOTE_CHOKE = 2,
  CLAP_EVENT_NOTE_END = 3,
  CLAP_EVENT_NOTE_EXPRESSION = 4,
  CLAP_EVENT_PARAM_VALUE = 5,
  CLAP_EVENT_PARAM_MOD = 6,
  CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
  CLAP_EVENT_PARAM_GESTURE_END = 8,
  CLAP_EVENT_TRANSPORT = 9,
  CLAP_EVENT_MIDI = 10,
  CLAP_EVENT_MIDI_SYSEX = 11,
  CLAP_EVENT_MIDI2 = 12,
};

// A -1 in note_id, port_index, channel or key matches anything, which is why they are signed. The
// key ends at 26, and 6 bytes of padding bring velocity, from 0 to 1, to 32.
struct clap_event_note_t {
  clap_event_header_t header;
  std::int32_t note_id;
  std::int16_t port_index;
  std::int16_t channel;
  std::int16_t key;
  double velocity;
};

// The expression decides the unit of the event's value: tuning is in semitones, for example, while
// volume is a linear gain.
enum : std::int32_t {
  CLAP_NOTE_EXPRESSION_VOLUME = 0,
  CLAP_NOTE_EXPRESSION_PAN = 1,
  CLAP_NOTE_EXPRESSION_TUNING = 2,
  CLAP_NOTE_EXPRESSION_VIBRATO = 3,
  CLAP_NOTE_EXPRESSION_EXPRESSION = 4,
  CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5,
  CLAP_NOTE_EXPRESSION_PRESSURE = 6,
};

// expression_id takes offset 16, so the address fields sit 4 bytes further on than in
// clap_event_note_t: the key is at 28, not 24. The two cannot be read through one another, though
// both are 40 bytes long.
struct clap_event_note_expression_t {
  clap_event_header_t header;
  std::int32_t expression_id;
  std::int32_t note_id;
  std::int16_t port_index;
  std::int16_t channel;
  std::int16_t key;
  double value;
};

// The value is in the parameter's own range, not normalised. The cookie is the pointer the plug-in
// gave out in clap_param_info_t; it saves a lookup but may be null, and then param_id has to be
// used.
struct clap_event_param_value_t {
  clap_event_header_t header;
  clap_id param_id;
  void* cookie;
  std::int32_t note_id;
  std::int16_t port_index;
  std::int16_t channel;
  std::int16_t key;
  double value;
};

// The same layout as clap_event_param_value_t, but the amount is an offset on top of the current
// value and does not replace it.
struct clap_event_param_mod_t {
  clap_event_header_t header;
  clap_id param_id;
  void* cookie;
  std::int32_t note_id;
  std::int16_t port_index;
  std::int16_t channel;
  std::int16_t key;
  double amount;
};

// Begin and end enclose the value changes of one user action, so that a host can record them as
// one. Nothing here needs 8-byte alignment, so the size is 16 + 4 = 20 without padding.
struct clap_event_param_gesture_t {
  clap_event_header_t header;
  clap_id param_id;
};

// The HAS bits tell which groups of the transport record are filled in; a field whose bit is clear
// must not be used.
enum : std::uint32_t {
  CLAP_TRANSPORT_HAS_TEMPO = 1u << 0,
  CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1,
  CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2,
  CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3,
  CLAP_TRANSPORT_IS_PLAYING = 1u << 4,
  CLAP_TRANSPORT_IS_RECORDING = 1u << 5,
  CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6,
  CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7,
};

using clap_beattime = std::int64_t;  // quarter notes times 2^31
using clap_sectime = std::int64_t;   // seconds times 2^31
// Converts between fixed point and double: 1.5 quarter notes are stored as 3221225472, and
// dividing by the factor gives 1.5 again.
inline constexpr double CLAP_BEATTIME_FACTOR = 2147483648.0;

// The flags end at 20 and the 64-bit positions start at 24. tempo_inc is the tempo change per
// frame until the next transport event. The last three fields, 4 + 2 + 2 bytes, fill the record to
// exactly 104.
struct clap_event_transport_t {
  clap_event_header_t header;
  std::uint32_t flags;
  clap_beattime song_pos_beats;
  clap_sectime song_pos_seconds;
  double tempo;
  double tempo_inc;
  clap_beattime loop_start_beats;
  clap_beattime loop_end_beats;
  clap_sectime loop_start_seconds;
  clap_sectime loop_end_seconds;
  clap_beattime bar_start;
  std::int32_t bar_number;
  std::uint16_t tsig_num;
  std::uint16_t tsig_denom;
};

// The data begins at 18 and ends at 21; the 4-byte alignment of the header rounds the size up to
// 24.
struct clap_event_midi_t {
  clap_event_header_t header;
  std::uint16_t port_index;
  std::uint8_t data[3];
};

// A list seen through functions, so its owner may store events as it likes and find them through
// ctx. Valid indices lie below size(), and the returned event still belongs to the list.
struct clap_input_events_t {
  void* ctx;
  std::uint32_t (*size)(const clap_input_events_t* list);
  const clap_event_header_t* (*get)(const clap_input_events_t* list, std::uint32_t index);
};

// False means that the event was not taken, for instance because the queue is full. The list keeps
// a copy, so the sender may build the event on its stack.
struct clap_output_events_t {
  void* ctx;
  bool (*try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};

// ---------------------------------------------------------------------------------------------
// Processing and the plug-in

struct clap_audio_buffer_t {
  // Arrays with one pointer per channel. A buffer uses either data32 or data64, and the other may
  // be null.
  float** data32;
  double** data64;
  std::uint32_t channel_count;
  std::uint32_t latency;
  // One bit per channel, bit 0 for the first: 3 says that both channels of a stereo buffer hold a
  // single value throughout. It is a hint, and the samples must be written all the same.
  std::uint64_t constant_mask;
};

using clap_process_status = std::int32_t;
// Zero is the error, so a status must not be tested like an errno result. The others tell the host
// how long to go on calling: always, until the output is quiet, for the length of the tail, or not
// until the next event.
enum : clap_process_status {
  CLAP_PROCESS_ERROR = 0,
  CLAP_PROCESS_CONTINUE = 1,
  CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
  CLAP_PROCESS_TAIL = 3,
  CLAP_PROCESS_SLEEP = 4,
};

// The two input and output counts follow the pointers and share one 8-byte slot at 40, which puts
// in_events at 48. frames_count has 4 bytes of padding behind it. The transport may be null when
// the host has none.
struct clap_process_t {
  std::int64_t steady_time;  // -1 when the host has none
  std::uint32_t frames_count;
  const clap_event_transport_t* transport;
  const clap_audio_buffer_t* audio_inputs;
  clap_audio_buffer_t* audio_outputs;
  std::uint32_t audio_inputs_count;
  std::uint32_t audio_outputs_count;
  const clap_input_events_t* in_events;
  const clap_output_events_t* out_events;
};

// The life cycle is init, activate, start_processing, process as often as needed, then
// stop_processing, deactivate and destroy. plugin_data is free for the plug-in's own use, and it
// is how a callback that receives only this record can find its object.
struct clap_plugin_t {
  const clap_plugin_descriptor_t* desc;
  void* plugin_data;
  bool (*init)(const clap_plugin_t* plugin);
  void (*destroy)(const clap_plugin_t* plugin);
  // The rate and the frame limits hold until deactivate, so memory for the largest block can be
  // allocated here rather than in process.
  bool (*activate)(const clap_plugin_t* plugin, double sample_rate, std::uint32_t min_frames_count,
                   std::uint32_t max_frames_count);
  void (*deactivate)(const clap_plugin_t* plugin);
  bool (*start_processing)(const clap_plugin_t* plugin);
  void (*stop_processing)(const clap_plugin_t* plugin);
  void (*reset)(const clap_plugin_t* plugin);
  clap_process_status (*process)(const clap_plugin_t* plugin, const clap_process_t* process);
  // Returns the function table for an extension id, or null when it is not offered. The caller
  // casts it to the type that belongs to the id.
  const void* (*get_extension)(const clap_plugin_t* plugin, const char* id);
  // The reply to the host's request_callback, for work that the audio thread must leave to the
  // main thread.
  void (*on_main_thread)(const clap_plugin_t* plugin);
};

// ---------------------------------------------------------------------------------------------
// Extensions

inline constexpr const char* CLAP_EXT_PARAMS = "clap.params";
// Each id stands for one function table, and the text must match the host's to the letter: a
// misspelt one compiles and simply makes the extension look absent.
inline constexpr const char* CLAP_EXT_AUDIO_PORTS = "clap.audio-ports";
inline constexpr const char* CLAP_EXT_RENDER = "clap.render";
inline constexpr const char* CLAP_EXT_GUI = "clap.gui";
inline constexpr const char* CLAP_EXT_LATENCY = "clap.latency";
inline constexpr const char* CLAP_EXT_NOTE_NAME = "clap.note-name";
inline constexpr const char* CLAP_EXT_NOTE_PORTS = "clap.note-ports";
inline constexpr const char* CLAP_EXT_STATE = "clap.state";
inline constexpr const char* CLAP_EXT_TAIL = "clap.tail";
inline constexpr const char* CLAP_EXT_THREAD_POOL = "clap.thread-pool";
inline constexpr const char* CLAP_EXT_TIMER_SUPPORT = "clap.timer-support";
inline constexpr const char* CLAP_EXT_VOICE_INFO = "clap.voice-info";
inline constexpr const char* CLAP_EXT_POSIX_FD_SUPPORT = "clap.posix-fd-support";
inline constexpr const char* CLAP_EXT_THREAD_CHECK = "clap.thread-check";
inline constexpr const char* CLAP_EXT_LOG = "clap.log";

// The host's log: messages for the user, from any thread.
using clap_log_severity = std::int32_t;
// The last two are not higher degrees of severity; they name the side that broke the interface's
// rules.
enum : clap_log_severity {
  CLAP_LOG_DEBUG = 0,
  CLAP_LOG_INFO = 1,
  CLAP_LOG_WARNING = 2,
  CLAP_LOG_ERROR = 3,
  CLAP_LOG_FATAL = 4,
  CLAP_LOG_HOST_MISBEHAVING = 5,
  CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};

// The bits are not contiguous: after bit 5 comes bit 10, so MODULATABLE is 1024 and not 64.
enum : std::uint32_t {
  CLAP_PARAM_IS_STEPPED = 1u << 0,
  CLAP_PARAM_IS_PERIODIC = 1u << 1,
  CLAP_PARAM_IS_HIDDEN = 1u << 2,
  CLAP_PARAM_IS_READONLY = 1u << 3,
  CLAP_PARAM_IS_BYPASS = 1u << 4,
  CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
  CLAP_PARAM_IS_MODULATABLE = 1u << 10,
};

// Hosts save the id with projects and automation, so it must stay the same for a parameter even if
// its index changes. The layout runs name at 16, module at 272 and min_value at 1296, since 16 +
// 256 + 1024 = 1296 is already a multiple of 8.
struct clap_param_info_t {
  clap_id id;
  std::uint32_t flags;
  void* cookie;
  char name[CLAP_NAME_SIZE];
  char module[CLAP_PATH_SIZE];
  double min_value;
  double max_value;
  double default_value;
};

// get_info takes an index, while the other calls take the id found there. The text capacity
// includes the terminator.
struct clap_plugin_params_t {
  std::uint32_t (*count)(const clap_plugin_t* plugin);
  bool (*get_info)(const clap_plugin_t* plugin, std::uint32_t param_index, clap_param_info_t* param_info);
  bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
  bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                        std::uint32_t out_buffer_capacity);
  bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                        double* out_value);
  // Exchanges parameter events while no process call does so; the two must not run at the same
  // time.
  void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
};

// Tells the host what to read again. ALL is for changes to the set of parameters itself and is
// allowed only while the plug-in is deactivated.
enum : std::uint32_t {
  CLAP_PARAM_RESCAN_VALUES = 1u << 0,
  CLAP_PARAM_RESCAN_TEXT = 1u << 1,
  CLAP_PARAM_RESCAN_INFO = 1u << 2,
  CLAP_PARAM_RESCAN_ALL = 1u << 3,
};
enum : std::uint32_t {
  CLAP_PARAM_CLEAR_ALL = 1u << 0,
  CLAP_PARAM_CLEAR_AUTOMATIONS = 1u << 1,
  CLAP_PARAM_CLEAR_MODULATIONS = 1u << 2,
};

struct clap_host_params_t {
  void (*rescan)(const clap_host_t* host, std::uint32_t flags);
  void (*clear)(const clap_host_t* host, clap_id param_id, std::uint32_t flags);
  // Asks for a flush when edits are waiting and process may not be running, so that they do not
  // stay queued.
  void (*request_flush)(const clap_host_t* host);
};

enum : std::uint32_t {
  CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
  CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
  CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};
inline constexpr const char* CLAP_PORT_MONO = "mono";
inline constexpr const char* CLAP_PORT_STEREO = "stereo";
inline constexpr const char* CLAP_PORT_SURROUND = "surround";

// id and name end at 260, the two 32-bit fields at 268, and 4 bytes of padding put port_type at
// 272. in_place_pair names the port of the other direction that may share its buffer, or
// CLAP_INVALID_ID.
struct clap_audio_port_info_t {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  std::uint32_t flags;
  std::uint32_t channel_count;
  const char* port_type;
  clap_id in_place_pair;
};

// Inputs and outputs are separate lists, each indexed from 0; is_input chooses between them in
// both calls.
struct clap_plugin_audio_ports_t {
  std::uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
  bool (*get)(const clap_plugin_t* plugin, std::uint32_t index, bool is_input, clap_audio_port_info_t* info);
};

enum : std::int32_t { CLAP_RENDER_REALTIME = 0, CLAP_RENDER_OFFLINE = 1 };

// Answering true to the first call says that the plug-in cannot render faster than real time,
// which rules out offline mode.
struct clap_plugin_render_t {
  bool (*has_hard_realtime_requirement)(const clap_plugin_t* plugin);
  bool (*set)(const clap_plugin_t* plugin, std::int32_t mode);
};

inline constexpr const char* CLAP_WINDOW_API_X11 = "x11";

// The members of the union share offset 8, and api tells which one is valid. An X11 window id is
// an unsigned long, 8 bytes on LP64.
struct clap_window_t {
  const char* api;
  union {
    void* cocoa;
    unsigned long x11;
    void* win32;
    void* ptr;
  };
};

// The three bools take bytes 0 to 2 and one byte of padding follows, so the ratio starts at 4. The
// ratio counts only when preserve_aspect_ratio is set.
struct clap_gui_resize_hints_t {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  std::uint32_t aspect_ratio_width;
  std::uint32_t aspect_ratio_height;
};

// create comes first and destroy last; an embedded window gets its scale and size, then
// set_parent, then show. A floating one uses set_transient instead of set_parent.
struct clap_plugin_gui_t {
  bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
  bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  void (*destroy)(const clap_plugin_t* plugin);
  bool (*set_scale)(const clap_plugin_t* plugin, double scale);
  bool (*get_size)(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height);
  bool (*can_resize)(const clap_plugin_t* plugin);
  bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
  // Changes the proposed width and height in place to a size the window can take; the host then
  // passes the result to set_size.
  bool (*adjust_size)(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height);
  bool (*set_size)(const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height);
  bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
  bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
  void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
  bool (*show)(const clap_plugin_t* plugin);
  bool (*hide)(const clap_plugin_t* plugin);
};

struct clap_host_gui_t {
  void (*resize_hints_changed)(const clap_host_t* host);
  bool (*request_resize)(const clap_host_t* host, std::uint32_t width, std::uint32_t height);
  bool (*request_show)(const clap_host_t* host);
  bool (*request_hide)(const clap_host_t* host);
  // When was_destroyed is true, the host still answers with the plug-in's gui destroy call.
  void (*closed)(const clap_host_t* host, bool was_destroyed);
};

// Counted in frames at the active sample rate.
struct clap_plugin_latency_t {
  std::uint32_t (*get)(const clap_plugin_t* plugin);
};

struct clap_plugin_tail_t {
  std::uint32_t (*get)(const clap_plugin_t* plugin);
};

// The order is port, key, channel, unlike the events, where the channel comes before the key;
// filling it by position in the events' order would swap the two. With 2-byte alignment it has no
// padding: 256 + 3 x 2 = 262.
struct clap_note_name_t {
  char name[CLAP_NAME_SIZE];
  std::int16_t port;
  std::int16_t key;
  std::int16_t channel;
};

struct clap_plugin_note_name_t {
  std::uint32_t (*count)(const clap_plugin_t* plugin);
  bool (*get)(const clap_plugin_t* plugin, std::uint32_t index, clap_note_name_t* note_name);
};

// Bits for a mask: supported_dialects may combine several, while preferred_dialect holds just one
// of them.
enum : std::uint32_t {
  CLAP_NOTE_DIALECT_CLAP = 1u << 0,
  CLAP_NOTE_DIALECT_MIDI = 1u << 1,
  CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2,
  CLAP_NOTE_DIALECT_MIDI2 = 1u << 3,
};

struct clap_note_port_info_t {
  clap_id id;
  std::uint32_t supported_dialects;
  std::uint32_t preferred_dialect;
  char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports_t {
  std::uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
  bool (*get)(const clap_plugin_t* plugin, std::uint32_t index, bool is_input, clap_note_port_info_t* info);
};

// Returns the number of bytes read, 0 at the end and -1 on an error. It may give less than was
// asked for, so a reader loops until it has everything or gets 0 or less.
struct clap_istream_t {
  void* ctx;
  std::int64_t (*read)(const clap_istream_t* stream, void* buffer, std::uint64_t size);
};

// May take only part of the data, as read may, so the writer goes on from the returned count; -1
// is an error.
struct clap_ostream_t {
  void* ctx;
  std::int64_t (*write)(const clap_ostream_t* stream, const void* buffer, std::uint64_t size);
};

struct clap_plugin_state_t {
  bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
  bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};

// The host runs this on its worker threads, once for each task index and possibly several at a
// time, so tasks must not write to shared data without care.
struct clap_plugin_thread_pool_t {
  void (*exec)(const clap_plugin_t* plugin, std::uint32_t task_index);
};

struct clap_plugin_timer_support_t {
  void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
};

struct clap_host_log_t {
  void (*log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
};

// The host chooses the id and writes it to timer_id; the same id arrives in on_timer and is needed
// to unregister.
struct clap_host_timer_support_t {
  bool (*register_timer)(const clap_host_t* host, std::uint32_t period_ms, clap_id* timer_id);
  bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
};

// voice_count is the number of voices in use by the current patch, and voice_capacity the number
// allocated, so the count is not above the capacity.
struct clap_voice_info_t {
  std::uint32_t voice_count;
  std::uint32_t voice_capacity;
  std::uint64_t flags;
};

struct clap_plugin_voice_info_t {
  bool (*get)(const clap_plugin_t* plugin, clap_voice_info_t* info);
};

enum : std::uint32_t {
  CLAP_POSIX_FD_READ = 1u << 0,
  CLAP_POSIX_FD_WRITE = 1u << 1,
  CLAP_POSIX_FD_ERROR = 1u << 2,
};

// Here the flags say what the descriptor is ready for, whereas in register_fd they say what to
// wait for.
struct clap_plugin_posix_fd_support_t {
  void (*on_fd)(const clap_plugin_t* plugin, int fd, std::uint32_t flags);
};

struct clap_host_posix_fd_support_t {
  bool (*register_fd)(const clap_host_t* host, int fd, std::uint32_t flags);
  // Replaces the set of awaited events rather than adding to it.
  bool (*modify_fd)(const clap_host_t* host, int fd, std::uint32_t flags);
  bool (*unregister_fd)(const clap_host_t* host, int fd);
};

// Lets a plug-in check the thread it was called on, mainly in assertions.
struct clap_host_thread_check_t {
  bool (*is_main_thread)(const clap_host_t* host);
  bool (*is_audio_thread)(const clap_host_t* host);
};

} // extern "C"

// The layouts hosts compile against (LP64).
static_assert(sizeof(clap_version_t) == 12);
// 12 bytes of version, 4 of padding and three pointers: 16 + 24 = 40.
static_assert(sizeof(clap_plugin_entry_t) == 40 && offsetof(clap_plugin_entry_t, init) == 16);
static_assert(sizeof(clap_plugin_descriptor_t) == 88 && offsetof(clap_plugin_descriptor_t, id) == 16 &&
              offsetof(clap_plugin_descriptor_t, features) == 80);
static_assert(sizeof(clap_plugin_factory_t) == 24);
static_assert(sizeof(clap_host_t) == 88 && offsetof(clap_host_t, host_data) == 16 &&
              offsetof(clap_host_t, get_extension) == 56 && offsetof(clap_host_t, request_callback) == 80);
static_assert(sizeof(clap_event_header_t) == 16 && offsetof(clap_event_header_t, space_id) == 8 &&
              offsetof(clap_event_header_t, type) == 10 && offsetof(clap_event_header_t, flags) == 12);
static_assert(sizeof(clap_event_note_t) == 40 && offsetof(clap_event_note_t, note_id) == 16 &&
              offsetof(clap_event_note_t, port_index) == 20 && offsetof(clap_event_note_t, channel) == 22 &&
              offsetof(clap_event_note_t, key) == 24 && offsetof(clap_event_note_t, velocity) == 32);
static_assert(sizeof(clap_event_note_expression_t) == 40 &&
              offsetof(clap_event_note_expression_t, expression_id) == 16 &&
              offsetof(clap_event_note_expression_t, note_id) == 20 &&
              offsetof(clap_event_note_expression_t, channel) == 26 &&
              offsetof(clap_event_note_expression_t, key) == 28 && offsetof(clap_event_note_expression_t, value) == 32);
static_assert(sizeof(clap_event_param_value_t) == 56 && offsetof(clap_event_param_value_t, param_id) == 16 &&
              offsetof(clap_event_param_value_t, cookie) == 24 && offsetof(clap_event_param_value_t, note_id) == 32 &&
              offsetof(clap_event_param_value_t, key) == 40 && offsetof(clap_event_param_value_t, value) == 48);
static_assert(sizeof(clap_event_param_mod_t) == 56 && offsetof(clap_event_param_mod_t, amount) == 48);
static_assert(sizeof(clap_event_param_gesture_t) == 20);
static_assert(sizeof(clap_event_transport_t) == 104 && offsetof(clap_event_transport_t, flags) == 16 &&
              offsetof(clap_event_transport_t, song_pos_beats) == 24 && offsetof(clap_event_transport_t, tempo) == 40 &&
              offsetof(clap_event_transport_t, loop_start_beats) == 56 &&
              offsetof(clap_event_transport_t, bar_start) == 88 && offsetof(clap_event_transport_t, bar_number) == 96 &&
              offsetof(clap_event_transport_t, tsig_num) == 100 && offsetof(clap_event_transport_t, tsig_denom) == 102);
// The offset guards the MIDI bytes, which have no alignment of their own to keep them in place.
static_assert(sizeof(clap_event_midi_t) == 24 && offsetof(clap_event_midi_t, data) == 18);
static_assert(sizeof(clap_input_events_t) == 24 && sizeof(clap_output_events_t) == 16);
static_assert(sizeof(clap_audio_buffer_t) == 32 && offsetof(clap_audio_buffer_t, channel_count) == 16 &&
              offsetof(clap_audio_buffer_t, constant_mask) == 24);
static_assert(sizeof(clap_process_t) == 64 && offsetof(clap_process_t, frames_count) == 8 &&
              offsetof(clap_process_t, transport) == 16 && offsetof(clap_process_t, audio_inputs_count) == 40 &&
              offsetof(clap_process_t, in_events) == 48 && offsetof(clap_process_t, out_events) == 56);
static_assert(sizeof(clap_plugin_t) == 96 && offsetof(clap_plugin_t, init) == 16 &&
              offsetof(clap_plugin_t, process) == 72 && offsetof(clap_plugin_t, on_main_thread) == 88);
// Also pins the two array lengths: a shorter module array would move min_value and fail here.
static_assert(sizeof(clap_param_info_t) == 1320 && offsetof(clap_param_info_t, name) == 16 &&
              offsetof(clap_param_info_t, module) == 272 && offsetof(clap_param_info_t, min_value) == 1296 &&
              offsetof(clap_param_info_t, default_value) == 1312);
// Tables of function pointers are checked by size alone, 8 bytes per entry. That catches an entry
// added or dropped but not two swapped, so their order has to be kept by hand.
static_assert(sizeof(clap_plugin_params_t) == 48 && sizeof(clap_host_params_t) == 24);
static_assert(sizeof(clap_audio_port_info_t) == 288 && offsetof(clap_audio_port_info_t, name) == 4 &&
              offsetof(clap_audio_port_info_t, flags) == 260 && offsetof(clap_audio_port_info_t, channel_count) == 264 &&
              offsetof(clap_audio_port_info_t, port_type) == 272 && offsetof(clap_audio_port_info_t, in_place_pair) == 280);
static_assert(sizeof(clap_plugin_audio_ports_t) == 16 && sizeof(clap_plugin_render_t) == 16);
static_assert(sizeof(clap_window_t) == 16 && offsetof(clap_window_t, x11) == 8);
static_assert(sizeof(clap_gui_resize_hints_t) == 12 && offsetof(clap_gui_resize_hints_t, aspect_ratio_width) == 4);
static_assert(sizeof(clap_plugin_gui_t) == 120 && sizeof(clap_host_gui_t) == 40);
static_assert(sizeof(clap_note_name_t) == 262 && offsetof(clap_note_name_t, port) == 256 &&
              offsetof(clap_note_name_t, channel) == 260);
static_assert(sizeof(clap_note_port_info_t) == 268 && offsetof(clap_note_port_info_t, name) == 12);
static_assert(sizeof(clap_istream_t) == 16 && sizeof(clap_ostream_t) == 16 && sizeof(clap_plugin_state_t) == 16);
static_assert(sizeof(clap_host_timer_support_t) == 16 && sizeof(clap_voice_info_t) == 16);
static_assert(sizeof(clap_host_posix_fd_support_t) == 24 && sizeof(clap_host_log_t) == 8);

} // namespace KVPlug::CLAP
