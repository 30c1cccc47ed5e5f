// Looking for a newer build in the product's update feed. Where the feed lives, the site whose
// pages offer builds and this build's platform text are build settings; an empty feed address
// switches the check off (no request is made). Only https is fetched, within the transfer's
// 20 s, and a stop request cancels it. findUpdate blocks: run it off the UI thread.
#pragma once

#include <kvlib/url/url.h>
#include <kvlib/version/version.h>
#include <kvproductrss/http.h>

#include <exception>
#include <string>
#include <variant>
#include <vector>

namespace OM::Ui {

struct UpdateSettings {
  std::string feed;                    // https address of the feed; empty: no check
  std::string site;                    // the web site, without a trailing "/"
  std::vector<std::string> platforms;  // the feed's platform texts this build runs
};

// What this build was configured with.
const UpdateSettings& builtUpdateSettings();

struct Update {
  KVLib::URL page;  // where the build is offered
  KVLib::Version version;
  std::string notes;
};
// Nothing newer, the newer build, or the error that stopped the check.
using UpdateResult = std::variant<std::monostate, Update, std::exception_ptr>;

// The first entry of the feed for one of the platforms, newer than the running version, of the
// running channel (a beta build takes every channel). Notes that fail to download stay empty.
UpdateResult findUpdate(const UpdateSettings& settings, const KVLib::Version& running, bool beta,
                        const KVProductRss::Http::Options& options = {});

// The announcement's text: the offered version, the notes down to the first heading of a
// version already running, and the question.
std::string announcement(const Update& update, const KVLib::Version& running);

// Opens the page in the desktop's browser (xdg-open, the address as one argument); false when
// it could not be started.
bool openPage(const KVLib::URL& page);

} // namespace OM::Ui
