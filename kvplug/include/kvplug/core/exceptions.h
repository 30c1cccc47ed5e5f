// Reporting of caught exceptions (to the host's handler, the user or the log) and the crash
// report that fatal signals write before the host's own crash handling takes over.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace KVPlug {

// Receives the title and the message of a report.
using ExceptionHandler = void (*)(const std::string& title, const std::string& message);

// Installs the deliverable's exception handler and answers the one it replaces; null removes it.
ExceptionHandler setExceptionHandler(ExceptionHandler handler) noexcept;

// Reports the exception being handled (call it inside a catch block). Its description is logged
// at WARN on the root category as "Exception : <description>"; then the handler, when one is
// installed, receives the title and prefix + description. Without a handler the report goes to
// the user: on the editor's thread as a modal warning dialog, from any other thread as one
// posted report that the editor shows later, limited to one per postedWarningInterval, so an
// audio or worker thread never waits on a dialog. Never throws: it runs in catch blocks at the
// host boundary and in destructors.
void reportException(const std::string& title, const std::string& prefix) noexcept;

// reportException with the title "Warning" and no prefix.
void reportWarning() noexcept;

// A warning that is no exception, for the user: logged at WARN on the root category as
// "<title> : <message>", then given to the handler when one is installed, else posted for the
// editor to show (never a modal dialog here, so that a host's call, a state load say, never
// waits on the user). Never throws.
void postWarning(const std::string& title, const std::string& message) noexcept;

// What the editor's UI installs so that reports reach the user. Until it does, dialogs are
// written to the log instead.
struct WarningDialog {
  // Shows a modal warning with an OK button and returns once the user closed it; only ever
  // called on the editor's thread.
  void (*show)(const std::string& title, const std::string& message) = nullptr;
  // Asks the editor's thread to call showPostedWarning() soon. Must not block; may be null.
  void (*wake)() = nullptr;
};

// Installs the dialog and answers the one it replaces.
WarningDialog setWarningDialog(WarningDialog dialog) noexcept;

// Marks the calling thread as the editor's, the only one on which a dialog may run modally.
void setEditorThread() noexcept;
void clearEditorThread() noexcept;
bool isEditorThread() noexcept;

// A report posted by a thread other than the editor's; count says how many reports it stands
// for (those that came while it waited or within the interval after the previous one).
struct PostedWarning {
  std::string title;
  std::string message;
  int count = 0;
};

// Takes the waiting posted report, if any.
std::optional<PostedWarning> takePostedWarning();
// Shows the waiting posted report through the dialog (or the log); call on the editor's thread.
// True when there was one.
bool showPostedWarning();

// The least time between two posted reports (10 seconds unless set).
std::chrono::milliseconds postedWarningInterval() noexcept;
void setPostedWarningInterval(std::chrono::milliseconds interval) noexcept;

// ---- crash reports ------------------------------------------------------------------------------

// No dialog can run inside a signal handler, so whether a report is written is a setting.
struct CrashReportSettings {
  bool write = false;
  // A folder of the user's own; empty means defaultCrashReportFolder().
  std::string folder;
};

// $XDG_STATE_HOME (else ~/.local/state), then a folder named after the module's file without
// its extension.
std::string defaultCrashReportFolder();

// The module's file name without its folder, then ".mdmp" ("except.mdmp" when it is unknown).
std::string crashReportFileName();

// Handles SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT: when writing is on, the signal, the fault
// address, the registers, a backtrace and the process's memory map go into a new file named
// crashReportFileName() in the folder (a numbered name like "x.so.2.mdmp" when that exists);
// then the handler that was there before is restored and the signal delivered to it, so the
// host's or the system's crash handling still sees the crash. The folder is created (mode 0700)
// and must belong to the user and be writable by nobody else. Installing again keeps the
// original previous handlers and takes the new settings. Throws KVLib::syscall_error when the
// folder cannot be made or opened, or std::runtime_error when it is not the user's own.
void installCrashHandler(const CrashReportSettings& settings);
// Restores the previous handlers of the signals still handled by the crash writer.
void removeCrashHandler() noexcept;
bool crashHandlerInstalled() noexcept;
// Switches writing on or off without reinstalling.
void setCrashReportsEnabled(bool write) noexcept;

// Gives the calling thread a signal stack of its own, so that a stack overflow on it is
// reported too (installCrashHandler does this for the thread that calls it). Throws
// KVLib::syscall_error when the stack cannot be made.
void prepareThreadForCrashReports();

} // namespace KVPlug

// Exported by name from every deliverable: the host application's way to receive reports.
extern "C" __attribute__((visibility("default"))) void KVPSetExceptionHandler(KVPlug::ExceptionHandler handler);
