/*
 * Replaces a file's whole content so that a reader sees the old bytes or the new ones.
 * WriteFileAtomically leaves the temporary file and the commit to QSaveFile. The NoSync variant
 * writes a QTemporaryFile beside the target and renames it itself. WriteFileDurably runs the
 * atomic write and then syncs the folder.
 */
#include "foundation/atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool WriteFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    if (error)
      *error = f.errorString();
    return false;
  }
  if (f.write(data) != data.size()) {
    if (error)
      *error = f.errorString();
    // The temporary file is dropped and the target keeps its old content.
    f.cancelWriting();
    return false;
  }
  if (!f.commit()) {
    if (error)
      *error = f.errorString();
    return false;
  }
  return true;
}

bool WriteFileAtomicallyNoSync(const QString &path, const QByteArray &data, QString *error)
{
  // QTemporaryFile replaces the six X's with a unique suffix. This puts the file in the target's
  // folder, which a rename needs.
  QTemporaryFile f(path + QStringLiteral(".XXXXXX"));
  if (!f.open()) {
    if (error)
      *error = f.errorString();
    return false;
  }
  if (f.write(data) != data.size() || !f.flush()) {
    if (error)
      *error = f.errorString();
    return false;  // the temporary file goes with f
  }
  // QSaveFile would sync the file before the rename; this one does not.
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                   QFileDevice::ReadOther);
  // rename replaces the target in one step; on failure the temporary file is still removed with f.
  if (::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
    if (error)
      *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  // The file now lives under path, so auto-removal must not act on it any more.
  f.setAutoRemove(false);
  return true;
}

bool WriteFileDurably(const QString &path, const QByteArray &data, QString *error)
{
  if (!WriteFileAtomically(path, data, error))
    return false;
  // Failing to open or sync the folder still returns true: the new content is already in place.
  const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}
