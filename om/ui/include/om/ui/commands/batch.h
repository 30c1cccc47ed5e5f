// Batch conversion: files of any loadable kind (foreign formats too) loaded one by one into a
// private bank and written again, in the product's formats, into one chosen folder. Banks and
// performances become bank files (in a folder of their own when the user says so); programs,
// wave matrices and waves one file each. The editor's bank is not touched; no undo step.
//
// No file the user had is replaced: every source and every file the run has written is
// protected, and a target among them is refused without asking ("Not converted: would
// overwrite <path>"), whether the saver's overwrite question or its silent rewrite of an
// unchanged own file decided it. Other existing targets are asked about. Files of no loadable
// kind are skipped ("Skipped (unknown type): <url>"). The run ends with a summary of what it left
// out. Files are converted once each, in URL order. An abort stops after the file being
// converted; what was written stays.
#pragma once

#include <om/ui/core/editor.h>

#include <kvlib/url/url.h>

#include <string>
#include <vector>

namespace OM::Ui {

struct BatchResult {
  std::vector<std::string> written;   // the converted items' files, in order
  std::vector<std::string> skipped;   // the log lines of what was left out
  bool aborted = false;
};

// Errors of loading or saving (a file that loads nothing: std::invalid_argument "Could not load "
// and its URL) end the run and pass on.
BatchResult batchConvert(Editor& editor, const std::vector<KVLib::URL>& urls);

} // namespace OM::Ui
