// How a preset store reads, writes and compares the payloads of its type, and the adaptor that
// makes a ".preset" file an INI document: the payload's own sections, then "Preset" with its
// "Name". A payload type T takes part through IniPreset<T>: make (a fresh value to read into),
// read and write (its keys of a document), equal, and optionally result (the value handed out
// for the one read).
#pragma once

#include <kvlib/io/stream.h>
#include <kvlib/settings/inifile.h>

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace KVPlug {

// By default a payload brings its own readPreset and writePreset members and its equality, and
// a fresh value is default-constructed.
template <typename T>
struct IniPreset {
  static T make() { return T{}; }
  static void read(const KVLib::IniFile& doc, T& value) { value.readPreset(doc); }
  static void write(KVLib::IniFile& doc, const T& value) { value.writePreset(doc); }
  static bool equal(const T& a, const T& b) { return a == b; }
};

class DataAdaptor {
public:
  struct ReadResult {
    std::any payload;
    std::optional<std::string> name;
    // What the file held that the payload does not write (a newer version's keys, another
    // tool's sections), handed back to write so that a save keeps it.
    KVLib::IniFile kept;
  };

  virtual ~DataAdaptor() = default;
  virtual bool equals(const std::any& a, const std::any& b) const = 0;
  virtual ReadResult read(KVLib::IO::InStream& in) const = 0;
  virtual void write(KVLib::IO::OutStream& out, const std::string& name, const std::any& payload) const = 0;
  // As write, with the entries a read kept added where the payload wrote none of its own.
  virtual void write(KVLib::IO::OutStream& out, const std::string& name, const std::any& payload,
                     const KVLib::IniFile& kept) const {
    (void)kept;
    write(out, name, payload);
  }
  virtual bool loadsEagerly() const { return false; }
};

template <typename T>
class DataAdaptorBase : public DataAdaptor {};

// The read entry of a payload type: the document from the stream (UTF-8 or UTF-16 by its
// byte-order mark), the hook, the payload's keys; answers "Name" of "Preset", if any.
template <typename T>
std::optional<std::string> readIniPreset(KVLib::IO::InStream& in, T& value,
                                         const std::function<void(KVLib::IniFile&)>& hook = {}) {
  KVLib::IniFile doc = KVLib::IniFile::read(in);
  if (hook) hook(doc);
  IniPreset<T>::read(doc, value);
  return doc.get("Preset", "Name");
}

template <typename T>
class SimpleInitFileDataAdaptor : public DataAdaptorBase<T> {
public:
  using Hook = std::function<void(KVLib::IniFile&)>;
  using ReadResult = DataAdaptor::ReadResult;

  // Payloads of different types differ; both T: T's equality; else std::bad_any_cast.
  bool equals(const std::any& a, const std::any& b) const override {
    if (a.type() != b.type()) return false;
    return IniPreset<T>::equal(std::any_cast<const T&>(a), std::any_cast<const T&>(b));
  }

  ReadResult read(KVLib::IO::InStream& in) const override { return read(in, Hook()); }
  // The hook sees the document before the payload is read from it. What the payload would not
  // write back for the value read (keys it does not know, and sections) is kept.
  ReadResult read(KVLib::IO::InStream& in, const Hook& hook) const {
    KVLib::IniFile doc = KVLib::IniFile::read(in);
    if (hook) hook(doc);
    T value = IniPreset<T>::make();
    IniPreset<T>::read(doc, value);
    std::optional<std::string> name = doc.get("Preset", "Name");
    KVLib::IniFile own;
    IniPreset<T>::write(own, value);
    own.set("Preset", "Name", std::string());
    KVLib::IniFile kept;
    for (const std::string& section : doc.sectionNames()) {
      for (const auto& [key, text] : doc.entries(section))
        if (!own.get(section, key)) kept.set(section, key, text);
    }
    // A payload may hand out a value other than the one it read into.
    if constexpr (requires { IniPreset<T>::result(std::move(value)); })
      return {std::any(IniPreset<T>::result(std::move(value))), std::move(name), std::move(kept)};
    else
      return {std::any(std::move(value)), std::move(name), std::move(kept)};
  }

  void write(KVLib::IO::OutStream& out, const std::string& name, const std::any& payload) const override {
    write(out, name, payload, Hook());
  }
  void write(KVLib::IO::OutStream& out, const std::string& name, const std::any& payload,
             const KVLib::IniFile& kept) const override {
    write(out, name, payload, Hook(), &kept);
  }
  // std::bad_any_cast, with nothing written, unless the payload holds a T. The hook sees the
  // document after the payload's keys and before the name.
  void write(KVLib::IO::OutStream& out, const std::string& name, const std::any& payload, const Hook& hook,
             const KVLib::IniFile* kept = nullptr) const {
    const T& value = std::any_cast<const T&>(payload);
    KVLib::IniFile doc;
    IniPreset<T>::write(doc, value);
    if (hook) hook(doc);
    doc.set("Preset", "Name", name);
    if (kept)
      for (const std::string& section : kept->sectionNames())
        for (const auto& [key, text] : kept->entries(section))
          if (!doc.get(section, key)) doc.set(section, key, text);
    doc.write(out);
  }
};

} // namespace KVPlug
