// The path planner a document writer asks for every reference it writes: each saver decides
// where files live (beside the document, under a place, or by position inside a host state),
// the writer only writes the text it is given.
#pragma once

#include <kvlib/fs/filename.h>
#include <kvlib/url/url.h>

#include <string>

namespace OM {

class Icon;
class Wave;
class Performance;
class Program;
class WaveMatrix;

class PathInfo {
public:
  virtual ~PathInfo() = default;
  // A file-valued effect parameter.
  virtual std::string fileReference(const KVLib::FS::Filename& file) = 0;
  // A program icon that is an image file.
  virtual std::string iconReference(const Icon& icon) = 0;
  virtual std::string waveReference(const Wave& wave) = 0;
  virtual std::string performanceReference(const Performance& performance) = 0;
  virtual std::string programReference(const Program& program) = 0;
  virtual std::string matrixReference(const WaveMatrix& matrix) = 0;
};

// Planners that answer from one URL per item: the file's own, or the item's location.
class PathInfoImpl : public PathInfo {
public:
  std::string fileReference(const KVLib::FS::Filename& file) override;
  std::string iconReference(const Icon& icon) override;
  std::string waveReference(const Wave& wave) override;
  std::string performanceReference(const Performance& performance) override;
  std::string programReference(const Program& program) override;
  std::string matrixReference(const WaveMatrix& matrix) override;

protected:
  virtual std::string urlReference(const KVLib::URL& url) = 0;
};

} // namespace OM
