#pragma once
// The titles heard: every change of the stream's own title, with when and on which station. The
// last kHistoryLimit are kept across runs in one file that is replaced whole at each change, so a
// crash, a kill or a full disk leaves the file as it was before that change, never half written.

#include <QString>
#include <deque>

namespace app {

inline constexpr int kHistoryLimit = 1000;

struct THeard {
  qint64 time = 0;  // Unix time, seconds
  QString station;
  QString title;
  bool operator==(const THeard&) const = default;
};

class THistory {
 public:
  // An empty path keeps the titles for this run only.
  explicit THistory(QString path, int limit = kHistoryLimit);

  // Reads the file; a missing file is an empty history. Returns a sentence for the listener when
  // the file exists but cannot be read (a file that is not a history is set aside as <path>.bad).
  QString Load();
  // Keeps `heard` as the newest entry, dropping the oldest beyond the limit, and writes the file.
  // False when the file could not be written: the entry is kept for this run, the file on disk is
  // the one before.
  bool Add(const THeard& heard);
  // Oldest first.
  const std::deque<THeard>& Entries() const { return entries_; }
  const QString& Path() const { return path_; }

 private:
  bool Save() const;

  QString path_;
  int limit_;
  std::deque<THeard> entries_;
};

}  // namespace app
