/*
 * Looks in an update feed for a build newer than the running one, words the message that offers it
 * and opens a page in the browser. builtUpdateSettings supplies the compiled-in settings that
 * findUpdate can be given. A search ends in one of three ways: nothing found, an Update, or the
 * exception that stopped it. An Update carries the version and notes that announcement turns into
 * text, and the page that openPage can show.
 */
#include <om/ui/root/updatecheck.h>

#include <kvproductrss/feed.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace OM::Ui {

namespace {

// Empty pieces are dropped: "a,,b" gives a and b, and an empty list gives no platforms, with which
// findUpdate matches no item.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

} // namespace

const UpdateSettings& builtUpdateSettings() {
  static const UpdateSettings settings{OMBRIX_UPDATE_FEED, OMBRIX_UPDATE_SITE, split(OMBRIX_UPDATE_PLATFORMS)};
  return settings;
}

UpdateResult findUpdate(const UpdateSettings& settings, const KVLib::Version& running, bool beta,
                        const KVProductRss::Http::Options& options) {
  if (settings.feed.empty()) return std::monostate();
  try {
    const KVLib::URL feedUrl(settings.feed);
    // A feed tells the user where to download code from: never over plain http or from a file.
    if (feedUrl.scheme() != "https") throw std::invalid_argument("The update feed must be an https address");
    const KVProductRss::Feed feed = KVProductRss::fetch(feedUrl, options);
    const std::string channel = beta ? "beta" : "release";
    // The first item that passes all the tests wins, so the order of the feed decides, not the
    // highest version.
    for (const KVProductRss::FeedItem& item : feed.items) {
      if (std::find(settings.platforms.begin(), settings.platforms.end(), item.category) == settings.platforms.end()) continue;
      if (!(item.version > running)) continue;
      // With beta set, the channel is not tested and release items qualify too.
      if (!beta && item.comments != channel) continue;
      Update update;
      update.version = item.version;
      update.page = KVLib::URL(settings.site + (item.comments == "beta" ? "/beta-builds/" : "/download/"));
      if (!item.link.text().empty() && item.link.scheme() == "https") {
        try {
          update.notes = KVProductRss::fetchText(item.link, options);
        } catch (const std::exception&) {
          // The announcement goes out without notes.
        }
      }
      return update;
    }
    return std::monostate();
  } catch (...) {
    // A bad address or a failed feed fetch reaches the caller as a value, not as a throw.
    return std::current_exception();
  }
}

std::string announcement(const Update& update, const KVLib::Version& running) {
  std::string text = "A newer version of Ombrix is available (" + update.version.shortText() + ").\n";
  if (!update.notes.empty()) {
    text += "Release notes:\n\n";
    static const std::regex heading(R"((?:\*\s+(\d+\.\d+\.\d+[a-z]?))\s*)");
    std::stringstream in(update.notes);
    for (std::string line; std::getline(in, line, '\n');) {
      std::smatch m;
      if (std::regex_match(line, m, heading)) {
        KVLib::Version v;
        std::istringstream(m[1].str()) >> v;
        // Running 1.2.0 with 1.4.0 offered, the headings 1.4.0 and 1.3.0 are dropped but the text
        // under them stays, and the heading 1.2.0 ends the notes.
        if (!(v > running) && v < update.version) break;
        continue;
      }
      text += line + "\n";
    }
    text += "\n";
  }
  return text + "Visit website now?";
}

bool openPage(const KVLib::URL& page) {
  std::string url = page.text();
  char* argv[] = {const_cast<char*>("xdg-open"), url.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // xdg-open hands the address on and ends; reaping it keeps no zombie behind.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace OM::Ui
