/*
 * Joins saved files to a selection being exported, so that one transferable offers both.
 */
#include <om/ui/transfer/savedfiles.h>

#include <kvui/transfer/platform.h>

#include <utility>

namespace OM::Ui {

// Without files the selection comes back unwrapped; otherwise the files stand first.
std::unique_ptr<KVUi::Transferable> withFiles(std::unique_ptr<KVUi::Transferable> own, std::vector<std::string> files) {
  if (files.empty()) return own;
  std::vector<std::unique_ptr<KVUi::Transferable>> parts;
  parts.push_back(std::make_unique<KVUi::SimpleSelection<std::vector<std::string>>>(
      KVUi::PlatformTransferable::FileFlavour::instance(), std::move(files)));
  parts.push_back(std::move(own));
  return std::make_unique<KVUi::ProxyTransferable>(std::move(parts));
}

} // namespace OM::Ui
