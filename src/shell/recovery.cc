/*
 * Keeps unsaved work when the run is stopped from outside and points to it at a later start.
 * Writing and searching walk the same list of 100 names, derived from the setup file's backup
 * name. On a stop, a modified image goes to the first free name, a line about the result is left
 * for the end of the run, and the program exits. At start-up the most recently changed of those
 * files is named on the screen.
 */
#include "shell/recovery.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "image/setup_file.h"
#include "ui/dialog.h"
#include "ui/exit.h"

std::string recovery_name(const std::string& setup_name, int n) {
  // The backup's rule gives the stem, so a recovery file sits beside the
  // backup under the same stem.
  std::string stem = backup_name(setup_name);
  // KEYS.MAP has the backup KEYS.bak, which leaves the stem KEYS: n = 0 gives KEYS.sav and n = 7
  // gives KEYS.s07.
  if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".bak") == 0)
    stem.resize(stem.size() - 4);
  if (n == 0) return stem + ".sav";
  char ext[8];
  std::snprintf(ext, sizeof ext, ".s%02d", n);
  return stem + ext;
}

std::string existing_recovery_file(const std::string& setup_name) {
  std::string newest;
  struct timespec newest_time {};
  for (int n = 0; n < kRecoveryNames; ++n) {
    const std::string name = recovery_name(setup_name, n);
    struct stat st;
    // The setup file may itself carry one of these names and must not be reported as its own
    // recovery file.
    if (name == setup_name || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // On an equal time the lower number stays.
    if (newest.empty() || st.st_mtim.tv_sec > newest_time.tv_sec ||
        (st.st_mtim.tv_sec == newest_time.tv_sec && st.st_mtim.tv_nsec > newest_time.tv_nsec)) {
      newest = name;
      newest_time = st.st_mtim;
    }
  }
  return newest;
}

FileError write_recovery_file(const std::string& setup_name, const SetupImage& image,
                              const std::vector<uint8_t>& after, std::string& written) {
  const std::string bak = backup_name(setup_name);
  const std::vector<uint8_t> bytes = setup_file_bytes(image.working, after);
  for (int n = 0; n < kRecoveryNames; ++n) {
    written = recovery_name(setup_name, n);
    if (written == setup_name || written == bak) continue;
    const FileError err = create_new_file(written, bytes);
    // Only a taken name moves on to the next; another failure, such as a full disk, ends the
    // search with `written` naming that file.
    if (err != errno_error(EEXIST)) return err;
  }
  return errno_error(EEXIST);
}

void recovery_note(Session& session) {
  const std::string found = existing_recovery_file(session.shell.file_path);
  if (found.empty()) return;
  Console& con = session.con;
  const uint8_t a = con.textattr();
  message_line(
      con, Console::kRows,
      fit_message(" " + found + " holds unsaved changes of an earlier run. Hit any key..."));
  warn_beep(con);
  wait_key(con);
  con.textattr(a);
}

void end_on_stop(Session& session, const StopRequest& stop) {
  RunEnd& end = session.shell.end;
  end.signal = stop.signal;
  if (session.image.modified) {
    const std::string setup = session.shell.file_path;
    std::string path;
    const FileError e = write_recovery_file(setup, session.image,
                                            bytes_after_records(session.shell.disk.bytes), path);
    if (e == errno_error(EEXIST)) {
      end.err_line = "setup161: unsaved changes lost: every recovery file name of " +
                     escaped_name(setup) + " is taken";
    } else if (e) {
      end.err_line = "setup161: unsaved changes lost: cannot write " + escaped_name(path) + ": " +
                     file_error_text(e);
    } else {
      end.err_line = "setup161: unsaved changes written to " + escaped_name(path);
    }
  }
  // 128 plus the signal number is the shell's convention: SIGTERM, 15, gives 143.
  to_exit(session, 128 + stop.signal);
}
