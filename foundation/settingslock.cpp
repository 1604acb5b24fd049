#include "foundation/settingslock.h"

#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include "foundation/ruvogetvariableunit.h"

struct TSettingsLock::Private {
  QRecursiveMutex mutex;
  int depth = 0;                     // nesting of the owning thread
  std::unique_ptr<QLockFile> file;   // held while set
};

TSettingsLock::TSettingsLock() : d(std::make_unique<Private>()) {}
TSettingsLock::~TSettingsLock() = default;

TSettingsLock &TSettingsLock::Instance()
{
  static TSettingsLock lock;
  return lock;
}

void TSettingsLock::Lock(const QString &iniPath, bool forWrite)
{
  d->mutex.lock();
  ++d->depth;
  if (forWrite && !d->file)
    TakeLockFile(iniPath.isEmpty() ? ConfigurationFilePath() : iniPath);
}

void TSettingsLock::unlock()
{
  if (--d->depth == 0 && d->file) {
    d->file->unlock();
    d->file.reset();
  }
  d->mutex.unlock();
}

QString TSettingsLock::LockFilePath(const QString &iniPath)
{
  const QFileInfo fi(iniPath);
  return fi.path() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".lock");
}

void TSettingsLock::TakeLockFile(const QString &iniPath)
{
  auto file = std::make_unique<QLockFile>(LockFilePath(iniPath));
  file->setStaleLockTime(kStaleMs);
  if (file->tryLock(kWaitMs)) {
    d->file = std::move(file);
    return;
  }
  // Only a lock held by a live process for this long ends up here (or a folder
  // that cannot hold the lock file): the write goes on rather than hang the program.
  if (file->error() == QLockFile::LockFailedError)
    WriteStartupLog(QStringLiteral("TSettingsLock.Lock: %1 is held by another process; going on without it")
                        .arg(QFileInfo(LockFilePath(iniPath)).fileName()));
}
