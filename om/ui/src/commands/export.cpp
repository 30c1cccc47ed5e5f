/*
 * Writes groups as multisample files, one zone per region, each cut from the region's wave. Both
 * export commands filter with isExportableGroup, build a path and hand the group to exportGroup,
 * which takes the zone data from zoneInfo. The check has to come first, because zoneInfo and
 * exportGroup use each region's wave without testing it. Progress and overwrite questions share
 * one Process, and cancelling it ends the export quietly, keeping the files already written.
 */
#include <om/ui/commands/export.h>

#include <om/ui/commands/filegroups.h>
#include <om/ui/core/dialogs.h>
#include <om/ui/core/process.h>
#include <om/ui/core/windowservices.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>

#include <om/import/format.h>
#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/program.h>
#include <om/model/region.h>
#include <om/model/wave.h>

#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>
#include <kvlib/io/filestream.h>
#include <kvplug/wave/formats/multisample.h>
#include <kvplug/wave/source.h>

#include <algorithm>
#include <memory>

namespace OM::Ui {

namespace {

using KVPlug::Wave::DataInfo;
using KVPlug::Wave::Segment;

// The first file type of the first import format that has the scheme "lms" and any file types.
// Null when there is none: multiSampleExtension then falls back to "lms", and the save dialog gets
// no filter.
const KVUi::FileTypes* multiSampleType() {
  for (const Import::Format* f : Import::Format::formats())
    if (std::find(f->schemes().begin(), f->schemes().end(), "lms") != f->schemes().end() && !f->fileTypes().empty())
      return &f->fileTypes().front();
  return nullptr;
}

int atLeastNoRoot(int v) { return v < -1 ? -1 : v; }

std::string fileName(const std::string& base) { return safeFileName(base) + "." + multiSampleExtension(); }

} // namespace

// An empty group, a region without a real wave or with a built-in one, or overlapping regions rule
// the group out.
bool isExportableGroup(const Group& group) {
  if (group.regions.empty()) return false;
  for (const KVLib::Ref<Region>& r : group.regions) {
    const Wave* w = r->wave();
    if (!w || !Wave::isNotNone(w) || w->isBuiltin()) return false;
  }
  return !group.hasOverlaps();
}

// One group that cannot be exported disables the whole selection, as does an index past the end of
// the list.
bool canExportSelection(SlotEditor& slotEditor) {
  auto& selection = slotEditor.groups();
  const Program::Groups* list = selection.list();
  if (selection.empty() || !list) return false;
  for (std::size_t i : selection.indices())
    if (i >= list->size() || !isExportableGroup(*(*list)[i])) return false;
  return true;
}

DataInfo zoneInfo(const Region& region, bool trimAtLoop) {
  const Wave& wave = *region.wave();
  DataInfo zone = wave.info();
  // Whole semitones of the tuning move the root key the other way, and the rest stays as fine
  // tune. Division and remainder both round toward zero: -130 cents turn root 60 into 61 with a
  // fine tune of -30.
  const int cents = int(region.fine()) + int(region.tune[0]);
  if (region.rootKey() == KVPlug::Wave::Info::NoRoot) {
    zone.rootKey = KVPlug::Wave::Info::NoRoot;
  } else {
    int root = atLeastNoRoot(int(region.rootKey()) - int(region.shift[0]));
    root = atLeastNoRoot(root - cents / 100);
    // A result below 0 means no root, and one above 127 is held at 127, so the narrowing to eight
    // bits cannot wrap.
    zone.rootKey = root < 0 ? KVPlug::Wave::Info::NoRoot : std::uint8_t(std::min(root, 127));
  }
  zone.fineTune = std::int8_t(std::clamp(cents % 100, -50, 50));
  zone.bounds = region.bounds();
  zone.fade = region.fade();

  const auto& segments = wave.info().loops;
  zone.loops.clear();
  const std::size_t loop = region.loop(), release = region.release();
  if (loop != Mapping::noSegment && loop < segments.size()) zone.loops.push_back(segments[loop]);
  // A release segment that is also the loop is added once. The loop comes first, since the code
  // below takes the front entry.
  if (release != Mapping::noSegment && release != loop && release < segments.size()) zone.loops.push_back(segments[release]);

  KVPlug::Wave::Range range = wave.info().range();
  // Trimming needs exactly one loop. With two, the end stays, as the second may lie beyond the
  // first one's end.
  if (zone.loops.size() == 1 && trimAtLoop) range.end = zone.loops.front().end;
  // A valid range segment of the region replaces the range altogether, including an end trimmed
  // above.
  if (region.range() != Mapping::noSegment && region.range() < segments.size()) {
    const Segment& r = segments[region.range()];
    range = {r.start, r.end};
  }
  // This comes after the range is settled, because the power-of-two test is made against the final
  // play range. A wavetable zone then plays just its loop.
  if (region.mode() == Mapping::Mode::WT && !zone.loops.empty() &&
      wave.info().isPowerOfTwoLoop(range, zone.loops.front())) {
    const Segment& first = zone.loops.front();
    // The first loop's span, held inside the play range.
    const std::uint32_t end = std::clamp(first.end, range.start, range.end);
    range = {std::max(first.start, range.start), end};
    zone.flags |= DataInfo::WavetableFlag;
  }
  zone.start = range.start;
  zone.end = range.end;
  return zone;
}

std::string multiSampleExtension() {
  const KVUi::FileTypes* t = multiSampleType();
  return t && !t->extensions.empty() ? t->extensions.front() : std::string("lms");
}

// With no filter the file is written without a question. False is returned only when the filter
// refuses; each region must have a wave.
bool exportGroup(Editor& editor, const Group& group, const std::string& path, SaveFilter* filter) {
  if (filter && KVLib::FS::isFile(path)) {
    const auto [write, other] = filter->overwrite(path, SaveFilter::What::Exists);
    if (!write) return false;
    // The other path came from the user's answer, so the second call passes no filter and does not
    // ask again.
    if (!other.empty() && other != path) return exportGroup(editor, group, other, nullptr);
  }
  const bool trim = editor.settings().trimAtLoopOnMultiSampleExport;
  KVPlug::Wave::MultiSample container;
  for (const KVLib::Ref<Region>& r : group.regions) {
    const Wave& wave = *r->wave();
    const DataInfo zone = zoneInfo(*r, trim);
    // The same range goes to the slice and to the source, so the zone's data and its frames
    // describe one stretch of the wave.
    const KVPlug::Wave::Range range{zone.start, zone.end};
    DataInfo sliced = zone.slice(range);
    auto source = std::make_shared<KVPlug::Wave::SubSource>(wave.source(), std::move(sliced), range);
    container.addZone(std::move(source), std::string(wave.name()));
  }
  // commit comes last: if writing throws, it is not reached.
  KVLib::IO::SafeFileOutStream out(path);
  container.write(out);
  out.commit();
  return true;
}

void exportSelectedGroups(SlotEditor& slotEditor) {
  if (!canExportSelection(slotEditor)) return;
  auto& selection = slotEditor.groups();
  const Program::Groups& list = *selection.list();
  // The references keep the groups alive while dialogs are open, even if the list changes
  // meanwhile.
  std::vector<KVLib::Ref<Group>> groups;
  for (std::size_t i : selection.indices()) groups.push_back(list[i]);
  WindowServices& services = slotEditor.window();
  std::optional<KVLib::FS::Filename> folder;
  // Several groups go to one folder under their own names; a single group gets a save dialog of
  // its own inside the loop.
  if (groups.size() > 1) {
    WindowServices::FileRequest request;
    request.mode = WindowServices::Folder;
    const auto chosen = services.chooseFiles(request);
    if (!chosen || chosen->empty() || chosen->front().empty()) return;
    folder = KVLib::FS::Filename(chosen->front());
  }
  auto process = std::make_shared<Process>(slotEditor, true, 30);
  SaveFilterDialog dialog(slotEditor, process, SaveFilterDialog::Ask);
  try {
    for (const KVLib::Ref<Group>& g : groups) {
      // Checked again because a dialog may have been open since the first check.
      if (!isExportableGroup(*g)) continue;
      if (folder) {
        const std::string path = (*folder / fileName(g->name)).str();
        process->progress(path);
        exportGroup(slotEditor, *g, path, &dialog);
        process->endStep();
      } else {
        WindowServices::FileRequest request;
        request.mode = WindowServices::Save;
        request.filter = multiSampleType();
        request.fileName = safeFileName(g->name);
        const auto chosen = services.chooseFiles(request);
        if (!chosen || chosen->empty() || chosen->front().empty()) continue;
        process->progress(chosen->front());
        exportGroup(slotEditor, *g, chosen->front(), nullptr);
        process->endStep();
      }
    }
  } catch (const AbortProcess&) {
  }
}

void exportAllGroups(Editor& editor) {
  WindowServices::FileRequest request;
  request.mode = WindowServices::Folder;
  const auto chosen = editor.window().chooseFiles(request);
  if (!chosen || chosen->empty() || chosen->front().empty()) return;
  const KVLib::FS::Filename root(chosen->front());
  auto process = std::make_shared<Process>(editor, true, 30);
  SaveFilterDialog dialog(editor, process, SaveFilterDialog::Ask);
  const bool useTag = editor.settings().useTagForLMSBulkExport;
  // The bank's lists as they stand: the export changes nothing of them.
  const std::vector<KVLib::Ref<Program>> programs = editor.bank().programs;
  try {
    for (const KVLib::Ref<Program>& p : programs) {
      for (const KVLib::Ref<Group>& g : p->groups) {
        if (!isExportableGroup(*g)) continue;
        KVLib::FS::Filename folder = root;
        if (useTag) {
          // The tag counts up to its first character not allowed in a file name. When nothing is
          // left, the file goes to the root folder; safeFileName still matters for a tag of "." or
          // "..".
          const auto cut = std::find_if(p->tag.begin(), p->tag.end(),
                                        [](char c) { return !KVLib::FS::isValidNameChar(char32_t(static_cast<unsigned char>(c))); });
          const std::string tag(p->tag.begin(), cut);
          if (!tag.empty()) folder = root / safeFileName(tag);
        }
        std::string base = g->name;
        // The only group of a program, if still called "New Group", takes the program's name:
        // program "Pad" gives a file named Pad. A program whose name starts with "New Program" has
        // nothing better to offer, so the group's name stays.
        if (p->groups.size() == 1 && g->name == "New Group" && p->name().rfind("New Program", 0) != 0) base = p->name();
        const std::string path = (folder / fileName(base)).str();
        process->progress(path);
        // Made only once a group is known to be exportable, so a tag with nothing to export leaves
        // no empty folder.
        KVLib::FS::createDirectory(folder.str());
        exportGroup(editor, *g, path, &dialog);
        process->endStep();
      }
    }
  } catch (const AbortProcess&) {
  }
}

} // namespace OM::Ui
