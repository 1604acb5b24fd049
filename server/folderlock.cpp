/*
 * Takes an exclusive, non-blocking flock on a lock file in the data folder, keeps its descriptor
 * for the object's lifetime and writes this process's id into it; any failing step leaves fFd at
 * -1 and a reason in fError.
 */
#include "server/folderlock.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TDataFolderLock::TDataFolderLock(const QString &dataDir)
{
  if (!QDir().mkpath(dataDir)) {
    fError = QStringLiteral("cannot create the data folder %1").arg(dataDir);
    return;
  }
  const QString path = QDir(dataDir).absoluteFilePath(QStringLiteral("pelmo-server.lock"));
  const QByteArray native = QFile::encodeName(path);
  // O_CLOEXEC keeps the descriptor, and with it the lock, out of programs this process executes.
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    fError = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved before pread and close can change it; pread reads at most 31 bytes, so pid
    // stays NUL-terminated.
    const int error = errno;
    char pid[32] = {};
    const ssize_t n = ::pread(fd, pid, sizeof(pid) - 1, 0);
    ::close(fd);
    fError = error == EWOULDBLOCK
                 ? QStringLiteral("another pelmo-server (process %1) is serving the data folder %2; stop it first "
                                  "or choose another --data")
                       .arg(n > 0 ? QString::fromLatin1(pid).trimmed() : QStringLiteral("?"),
                            QDir(dataDir).absolutePath())
                 : QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    return;
  }
  // the holder's process id, for the message a second server gives
  const QByteArray text = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
  // Truncating first keeps a shorter id from leaving behind digits of an older, longer one.
  if (::ftruncate(fd, 0) == 0)
    (void)::pwrite(fd, text.constData(), static_cast<size_t>(text.size()), 0);
  fFd = fd;
}

TDataFolderLock::~TDataFolderLock()
{
  if (fFd >= 0)
    ::close(fFd);  // closing releases the lock
}
