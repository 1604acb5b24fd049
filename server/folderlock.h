#pragma once
// The running server's hold on its data folder: an exclusive lock on
// DIR/pelmo-server.lock (holding the server's process id), so a second server
// on the same folder refuses to start. The administration commands do not take
// it: they work beside the running server.
#include <QString>

class TDataFolderLock {
public:
  // Takes the lock; on failure Held() is false and Error() says why (with the
  // holder's process id when another server has it).
  explicit TDataFolderLock(const QString &dataDir);
  ~TDataFolderLock();
  TDataFolderLock(const TDataFolderLock &) = delete;
  TDataFolderLock &operator=(const TDataFolderLock &) = delete;

  bool Held() const { return fFd >= 0; }
  QString Error() const { return fError; }

private:
  int fFd = -1;
  QString fError;
};
