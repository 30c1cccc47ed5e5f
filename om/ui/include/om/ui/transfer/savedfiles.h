// Items of a list that also leave as files while every one of them is saved: a taker that reads
// only files (a file browser, another program) gets the files, the editor's lists the items.
// UI thread only.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvui/transfer/transferable.h>

#include <memory>
#include <string>
#include <vector>

namespace OM::Ui {

// The items' file locations when each is an unmodified file; none otherwise.
template <class T> std::vector<std::string> savedFiles(const std::vector<KVLib::Ref<T>>& items) {
  std::vector<std::string> paths;
  for (const KVLib::Ref<T>& i : items) {
    if (!i || i->isModified() || !i->isFile()) return {};
    paths.push_back(i->locationText().str());
  }
  return paths;
}

// own alone without files, else the file list ahead of own.
std::unique_ptr<KVUi::Transferable> withFiles(std::unique_ptr<KVUi::Transferable> own, std::vector<std::string> files);

} // namespace OM::Ui
