// Akai disk images as an import format: the browsable tree (image, partitions, volumes,
// programs and samples), the "akai" item URLs, and the conversion of sample files into waves and
// of program files into programs. Everything reads through the shared OM::AkaiDisk::Disk.
//
// Item URLs: scheme "akai", the image's path, the parameters p (partition), v (volume) and name
// (display name, escaped), the query "presets" or "samples" and the file index as fragment.
#pragma once

#include <om/import/akaidisk.h>
#include <om/import/format.h>
#include <om/model/program.h>
#include <om/model/wave.h>

#include <kvlib/vfs/item.h>

#include <cstdint>
#include <memory>
#include <string>

namespace OM::Import {
class LoadingDelegate;
}

namespace OM::AkaiDisk {

// The delegate's item-map key of one file of one volume.
constexpr std::uint64_t itemKey(std::uint32_t partition, std::uint32_t volume, std::uint32_t file) noexcept {
  return ((std::uint64_t(partition) * 65536 + volume) << 32) + file;
}

// The file-list entry's name as browsing shows it: a stereo pair without its "-L", then "." and
// the type letter ("PIANO 1.p", "STRINGS.s"). std::out_of_range "invalid vector subscript" past
// the list.
std::string displayName(Disk& disk, VolumeRecord& volume, std::uint32_t fileIndex);

// The wave of a sample file (a stereo pair as two channels), from the delegate's item map when
// this load already made it. std::out_of_range "invalid vector subscript" past the file list;
// std::invalid_argument "Not a sample file".
KVLib::Ref<OM::Wave> loadSample(Disk& disk, VolumeRecord& volume, const KVLib::URL& url, std::uint32_t fileIndex,
                                const Import::LoadingDelegate& delegate);

// The program of a program file with its key groups, zones and their samples.
// std::out_of_range "invalid vector subscript" past the file list or the records;
// std::invalid_argument "Invalid file index. Not a program" / "... Not a key group".
KVLib::Ref<OM::Program> loadProgram(Disk& disk, VolumeRecord& volume, const KVLib::URL& url, std::uint32_t fileIndex,
                                    const Import::LoadingDelegate& delegate);

namespace VFS {

class BaseItem : public KVLib::VFS::AbstractItem {
public:
  explicit BaseItem(std::shared_ptr<Disk> disk) noexcept : m_disk(std::move(disk)) {}
  KVLib::URL url() const override;
  std::uint64_t modified() const override;
  std::uint64_t size() const override;
  KVLib::VFS::Type type() const override { return KVLib::VFS::Type::folder; }
  const std::shared_ptr<Disk>& disk() const noexcept { return m_disk; }

protected:
  // The image's path as shown, and its URL with parameters.
  std::string imagePath() const;
  KVLib::URL withParameters(const std::string& parameters) const;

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

class Partition : public BaseItem {
public:
  Partition(std::shared_ptr<Disk> disk, std::uint32_t partition) : BaseItem(std::move(disk)), m_partition(partition) {}
  std::string name() const override;
  std::string path() const override;
  KVLib::URL url() const override;
  KVLib::VFS::ItemRef parent() const override;
  std::vector<KVLib::VFS::ItemRef> children() const override;

private:
  std::uint32_t m_partition;
};

class Volume : public BaseItem {
public:
  Volume(std::shared_ptr<Disk> disk, std::uint32_t partition, std::uint32_t volume)
      : BaseItem(std::move(disk)), m_partition(partition), m_volume(volume) {}
  std::string name() const override;
  std::string path() const override;
  KVLib::URL url() const override;
  KVLib::VFS::ItemRef parent() const override;
  std::vector<KVLib::VFS::ItemRef> children() const override;

private:
  std::uint32_t m_partition, m_volume;
};

class Preset : public BaseItem {
public:
  Preset(std::shared_ptr<Disk> disk, std::uint32_t partition, std::uint32_t volume, std::uint32_t file,
         const char* folder = "presets")
      : BaseItem(std::move(disk)), m_partition(partition), m_volume(volume), m_file(file), m_folder(folder) {}
  std::string name() const override;
  std::string path() const override;
  KVLib::URL url() const override;
  std::uint64_t size() const override;
  KVLib::VFS::Type type() const override { return KVLib::VFS::Type::file; }
  KVLib::VFS::ItemRef parent() const override;
  bool less(const KVLib::VFS::Item& other) const override;
  bool equals(const KVLib::VFS::Item& other) const override;

protected:
  std::uint32_t m_partition, m_volume, m_file;
  const char* m_folder;
};

class Sample : public Preset {
public:
  Sample(std::shared_ptr<Disk> disk, std::uint32_t partition, std::uint32_t volume, std::uint32_t file)
      : Preset(std::move(disk), partition, volume, file, "samples") {}
  // "AKAI!" and three zero bytes: the sample-file parser chain hands it to the format's parser.
  std::unique_ptr<KVLib::IO::InStream> openInStream() const override;
};

// The format object: "img", "iso" and "nrg" images whose first partition is Akai's, and "akai"
// item URLs. An image of another maker passes to the next format.
class Provider : public Import::Format {
public:
  Provider();
  KVLib::Ref<KVLib::VFS::Item> vfsItem(const KVLib::URL& url) const override;
  std::optional<Bank::Item> classify(const KVLib::URL& url) const override;
  LoadResult load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const override;
  // Every program and sample of every volume; one performance playing the first program.
  Bank loadBank(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const override;

private:
  // Opens the stubs the sample items open as.
  KVPlug::Wave::File::Registered<Import::Parser> m_parser;
};

} // namespace VFS

} // namespace OM::AkaiDisk
