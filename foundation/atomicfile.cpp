#include "foundation/atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

bool WriteFileDurably(const QString &path, const QByteArray &data, QString *error)
{
  if (!WriteFileAtomically(path, data, error))
    return false;
  const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}
