// Multi-sample containers: several waves in one file, each an embedded FLAC stream filed under
// the note where its key and velocity range begins. Any single sample file loads as a container
// of one zone.
#pragma once

#include <kvplug/midi/note.h>
#include <kvplug/sounditem.h>
#include <kvplug/wave/file.h>

#include <kvlib/io/stream.h>
#include <kvlib/url/url.h>

#include <map>
#include <memory>
#include <string>

namespace KVPlug::Wave {

class MultiSample : public SoundItem {
public:
  // The newest layout: names in UTF-8. Older files name things in UTF-16.
  static constexpr std::uint32_t Version = 0x00020000;

  struct Zone {
    std::shared_ptr<Source> source;
    std::string name;
  };
  // Zones share their sources with copies of the container.
  using Zones = std::map<Midi::Note, Zone>;

  MultiSample() = default;
  // Loads the container (or single sample file) at the URL; the request decides for each
  // zone whether it is decoded into memory or streamed from the file. Fails as a whole.
  MultiSample(const KVLib::URL& url, const File::file_source_type& request);
  // The same from a stream already open on the URL's data.
  MultiSample(const KVLib::URL& url, KVLib::IO::InStream& in, const File::file_source_type& request);
  MultiSample(const MultiSample&) = default;
  MultiSample(MultiSample&&) noexcept = default;
  MultiSample& operator=(const MultiSample&) = default;
  MultiSample& operator=(MultiSample&&) noexcept = default;
  ~MultiSample() override;

  // Files the zone under its source's key; when the key is taken, the zone already there stays
  // and is returned.
  const Zone& addZone(std::shared_ptr<Source>&& source, std::string&& name);
  // Every zone, in key order, as FLAC; errors of the stream and the encoder pass on.
  void write(KVLib::IO::OutStream& out) const;

  const Zones& zones() const noexcept { return m_zones; }
  // The low note of the source's bounds, or key 0, velocity 0.
  static Midi::Note keyOf(const Source& source) noexcept;

private:
  void load(KVLib::IO::InStream& in, const File::file_source_type& request);

  Zones m_zones;
};

} // namespace KVPlug::Wave
