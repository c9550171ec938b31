// The check's output folder and files: made without a shell, locked while a
// check writes into it, each file written whole under a temporary name and
// renamed, a write error named with its cause; and the program's text made
// valid UTF-8 with no control bytes before it reaches a file or the terminal.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "records/records.h"
#include "results/verdict.h"

namespace qvcheck {

// The text as valid UTF-8 with no control bytes but tab and newline: a byte
// that is not UTF-8, a control byte or a non-character becomes U+FFFD.
std::string CleanText(const std::string &text);
// The same for one line on the terminal: each such byte shown as \xNN.
std::string Printable(const std::string &text);
// Every text field of every check cleaned.
void CleanChecks(std::vector<Check> &checks);

// The folder's name for the lock that one check at a time holds.
constexpr const char *kLockFile = ".quorvet-check.lock";

// Opens the folder (O_DIRECTORY, close-on-exec) when it is one of this
// user's that no other user can write into, so that no one else can have
// planted a link in it; -1 with a line naming its owner and mode when not.
int OpenOwnFolder(const std::string &dir, std::string &error);

// Makes the folder (and its parents; the folder itself mode 0755) and
// verifies it is this user's own (OpenOwnFolder); false with the cause when
// it cannot or is not.
bool MakeOutFolder(const std::string &dir, std::string &error);
// False with the cause when the folder cannot be written into (read-only,
// full) or its file system lacks room for a whole check.
bool CheckRoom(const std::string &dir, std::string &error);

// Takes the folder's lock for the life of this process; false with a line
// that says it is in use (or why the lock cannot be taken).
bool LockOutFolder(const std::string &dir, std::string &error, bool &in_use);

// The marker by which a folder is known as one a check wrote: a file the
// check writes there when it first takes the folder, never a result's name
// (a user's folder may hold a checks.tsv of its own).
constexpr const char *kMarkerFile = ".quorvet-check";
constexpr const char *kMarkerText = "quorvet-check output folder, format 1\n";

// What a check makes in its folder, and all it ever removes there.
constexpr const char *kMadeByTheCheck[] = {"results.xml",          "report.html", "checks.tsv", "about.tsv",
                                           qvrecords::kTimingFile, "frames",      "runs"};

// Readies a locked output folder for this check's results: in a folder that
// holds the marker, the previous check's results (kMadeByTheCheck, nothing
// else) are removed; a folder without it is taken by writing the marker,
// unless it already holds one of those names, which then are a user's and
// the folder is refused. keep_runs: the runs/ there are what is judged again
// and stay. False with the line that says why.
bool ClearPreviousResults(const std::string &out, bool keep_runs, std::string &error);

// Free space left in the folder's file system, in bytes.
unsigned long long FreeBytes(const std::string &dir);
// What a whole check writes at most, for the check before it starts.
constexpr unsigned long long kRoomForACheck = 32ull << 20;  // a whole check writes about 6 MB

// Writes path through write(temporary path) and a rename, flushed to the
// disk first: the temporary file is made new (never a link followed) in a
// folder of this user's own (OpenOwnFolder); false with "results.xml: No space left on device" or the like.
bool WriteWhole(const std::string &path, const std::function<bool(const std::string &)> &write, std::string &error);

}  // namespace qvcheck
