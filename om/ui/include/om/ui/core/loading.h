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

// The file import: the files (containers replaced by their items; what the filter does not
// accept is skipped) loaded kind by kind into the scratch bank, banks first, then performances,
// programs, wave matrices and waves, each kind's files in the order given. A bank among them
// empties the scratch bank first and is loaded only when the user agrees to replace everything;
// a refusal loads nothing and answers no states. Answers the states the load changes (All for a
// bank). std::runtime_error "Unhandled file type" when the filter accepts none of the files;
// OM::AbortProcess and the loader's failures pass on.
StateSet loadFiles(Editor& editor, std::vector<KVLib::URL> urls, const Loader::KindFilter& filter, Bank& scratch,
                   LoadFilter* callbacks);
// loadFiles into a fresh scratch bank inside one edit of everything, then the scratch bank merged
// into the plug-in's bank, or installed in its place after a bank was loaded (the undo history is
// cleared then), and done called with it. Nothing loaded: nothing installed, done not called. A
// user abort ends quietly; other failures pass on after the edit closed.
void importFiles(Editor& editor, std::vector<KVLib::URL> urls, const Loader::KindFilter& filter,
                 LoadFilter* callbacks, std::function<void(Bank&)> done = {});
void importFiles(Editor& editor, const std::vector<KVLib::FS::Filename>& names, const Loader::KindFilter& filter,
                 std::function<void(Bank&)> done = {});
// UTF-8 paths.
void importFiles(Editor& editor, const std::vector<std::string>& paths, const Loader::KindFilter& filter,
                 std::function<void(Bank&)> done = {});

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
