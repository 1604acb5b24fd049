#pragma once
// The lock that serialises every open-change-write of pelmo.ini: inside the
// process a recursive mutex (nested opens on one thread are fine), between
// processes on one data directory a hidden lock file beside pelmo.ini (".pelmo.ini.lock",
// QLockFile: a lock left by a process that died, or older than the stale time,
// is taken over). The lock file is held from the first writer's open on a thread
// until that thread's outermost open is closed; opens that only read need the
// mutex alone, since every write replaces the file in one rename.
#include <QString>
#include <memory>

class QLockFile;

class TSettingsLock {
public:
  static TSettingsLock &Instance();

  // Locks for a change of pelmo.ini in the data directory in use (QMutexLocker works with it).
  void lock() { Lock(QString(), true); }
  void unlock();
  // Locks for the INI file at iniPath; forWrite also takes its lock file.
  void Lock(const QString &iniPath, bool forWrite);

  // The lock file of the INI file at iniPath: ".<name>.lock" in its folder.
  static QString LockFilePath(const QString &iniPath);

  // How long a writer waits for another process before going on without it, and
  // the age after which a lock file counts as left behind.
  static constexpr int kWaitMs = 20000;
  static constexpr int kStaleMs = 30000;

private:
  TSettingsLock();
  ~TSettingsLock();
  void TakeLockFile(const QString &iniPath);

  struct Private;
  std::unique_ptr<Private> d;
};
