// The groups of file types the editor's load and save dialogs offer, and the file name an item
// gets from its display name. Each group is built on first use from the product's own types and
// the import formats registered by then (in registry order) and kept for the process's life;
// the first use may come from any thread.
#pragma once

#include <kvui/transfer/filetypes.h>

#include <string>
#include <vector>

namespace OM::Ui {

// "Wave Files": the nine sample file types, then every import format's wave types.
const KVUi::FilterGroup& waveFileFilter();
// "Saveable Wave Files": WAV, FLAC, then the import formats' wave types.
const KVUi::FilterGroup& saveableWaveFileFilter();
// Each: the product's document type, then the import formats' types of that kind.
const KVUi::FilterGroup& programFileFilter();
const KVUi::FilterGroup& performanceFileFilter();
const KVUi::FilterGroup& waveMatrixFileFilter();
// "Bank Files": the bank type, then every import format's general types.
const KVUi::FilterGroup& bankFileFilter();
// "All Loadable Files": waves, wave matrices, programs, performances and banks, in that order.
const KVUi::FilterGroup& allLoadableFileFilter();

// A URL the groups' types load: a "file" or "vfs" URL whose path one of them matches.
bool isLoadable(const std::string& scheme, const std::string& path, const std::vector<const KVUi::FilterGroup*>& groups);

// The name with / \ | ? * " < > and NUL made "_"; other bytes (UTF-8 too) kept. "", "." and
// "..", which name no file of their own in a folder, give "_".
std::string safeFileName(std::string name);

} // namespace OM::Ui
