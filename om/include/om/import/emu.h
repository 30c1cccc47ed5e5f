// E-mu disk images as an import format: the browsable tree (image, directories, banks, presets
// and samples), the "emu" item URLs, and the loading of banks, presets and samples into the
// model. Everything reads through the shared OM::EmuDisk::Disk.
//
// Item URLs: scheme "emu", the image's path, the parameters d (directory), f (bank file) and
// name (escaped), the query "dirs", "banks", "presets" or "samples", the index as fragment.
#pragma once

#include <om/import/emudisk.h>
#include <om/import/format.h>
#include <om/model/bank.h>
#include <om/model/program.h>
#include <om/model/wave.h>

#include <kvlib/vfs/item.h>

#include <cstdint>
#include <memory>
#include <string>

namespace OM::Import {
class LoadingDelegate;
}

namespace OM::EmuDisk {

// The bank file b with its programs, waves and a performance of its first program.
// std::out_of_range past the file list.
KVLib::Ref<OM::Bank> loadBank(Disk& disk, const KVLib::URL& url, std::uint32_t d, std::uint32_t b,
                              const Import::LoadingDelegate& delegate);
// Sample slot j of bank b, one wave per load. std::invalid_argument "Unhandled format options"
// for a header without channels; std::runtime_error "Bad offset" for data past the chain.
KVLib::Ref<OM::Wave> loadWave(Disk& disk, const KVLib::URL& url, std::uint32_t d, std::uint32_t b, std::uint32_t j,
                              const Import::LoadingDelegate& delegate);
// Preset slot i of bank b. std::invalid_argument "Bad rt src"; std::out_of_range past the
// tables or for a voice whose sample resolves to 0.
KVLib::Ref<OM::Program> loadProgram(Disk& disk, const KVLib::URL& url, std::uint32_t d, std::uint32_t b,
                                    std::uint32_t i, const Import::LoadingDelegate& delegate);

namespace VFS {

class BaseItem : public KVLib::VFS::AbstractItem {
public:
  explicit BaseItem(std::shared_ptr<Disk> disk) noexcept : m_disk(std::move(disk)) {}
  KVLib::URL url() const override;
  std::uint64_t modified() const override;
  std::uint64_t size() const override;
  KVLib::VFS::Type type() const override { return KVLib::VFS::Type::folder; }

protected:
  std::string imagePath() const;
  KVLib::URL itemUrl(const std::string& parameters, const char* query, std::uint64_t index) const;

  std::shared_ptr<Disk> m_disk;
};

class Image : public BaseItem {
public:
  using BaseItem::BaseItem;
  std::string name() const override;
  std::string path() const override;
  KVLib::VFS::ItemRef parent() const override;
  std::vector<KVLib::VFS::ItemRef> children() const override;
};

class Directory : public BaseItem {
public:
  Directory(std::shared_ptr<Disk> disk, std::uint32_t directory) : BaseItem(std::move(disk)), m_directory(directory) {}
  std::string name() const override;
  std::string path() const override;
  KVLib::URL url() const override;
  std::uint64_t size() const override { return 32; }
  KVLib::VFS::ItemRef parent() const override;
  std::vector<KVLib::VFS::ItemRef> children() const override;

protected:
  std::uint32_t m_directory;
};

class Bank : public Directory {
public:
  Bank(std::shared_ptr<Disk> disk, std::uint32_t directory, std::uint32_t bank)
      : Directory(std::move(disk), directory), m_bank(bank) {}
  std::string name() const override;
  std::string path() const override;
  KVLib::URL url() const override;
  std::uint64_t size() const override;
  KVLib::VFS::ItemRef parent() const override;
  // The presets, then the samples; std::invalid_argument "Unhandled format options" for a
  // sample without channels.
  std::vector<KVLib::VFS::ItemRef> children() const override;

private:
  std::uint32_t m_bank;
};

class Preset : public BaseItem {
public:
  Preset(std::shared_ptr<Disk> disk, std::string name, std::uint32_t directory, std::uint32_t bank, std::uint32_t slot,
         std::uint64_t size, const char* query = "presets", const char* extension = ".exp")
      : BaseItem(std::move(disk)), m_name(std::move(name)), m_directory(directory), m_bank(bank), m_slot(slot),
        m_size(size), m_query(query), m_extension(extension) {}
  std::string name() const override { return m_name + m_extension; }
  std::string path() const override;
  KVLib::URL url() const override;
  std::uint64_t size() const override { return m_size; }
  KVLib::VFS::Type type() const override { return KVLib::VFS::Type::file; }
  KVLib::VFS::ItemRef parent() const override;

protected:
  std::string m_name;
  std::uint32_t m_directory, m_bank, m_slot;
  std::uint64_t m_size;
  const char* m_query;
  const char* m_extension;
};

class Sample : public Preset {
public:
  Sample(std::shared_ptr<Disk> disk, std::string name, std::uint32_t directory, std::uint32_t bank, std::uint32_t slot,
         std::uint64_t size)
      : Preset(std::move(disk), std::move(name), directory, bank, slot, size, "samples", ".exs") {}
  // "EMU3!" and three zero bytes: the sample-file parser chain hands it to the format's parser.
  std::unique_ptr<KVLib::IO::InStream> openInStream() const override;
};

// The format object: "img", "iso" and "nrg" images that hold "EMU3" at their start, and "emu"
// item URLs. An image of another maker passes to the next format.
class Provider : public Import::Format {
public:
  Provider();
  KVLib::Ref<KVLib::VFS::Item> vfsItem(const KVLib::URL& url) const override;
  std::optional<OM::Bank::Item> classify(const KVLib::URL& url) const override;
  LoadResult load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const override;
  // Every bank of every directory merged into one; the first performance current.
  OM::Bank loadBank(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const override;

private:
  // Opens the stubs the sample items open as.
  KVPlug::Wave::File::Registered<Import::Parser> m_parser;
};

} // namespace VFS

} // namespace OM::EmuDisk
