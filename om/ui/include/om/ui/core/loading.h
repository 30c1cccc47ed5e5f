// Loading files into the bank from the editor, and the few item commands the preview's load
// needs: one gesture, one undo step. The editor's commands build on these.
#pragma once

#include <om/ui/core/editor.h>

#include <om/io/loadfilter.h>
#include <om/loader/loader.h>
#include <om/model/bank.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace OM::Ui {

// Loads the URLs into a temporary bank (progress, missing files and reuse asked through the
// dialogs; loadFilter, when given, decides reuse instead) inside one edit of everything, then
// installs it: a whole bank replaces the plug-in's, anything else is merged in. done gets the
// temporary bank. A user abort ends quietly with nothing installed; other failures pass on.
// Answers whether something was installed.
bool loadFiles(Editor& editor, const std::vector<KVLib::URL>& urls, const Loader::KindFilter& kinds,
               LoadFilter* loadFilter = nullptr, std::function<void(const Bank&)> done = {});

// A new performance ("New Performance" for an empty name, made unique) added to the bank and
// made the active one. Nothing when no edit may begin.
void newPerformance(Editor& editor, const std::string& name = {});
// A new program slot playing the program (the bank's first one when none is given) on the
// channel after the last slot's, in the active performance, made first when there is none.
void newSlot(Editor& editor, KVLib::Ref<Program> program = {});

// Where the library knows the missing file of the document to be; none when it does not.
std::optional<KVLib::URL> findInLibrary(const Editor& editor, const std::string& document, const std::string& file);

} // namespace OM::Ui
